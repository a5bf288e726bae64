// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef CLIPINFO_H
#define CLIPINFO_H

#include <QAudioFormat>
#include <QString>

// What a finished recording holds, read back from the file itself so that qrecord reports
// what is on disk rather than what was asked for: a WAV file describes itself in its header;
// a raw file holds the samples in the format they were captured in, which the caller knows
// from the probed buffers.
//
// A value type, made once at the end of a recording.
struct ClipInfo
{
    bool wav = false;
    QAudioFormat format;
    qint64 dataBytes = 0;

    // False when the file is missing or a WAV file has no readable header.
    static bool readWav(const QString &path, ClipInfo *info);
    static bool readRaw(const QString &path, const QAudioFormat &format, ClipInfo *info);

    qreal seconds() const;
    // "WAV, 16-bit signed, 48000 Hz, stereo, 3.00 s"
    QString describe() const;
};

#endif // CLIPINFO_H
