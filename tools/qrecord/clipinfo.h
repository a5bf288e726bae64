// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef CLIPINFO_H
#define CLIPINFO_H

#include <QAudioFormat>
#include <QString>

// What a finished recording holds, read back from the file itself so that qrecord reports
// what is on disk rather than what was asked for: a WAV file describes itself in its header;
// a raw file holds the samples in the format they were captured in, which the caller knows
// from the probed buffers. Only a regular file is read back: a FIFO, a pipe or a device such
// as /dev/null cannot be read again (reading a FIFO would wait for a writer that never comes),
// so for those the description is made from what the probe saw go into them.
//
// A value type, made once at the end of a recording.
struct ClipInfo
{
    bool wav = false;
    QAudioFormat format;
    qint64 dataOffset = 0;
    qint64 dataBytes = 0;

    // Whether `path` names (through any symbolic links) a regular file. Never opens it.
    static bool isRegularFile(const QString &path);

    // False when the file is missing or a WAV file has no readable header.
    static bool readWav(const QString &path, ClipInfo *info);
    static bool readRaw(const QString &path, const QAudioFormat &format, ClipInfo *info);
    // What `frames` frames of `captured` (the device's format) became in a file that cannot
    // be read back: a WAV file holds them in the form its header can describe.
    static ClipInfo fromCapture(bool wav, const QAudioFormat &captured, qint64 frames);

    // Cuts a finished regular file that holds more than `frames` frames down to exactly that
    // many, with the WAV sizes rewritten to match, and makes it durable. True when the file
    // holds at most `frames` frames afterwards; `error` says why not.
    bool trim(const QString &path, qint64 frames, QString *error);

    int frameBytes() const;
    qint64 frames() const;

    qreal seconds() const;
    // "WAV, 16-bit signed, 48000 Hz, stereo, 3.00 s"
    QString describe() const;
};

#endif // CLIPINFO_H
