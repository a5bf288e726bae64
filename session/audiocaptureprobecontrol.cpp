// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "audiocaptureprobecontrol.h"

#include <QAudioBuffer>

// Counts the buffers and bytes a slow probe receiver misses, and warns in the log at the first
// loss.
Q_LOGGING_CATEGORY(lcAudioCaptureProbe, "qtaudiocapture.probe")

AudioCaptureProbeControl::AudioCaptureProbeControl(QObject *parent)
    : QMediaAudioProbeControl(parent)
{
    // A queued connection can carry a QAudioBuffer only once its type is registered.
    qRegisterMetaType<QAudioBuffer>("QAudioBuffer");
}

AudioCaptureProbeControl::~AudioCaptureProbeControl() = default;

void AudioCaptureProbeControl::countDropped(qint64 buffers, qint64 bytes)
{
    // A count of zero must not reach the test below, where it would warn without a loss.
    if (buffers <= 0)
        return;
    droppedByteCount.fetch_add(bytes, std::memory_order_relaxed);
    // fetch_add() returns the count before the addition, so only the first drop sees 0, even if
    // threads race: 3 buffers warn, 2 more do not.
    if (dropped.fetch_add(buffers, std::memory_order_relaxed) == 0) {
        qCWarning(lcAudioCaptureProbe,
                  "An audio probe's receiver is falling behind the recording: buffers beyond what "
                  "may wait for it (2 s of audio unless QTAUDIOCAPTURE_PROBE_BACKLOG_MS says "
                  "otherwise) are dropped; the recorded file keeps everything");
    }
}
