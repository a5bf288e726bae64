// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef DURATIONSPEC_H
#define DURATIONSPEC_H

#include <QString>

// Durations as qrecord's --duration takes them, in the forms of sox's time specifications and
// what arecord users write: plain seconds ("90", "1.5"), with a unit ("1.5s", "250ms"), or
// with minutes and hours in front ("1:30", "00:01:30.5"). A duration becomes a number of frames
// only once the sample rate is known: the recording then holds exactly that many.
//
// Plain functions, no state.
namespace DurationSpec {

// The duration in seconds; false when `text` is none of the forms above. Zero is a valid
// duration here: the caller decides what it accepts.
bool parse(const QString &text, double *seconds);

// The number of frames of `seconds` at `sampleRate`, rounded to the nearest frame.
qint64 frames(double seconds, int sampleRate);

} // namespace DurationSpec

#endif // DURATIONSPEC_H
