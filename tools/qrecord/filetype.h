// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef FILETYPE_H
#define FILETYPE_H

#include <QString>
#include <QStringList>

// One kind of file qrecord can record (`-t NAME`), with the container and codec it asks the
// recorder for and the extension the recorder gives such a file. The table is qrecord's: it
// names the plugin's media types through the public encoder settings, as any client would.
//
// A value type; the table is constant and shared by the option parser and the recorder.
struct FileType
{
    enum Kind { Wav, Raw, Flac, Opus, Vorbis, Mp3 };

    Kind kind;
    const char *name; // what -t takes
    const char *extension; // without the dot
    const char *container;
    const char *codec;

    // A compressed type goes through the plugin's encoder; WAV and raw are plain PCM.
    bool isEncoded() const { return kind != Wav && kind != Raw; }
    // Opus, Vorbis and MP3: a bit rate or a quality, no sample size.
    bool isLossy() const { return kind == Opus || kind == Vorbis || kind == Mp3; }

    static const FileType &of(Kind kind);
    // Null for a name that -t does not take.
    static const FileType *named(const QString &name);
    // The type a location's name asks for by its extension (`take.flac`: FLAC), or null when
    // it ends with none of them. Only the exact lower-case extensions count, as the recorder
    // adds its own extension to any other name.
    static const FileType *forFileName(const QString &fileName);
    static QStringList names();

    // The lossy codecs' bit rates lie between these (Opus takes 6 to 510 kbit/s, MP3 8 to 320).
    static constexpr int minimumBitRate = 6000;
    static constexpr int maximumBitRate = 512000;
    // A bit rate as -B takes it, in bit/s: "64", "64k" and "64kbit" are 64 kbit/s, as for
    // opusenc, lame and sox; "64000" is bit/s, as for ffmpeg (no codec takes a thousand
    // kbit/s, so the two never meet). 0 when unreadable or out of range.
    static int parseBitRate(const QString &text);
};

#endif // FILETYPE_H
