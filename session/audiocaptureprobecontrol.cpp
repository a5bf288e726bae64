// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "audiocaptureprobecontrol.h"

#include <QAudioBuffer>
#include <QAudioFormat>
#include <QMetaMethod>

Q_LOGGING_CATEGORY(lcAudioCaptureProbe, "qtaudiocapture.probe")

AudioCaptureProbeControl::AudioCaptureProbeControl(QObject *parent)
    : QMediaAudioProbeControl(parent)
{
    qRegisterMetaType<QAudioBuffer>("QAudioBuffer");
}

AudioCaptureProbeControl::~AudioCaptureProbeControl() = default;

void AudioCaptureProbeControl::deliverBuffer(const char *data, int size, const QAudioFormat &format,
                                             qint64 backlogLimit)
{
    if (!format.isValid())
        return;
    const qint64 queued = queuedBytes.load(std::memory_order_relaxed);
    if (queued > 0 && queued + size > backlogLimit) {
        if (dropped.fetch_add(1, std::memory_order_relaxed) == 0) {
            // Warned from the control's own thread: the writer never waits for a log handler.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    qCWarning(lcAudioCaptureProbe,
                              "An audio probe's receiver is falling behind the recording: buffers "
                              "beyond what may wait for it (2 s of audio unless "
                              "QTAUDIOCAPTURE_PROBE_BACKLOG_MS says otherwise) are dropped; the "
                              "recorded file keeps everything");
                },
                Qt::QueuedConnection);
        }
        droppedByteCount.fetch_add(size, std::memory_order_relaxed);
        return;
    }
    // The raw-data wrapper borrows the writer's bytes; QAudioBuffer takes its own copy when it
    // is built, so the queued call never refers to the writer's memory. The call goes through
    // the meta-object system, which copies its argument inside Qt: what posting the event
    // synchronises stays in one place. The method is looked up once, not by name per block.
    static const QMetaMethod emitter
        = staticMetaObject.method(staticMetaObject.indexOfSlot("emitBuffer(QAudioBuffer)"));
    const QAudioBuffer buffer(QByteArray::fromRawData(data, size), format, -1);
    queuedBytes.fetch_add(buffer.byteCount(), std::memory_order_relaxed);
    emitter.invoke(this, Qt::QueuedConnection, Q_ARG(QAudioBuffer, buffer));
}

void AudioCaptureProbeControl::emitBuffer(const QAudioBuffer &buffer)
{
    queuedBytes.fetch_sub(buffer.byteCount(), std::memory_order_relaxed);
    emit audioBufferProbed(buffer);
}
