// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef FORMATSPEC_H
#define FORMATSPEC_H

#include <QAudioFormat>
#include <QString>

// Sample formats and rates in the words users bring from arecord and sox: arecord's -f names
// (S16_LE, S24_LE, S32_LE, U8, FLOAT_LE, in any case) and its shorthands "cd" (16-bit,
// 44100 Hz, stereo) and "dat" (16-bit, 48000 Hz, stereo); rates in Hz or kHz as sox takes them
// ("44100", "44.1k", "48k").
//
// A value type; the parsers are plain functions.
struct FormatSpec
{
    int bits = 0;
    QAudioFormat::SampleType sampleType = QAudioFormat::Unknown;
    // Only the shorthands set these; 0: not given.
    int rate = 0;
    int channels = 0;

    // False when `text` is no name above.
    static bool parse(const QString &text, FormatSpec *parsed);
    // The names parse() takes, for messages.
    static QString names();
    // A sample rate in Hz from "48000", "48k" or "44.1k"; 0 when unreadable or outside 1 Hz to
    // 1 MHz.
    static int parseRate(const QString &text);
};

#endif // FORMATSPEC_H
