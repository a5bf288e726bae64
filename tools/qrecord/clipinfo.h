// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef CLIPINFO_H
#define CLIPINFO_H

#include <QAudioFormat>
#include <QString>

// What a finished recording holds, read back from the file itself so that qrecord reports
// what is on disk rather than what was asked for: a WAV file describes itself in its header;
// a raw file holds the samples in the format they were captured in, which the caller knows
// from the probed buffers; a compressed file (FLAC, Ogg, MP3) is opened with libsndfile, which
// decodes its headers as any player would, so a file that no reader can open is found here. Only a
// regular file is read back: a FIFO, a pipe or a device such as /dev/null cannot be read again
// (reading a FIFO would wait for a writer that never comes), so for those the description is made
// from what the caller counted going into them.
//
// A value type, made once at the end of a recording.
struct ClipInfo
{
    bool wav = false;
    QAudioFormat format;
    qint64 dataOffset = 0;
    qint64 dataBytes = 0;
    // A compressed file: its format as a reader names it ("FLAC", "Ogg Opus"), empty for PCM.
    // Its format holds the rate, the channels and, for FLAC, the sample size.
    QString encoding;
    qint64 encodedFrames = 0;
    // The whole file, for the average bit rate; 0 when unknown (a pipe).
    qint64 fileBytes = 0;

    // Whether `path` names (through any symbolic links) a regular file. Never opens it.
    static bool isRegularFile(const QString &path);

    // The readers take an open descriptor (which they leave open, at an unspecified offset):
    // the file read is the one recorded, whatever its name means by now.
    // False when a WAV file has no readable header.
    static bool readWav(int fd, ClipInfo *info);
    static bool readWav(const QString &path, ClipInfo *info);
    static bool readRaw(int fd, const QAudioFormat &format, ClipInfo *info);
    // What `frames` frames of `captured` (the device's format) became in a file that cannot
    // be read back: a WAV file holds them in the form its header can describe.
    static ClipInfo fromCapture(bool wav, const QAudioFormat &captured, qint64 frames);
    // False when libsndfile cannot open the file as audio.
    static bool readEncoded(int fd, ClipInfo *info);
    // A compressed stream into a pipe or a FIFO: named `encoding`, `frames` frames of
    // `captured` went in.
    static ClipInfo fromEncodedCapture(const QString &encoding, const QAudioFormat &captured,
                                       qint64 frames);

    // Cuts the finished regular file open as `fd` (read and write) that holds more than
    // `frames` frames down to exactly that many, with the WAV sizes rewritten to match, and
    // makes it durable. True when the file holds at most `frames` frames afterwards; `error`
    // says why not.
    bool trim(int fd, qint64 frames, QString *error);

    int frameBytes() const;
    qint64 frames() const;

    qreal seconds() const;
    // "WAV, 16-bit signed, 48000 Hz, stereo, 3.00 s";
    // "FLAC, 16-bit, 812 kbit/s, 48000 Hz, stereo, 3.00 s";
    // "Ogg Opus, 64 kbit/s, 48000 Hz, stereo, 3.00 s" (the file's average bit rate).
    QString describe() const;
};

#endif // CLIPINFO_H
