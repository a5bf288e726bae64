// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "audiocaptureprobecontrol.h"

#include <QAudioBuffer>
#include <QAudioFormat>

AudioCaptureProbeControl::AudioCaptureProbeControl(QObject *parent)
    : QMediaAudioProbeControl(parent)
{
    qRegisterMetaType<QAudioBuffer>("QAudioBuffer");
}

AudioCaptureProbeControl::~AudioCaptureProbeControl() = default;

void AudioCaptureProbeControl::deliverBuffer(const char *data, int size, const QAudioFormat &format)
{
    if (!format.isValid())
        return;
    // The raw-data wrapper borrows the writer's bytes; QAudioBuffer takes its own copy when it
    // is built, so the queued signal never refers to the writer's memory.
    const QAudioBuffer buffer(QByteArray::fromRawData(data, size), format, -1);
    QMetaObject::invokeMethod(this, "audioBufferProbed", Qt::QueuedConnection,
                              Q_ARG(QAudioBuffer, buffer));
}
