// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef AUDIOCAPTUREPROBECONTROL_H
#define AUDIOCAPTUREPROBECONTROL_H

#include <QLoggingCategory>
#include <QMediaAudioProbeControl>

#include <atomic>

class QAudioBuffer;

Q_DECLARE_LOGGING_CATEGORY(lcAudioCaptureProbe)

// One framework audio probe's view of the recording. The service makes one per request,
// parents it and registers it with the session's file; releasing the control unregisters and
// deletes it. The file queues every block the audio input writes once, for all its probes, and
// hands each queued buffer to every registered control from the event loop of the thread the
// controls and the session live in, so receivers never run on the writer's thread and the
// writer never waits for them.
//
// A receiver that falls behind (a stalled thread, a device faster than real time) must not
// make the queue grow without end: the file bounds what is queued and not yet emitted, drops
// a block beyond the bound, and counts it for each control here; the first drop is announced
// by a warning in the category "qtaudiocapture.probe". The file never loses anything by it.
class AudioCaptureProbeControl : public QMediaAudioProbeControl
{
    Q_OBJECT
    Q_PROPERTY(qint64 droppedBuffers READ droppedBuffers)
    Q_PROPERTY(qint64 droppedBytes READ droppedBytes)
public:
    explicit AudioCaptureProbeControl(QObject *parent = nullptr);
    ~AudioCaptureProbeControl() override;

    // The control's own thread only: what the file queued for its probes.
    void emitBuffer(const QAudioBuffer &buffer) { emit audioBufferProbed(buffer); }
    void countDropped(qint64 buffers, qint64 bytes);

    // Buffers (and their bytes) dropped so far because the receiver fell behind. Safe from any
    // thread.
    qint64 droppedBuffers() const { return dropped.load(std::memory_order_relaxed); }
    qint64 droppedBytes() const { return droppedByteCount.load(std::memory_order_relaxed); }

private:
    std::atomic<qint64> dropped { 0 };
    std::atomic<qint64> droppedByteCount { 0 };
};

#endif // AUDIOCAPTUREPROBECONTROL_H
