// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef WAVINFOCHUNK_H
#define WAVINFOCHUNK_H

#include "recordingtags.h"

#include <QByteArray>

// The RIFF LIST/INFO chunk that carries a WAV recording's tags, and its place in the file: after
// the data chunk, appended when the recording is finalised. The 44-byte header stays what it
// is, so the audio starts at byte 44 and a file cut short by a crash is read to its end as
// before; a LIST chunk written up front would have to be sized before the take is known, and
// one written during the take could not be told from audio by readers of an unfinished file.
// So a killed WAV recording has no tags, and a finished one has them.
//
// Each entry is a four-letter id, its size, the text in UTF-8 with a terminating NUL, and a pad
// byte to an even size, as ffmpeg and the taggers write them. No state; used on the session's
// thread while the file is finalised.
class WavInfoChunk
{
public:
    // The whole LIST chunk for `fields`, or nothing when there are none.
    static QByteArray build(const QVector<RecordingTags::Field> &fields);

    // Appends `chunk` after the audio of the WAV file open on `descriptor`, whose header has
    // been finalised for the file as it stands (its data size is the file's size less 44),
    // then makes the RIFF size count it. The audio and the header are durable before the chunk
    // is written, and the chunk before the RIFF size is patched: a crash at any step leaves a
    // file whose audio is read in full. A chunk that would take the file past the RIFF sizes'
    // 4 GiB is left out. Returns false with errno set when a write or a sync fails.
    static bool append(int descriptor, const QByteArray &chunk);
};

#endif // WAVINFOCHUNK_H
