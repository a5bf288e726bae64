// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef AUDIOFORMATS_H
#define AUDIOFORMATS_H

#include <QString>
#include <QStringList>

// The containers and codecs the service records, and the one rule that pairs them: which
// codec a container gets, which container a codec gets when none was chosen, and each one's
// file extension. The controls list these tables and the session resolves a recording's
// layout with resolve(); nothing here holds state.
namespace AudioFormats {

enum class Codec { Pcm, Flac, Opus, Vorbis, Mp3 };

// What one recording writes: the container and codec names the controls report, the codec
// to encode with, the file extension (no dot), and whether PCM gets a WAV header.
struct Layout
{
    QString container;
    QString codec;
    Codec kind = Codec::Pcm;
    QString extension;
    bool wavHeader = true;
};

// In the order the controls list them: the PCM entries first, as they always were.
QStringList containers();
QStringList codecs();

QString containerDescription(const QString &container);
QString codecDescription(const QString &codec);

// A compressed codec fits its own container only; anything else falls back to the container's
// default codec (PCM for WAV and raw). With no container given, a compressed codec picks its
// own and anything else is WAV. An unknown container name is raw PCM, as it always was for the
// session; the container control lets only listed names through.
Layout resolve(const QString &container, const QString &codec);

bool isCompressed(const QString &codec);

} // namespace AudioFormats

#endif // AUDIOFORMATS_H
