// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "audioformats.h"

#include <QCoreApplication>

namespace AudioFormats {

namespace {

// These strings are matched exactly and case-sensitively. "audio/x-flac" and "audio/mpeg" each
// serve as both a container and a codec name, so a string alone does not say which of the two is
// meant.
const QLatin1String wavContainer("audio/x-wav");
const QLatin1String rawContainer("audio/x-raw");
const QLatin1String flacContainer("audio/x-flac");
const QLatin1String oggContainer("audio/ogg");
const QLatin1String mpegContainer("audio/mpeg");

const QLatin1String pcmCodec("audio/pcm");
const QLatin1String flacCodec("audio/x-flac");
const QLatin1String opusCodec("audio/x-opus");
const QLatin1String vorbisCodec("audio/x-vorbis");
const QLatin1String mp3Codec("audio/mpeg");

// wavHeader defaults to false here but to true in Layout itself, so a caller that wants a header
// has to pass true.
Layout layout(const QString &container, const QString &codec, Codec kind, const char *extension,
              bool wavHeader = false)
{
    // The braces fill Layout's members in declaration order. Container and codec are both QString,
    // so swapping them in the struct would still compile and silently exchange the two names.
    return { container, codec, kind, QString::fromLatin1(extension), wavHeader };
}

Layout ownContainer(const QString &codec)
{
    if (codec == flacCodec)
        return layout(flacContainer, flacCodec, Codec::Flac, "flac");
    if (codec == opusCodec)
        return layout(oggContainer, opusCodec, Codec::Opus, "opus");
    if (codec == vorbisCodec)
        return layout(oggContainer, vorbisCodec, Codec::Vorbis, "ogg");
    if (codec == mp3Codec)
        return layout(mpegContainer, mp3Codec, Codec::Mp3, "mp3");
    // PCM, an empty name and an unknown one all end up here as WAV.
    return layout(wavContainer, pcmCodec, Codec::Pcm, "wav", true);
}

} // namespace

// Only the codecs this build has (a distribution may leave one out, see cmake/codecs.cmake).
QStringList containers()
{
    // WAV and raw need no codec library, so they are listed unconditionally. The build flags below
    // are read in ordinary if statements, so each must be defined, as 0 or 1, even when its codec
    // is left out.
    QStringList list { wavContainer, rawContainer };
    if (AUDIOCAPTURE_WITH_FLAC)
        list << flacContainer;
    // Ogg carries two codecs, so either one is enough to list it, and it appears once when both
    // are built.
    if (AUDIOCAPTURE_WITH_OPUS || AUDIOCAPTURE_WITH_VORBIS)
        list << oggContainer;
    if (AUDIOCAPTURE_WITH_MP3)
        list << mpegContainer;
    return list;
}

QStringList codecs()
{
    QStringList list { pcmCodec };
    if (AUDIOCAPTURE_WITH_FLAC)
        list << flacCodec;
    if (AUDIOCAPTURE_WITH_OPUS)
        list << opusCodec;
    if (AUDIOCAPTURE_WITH_VORBIS)
        list << vorbisCodec;
    if (AUDIOCAPTURE_WITH_MP3)
        list << mp3Codec;
    return list;
}

QString containerDescription(const QString &container)
{
    const char *text = nullptr;
    if (container == wavContainer)
        text = QT_TRANSLATE_NOOP("AudioContainerControl", "WAV file format");
    else if (container == rawContainer)
        text = QT_TRANSLATE_NOOP("AudioContainerControl", "RAW (headerless) file format");
    else if (container == flacContainer)
        text = QT_TRANSLATE_NOOP("AudioContainerControl", "FLAC file format");
    else if (container == oggContainer)
        text = QT_TRANSLATE_NOOP("AudioContainerControl", "Ogg file format (Opus or Vorbis)");
    else if (container == mpegContainer)
        text = QT_TRANSLATE_NOOP("AudioContainerControl", "MPEG audio file format (MP3)");
    // QT_TRANSLATE_NOOP only marks the text for extraction; the lookup happens here on each call,
    // under the same context string. An unknown container leaves text null and gives an empty
    // string.
    return text ? QCoreApplication::translate("AudioContainerControl", text) : QString();
}

QString codecDescription(const QString &codec)
{
    const char *text = nullptr;
    if (codec == pcmCodec)
        text = QT_TRANSLATE_NOOP("AudioEncoderControl", "Linear PCM audio data");
    else if (codec == flacCodec)
        text = QT_TRANSLATE_NOOP("AudioEncoderControl", "FLAC lossless audio");
    else if (codec == opusCodec)
        text = QT_TRANSLATE_NOOP("AudioEncoderControl", "Opus audio");
    else if (codec == vorbisCodec)
        text = QT_TRANSLATE_NOOP("AudioEncoderControl", "Vorbis audio");
    else if (codec == mp3Codec)
        text = QT_TRANSLATE_NOOP("AudioEncoderControl", "MPEG-1 Audio Layer III (MP3)");
    return text ? QCoreApplication::translate("AudioEncoderControl", text) : QString();
}

bool isCompressed(const QString &codec)
{
    return codec == flacCodec || codec == opusCodec || codec == vorbisCodec || codec == mp3Codec;
}

Layout resolve(const QString &container, const QString &codec)
{
    if (container.isEmpty())
        return ownContainer(codec);
    if (container == wavContainer)
        return layout(wavContainer, pcmCodec, Codec::Pcm, "wav", true);
    if (container == flacContainer)
        return ownContainer(flacCodec);
    // The || binds before the ?:, so Vorbis is chosen when asked for or when Opus is not built.
    // With Opus built, "audio/ogg" with "audio/pcm" gives Opus and the extension "opus"; without
    // it, Vorbis and "ogg".
    if (container == oggContainer)
        return ownContainer(codec == vorbisCodec || !AUDIOCAPTURE_WITH_OPUS ? vorbisCodec
                                                                            : opusCodec);
    if (container == mpegContainer)
        return ownContainer(mp3Codec);
    // An unknown container is reported back as "audio/x-raw", not under the name passed in, and
    // the codec argument is ignored.
    return layout(rawContainer, pcmCodec, Codec::Pcm, "raw");
}

} // namespace AudioFormats
