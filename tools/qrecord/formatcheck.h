// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef FORMATCHECK_H
#define FORMATCHECK_H

#include <QAudioFormat>
#include <QString>

struct RecordOptions;

// Compares the format the device records with the one the command line asked for (a rate,
// channels, a sample size or type, or a PCM quality preset's rate and size), and says how they
// differ, for a warning or, with --strict, an error.
//
// Used by ClipRecorder on the main thread when the first buffer, or the recorder's settings,
// show the format.
class FormatCheck
{
public:
    // Empty when the device records what was asked.
    static QString difference(const RecordOptions &options, const QAudioFormat &format);
};

#endif // FORMATCHECK_H
