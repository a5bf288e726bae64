// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef AUDIOCAPTUREPROBECONTROL_H
#define AUDIOCAPTUREPROBECONTROL_H

#include <QMediaAudioProbeControl>

class QAudioFormat;

// One framework audio probe's view of the recording. The service makes one per request,
// parents it and registers it with the session's file, which calls deliverBuffer() for every
// block the audio input writes, on the input's thread. The buffer is emitted through a queued
// invocation, so receivers run on the control's own thread and the writer never waits for them.
class AudioCaptureProbeControl : public QMediaAudioProbeControl
{
    Q_OBJECT
public:
    explicit AudioCaptureProbeControl(QObject *parent = nullptr);
    ~AudioCaptureProbeControl() override;

    // Safe to call from any thread. Copies the samples once, into the audio buffer.
    void deliverBuffer(const char *data, int size, const QAudioFormat &format);
};

#endif // AUDIOCAPTUREPROBECONTROL_H
