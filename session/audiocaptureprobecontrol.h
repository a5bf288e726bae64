// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef AUDIOCAPTUREPROBECONTROL_H
#define AUDIOCAPTUREPROBECONTROL_H

#include <QLoggingCategory>
#include <QMediaAudioProbeControl>

#include <atomic>

class QAudioBuffer;
class QAudioFormat;

Q_DECLARE_LOGGING_CATEGORY(lcAudioCaptureProbe)

// One framework audio probe's view of the recording. The service makes one per request,
// parents it and registers it with the session's file, which calls deliverBuffer() for every
// block the audio input writes, on the input's thread; releasing the control unregisters and
// deletes it. The buffer is emitted through a queued call, so receivers run on the control's
// own thread and the writer never waits for them.
//
// A receiver that falls behind (a stalled thread, a device faster than real time) must not
// make the queue grow without end: what is queued and not yet emitted is bounded, and a
// buffer beyond the bound is dropped, counted, and announced once by a warning in the
// category "qtaudiocapture.probe". The file never loses anything by it.
class AudioCaptureProbeControl : public QMediaAudioProbeControl
{
    Q_OBJECT
    Q_PROPERTY(qint64 droppedBuffers READ droppedBuffers)
    Q_PROPERTY(qint64 droppedBytes READ droppedBytes)
public:
    explicit AudioCaptureProbeControl(QObject *parent = nullptr);
    ~AudioCaptureProbeControl() override;

    // Safe to call from any thread. Copies the samples once, into the audio buffer, unless
    // `backlogLimit` bytes or more would then be queued and not yet emitted; a buffer is
    // always queued when nothing else is.
    void deliverBuffer(const char *data, int size, const QAudioFormat &format, qint64 backlogLimit);

    // Buffers (and their bytes) dropped so far because the receiver fell behind.
    qint64 droppedBuffers() const { return dropped.load(std::memory_order_relaxed); }
    qint64 droppedBytes() const { return droppedByteCount.load(std::memory_order_relaxed); }

private slots:
    void emitBuffer(const QAudioBuffer &buffer);

private:
    std::atomic<qint64> queuedBytes { 0 };
    std::atomic<qint64> dropped { 0 };
    std::atomic<qint64> droppedByteCount { 0 };
};

#endif // AUDIOCAPTUREPROBECONTROL_H
