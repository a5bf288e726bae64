// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef VIRTUALAUDIOINPUT_H
#define VIRTUALAUDIOINPUT_H

#include "audiocaptureinput.h"
#include "virtualdevicedescription.h"

#include <QTimer>

#include <memory>

class VirtualCapturePump;
class VirtualCaptureWorker;

// One capture stream from a virtual device: the capture stream of the shared library (state
// machine, reports, push and pull mode, volume, notify) fed by a virtual source. What is
// virtual stays here: the source and its pacing, the fault switches (failStart,
// stopAfterBytes, idleAfterBytes through the pump, lateStateReports through the queued state
// reports) and the thread the audio is written from.
//
// Created by the plugin for the framework's QAudioInput, which owns and deletes it, possibly
// while active: the destructor shuts the stream down, joining the worker, so nothing is
// written after it. Lives in the thread that created it. With an "input" device a timer on
// that thread drives the pump; with a "worker" device a VirtualCaptureWorker does, one per
// start or resume, joined at stop, suspend and deletion, and writes push-mode audio to the
// client's device from its own thread.
class VirtualAudioInput : public AudioCaptureInput
{
    Q_OBJECT

public:
    explicit VirtualAudioInput(const VirtualDeviceDescription &device, QObject *parent = nullptr);
    ~VirtualAudioInput() override;

protected:
    bool openCapture(const QAudioFormat &format) override;
    void startCapture() override;
    void pauseCapture() override;
    void resumeCapture() override;
    void closeCapture() override;
    void discardCapture() override;
    void roomAvailable() override;
    int periodBytes(const QAudioFormat &format) const override;

private:
    friend class VirtualCapturePump;

    void runDriver(Ending failure);
    void halt();
    void pumpOnce();

    const VirtualDeviceDescription m_device;
    std::unique_ptr<VirtualCapturePump> m_pump;
    std::unique_ptr<VirtualCaptureWorker> m_worker;
    QTimer m_timer;
};

#endif // VIRTUALAUDIOINPUT_H
