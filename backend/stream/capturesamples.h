// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef CAPTURESAMPLES_H
#define CAPTURESAMPLES_H

#include <QAudioFormat>

// The software volume every backend applies to the samples it captures, for every PCM format
// a backend offers: 8/16/24/32-bit signed or unsigned integers, 32-bit float, either byte
// order. Also the encoding of a sample value, for backends that generate audio. Stateless;
// any thread.
namespace CaptureSamples {

// Encodes `value` (full scale is -1..1) as one sample of `format` at `out`.
void encode(double value, const QAudioFormat &format, char *out);

// Scales the whole samples in `data` by `gain` (clamped into 0..1) around the format's zero
// level: 0 gives silence, 1 leaves the bytes untouched. Trailing bytes short of a sample are
// left as they are. Integers round to nearest; float samples are multiplied as floats.
void applyGain(char *data, qint64 length, const QAudioFormat &format, double gain);

// Bytes per sample of `format` (at least 1).
int sampleBytes(const QAudioFormat &format);

} // namespace CaptureSamples

#endif // CAPTURESAMPLES_H
