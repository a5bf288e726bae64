// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef VIRTUALAUDIOINPUT_H
#define VIRTUALAUDIOINPUT_H

#include "virtualcapturepump.h"
#include "virtualdevicedescription.h"

#include <QAudioFormat>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QtMultimedia/qaudiosystem.h>

#include <atomic>
#include <memory>

class QSocketNotifier;
class VirtualCaptureWorker;
class VirtualInputDevice;

// One capture stream from a virtual device: what the framework's QAudioInput forwards every
// call to. It keeps the state machine and reports it as a careful sound-system backend does,
// itself (the framework relays only what the backend emits): Active on start (Idle in pull
// mode until data comes), Suspended, Active again on resume, Stopped on stop or on a fault,
// Idle when the source runs dry; notify() per notifyInterval of audio delivered.
//
// Created by the plugin for the framework's QAudioInput, which owns and deletes it, possibly
// while active: the destructor stops the timer or joins the worker, so nothing is written
// after it. Lives in the thread that created it; all public calls come from there. With a
// "worker" device the pump runs on a VirtualCaptureWorker whose progress and end are collected
// here, so signals are always emitted on the input's thread.
//
// With "lateStateReports" state() changes at once but stateChanged is posted through the
// event loop; posts still pending when the input is deleted are dropped with it.
class VirtualAudioInput : public QAbstractAudioInput
{
    Q_OBJECT

public:
    explicit VirtualAudioInput(const VirtualDeviceDescription &device, QObject *parent = nullptr);
    ~VirtualAudioInput() override;

    void start(QIODevice *device) override;
    QIODevice *start() override;
    void stop() override;
    void reset() override;
    void suspend() override;
    void resume() override;
    int bytesReady() const override;
    int periodSize() const override;
    void setBufferSize(int value) override;
    int bufferSize() const override;
    void setNotifyInterval(int milliSeconds) override;
    int notifyInterval() const override;
    qint64 processedUSecs() const override;
    qint64 elapsedUSecs() const override;
    QAudio::Error error() const override;
    QAudio::State state() const override;
    void setFormat(const QAudioFormat &format) override;
    QAudioFormat format() const override;
    void setVolume(qreal volume) override;
    qreal volume() const override;

private Q_SLOTS:
    void collectWorkerMail();
    void roomFreed();

private:
    bool open(QIODevice *sink);
    bool openWakeChannel();
    void runDriver();
    void halt();
    void teardown();
    void pumpOnce();
    bool progressed();
    void ended(VirtualCapturePump::Event event);
    bool report(QAudio::Error error, QAudio::State state, bool always = false);
    qint64 processedBytes() const;
    qint64 notifyBytes() const;
    int defaultBufferSize() const;

    const VirtualDeviceDescription m_device;
    QAudioFormat m_format;
    QAudio::State m_state = QAudio::StoppedState;
    QAudio::Error m_error = QAudio::NoError;
    int m_notifyInterval = 1000;
    int m_requestedBufferSize = 0;
    int m_bufferSize = 0;
    bool m_pullMode = false;
    std::atomic<double> m_volume { 1.0 };
    std::unique_ptr<VirtualCapturePump> m_pump;
    std::unique_ptr<VirtualCaptureWorker> m_worker;
    QTimer m_timer;
    QPointer<VirtualInputDevice> m_pullDevice;
    QElapsedTimer m_elapsed;
    qint64 m_processed = 0; // bytes delivered by the last stream, once its pump is gone
    qint64 m_seen = 0; // bytes delivered when progressed() last looked
    qint64 m_notified = 0; // notify() signals emitted in this stream
    int m_wakeFd = -1;
    QSocketNotifier *m_wakeNotifier = nullptr;
    quint64 m_run = 0; // changes whenever the driver halts or a signal handler stops us
};

#endif // VIRTUALAUDIOINPUT_H
