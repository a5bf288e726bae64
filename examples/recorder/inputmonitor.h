// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef INPUTMONITOR_H
#define INPUTMONITOR_H

#include <QAudioBuffer>
#include <QAudioDeviceInfo>
#include <QObject>

class QAudioInput;
class QIODevice;

// The input's level between takes, as desktop recorders show it: a QAudioInput of its own on
// the chosen device, in the device's preferred format with the channel count chosen, read in
// whole blocks about 20 times a second (the meter looks no more often) and handed on as
// QAudioBuffers. Nothing is written anywhere. The window stops it for every take (the
// recorder's probe feeds the meter then, and a device may allow one client only) and while it
// is hidden. Lives on the GUI thread, owned by the recorder window.
class InputMonitor : public QObject
{
    Q_OBJECT
public:
    explicit InputMonitor(QObject *parent = nullptr);
    ~InputMonitor() override;

    // Opens `device` with `channels` channels, closing what was open; false when the device
    // cannot be opened (then the meter just stays still).
    bool start(const QAudioDeviceInfo &device, int channels);
    void stop();
    bool isActive() const { return input != nullptr; }

signals:
    void bufferReady(const QAudioBuffer &buffer);

private:
    void read();

    QAudioInput *input = nullptr;
    QIODevice *source = nullptr;
};

#endif // INPUTMONITOR_H
