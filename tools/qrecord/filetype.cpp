// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "filetype.h"

#include <QRegularExpression>

#include <cmath>

namespace {

// In FileType::Kind order.
const FileType types[] = {
    { FileType::Wav, "wav", "wav", "audio/x-wav", "audio/pcm" },
    { FileType::Raw, "raw", "raw", "audio/x-raw", "audio/pcm" },
    { FileType::Flac, "flac", "flac", "audio/x-flac", "audio/x-flac" },
    { FileType::Opus, "opus", "opus", "audio/ogg", "audio/x-opus" },
    { FileType::Vorbis, "vorbis", "ogg", "audio/ogg", "audio/x-vorbis" },
    { FileType::Mp3, "mp3", "mp3", "audio/mpeg", "audio/mpeg" },
};

} // namespace

const FileType &FileType::of(Kind kind)
{
    // The kind is the row index, so a new kind needs its row at the same place: Vorbis, the fifth
    // kind, picks the fifth row.
    return types[kind];
}

const FileType *FileType::named(const QString &name)
{
    // sox's name for Ogg Vorbis, the extension's.
    if (name == QLatin1String("ogg"))
        return &types[Vorbis];
    for (const FileType &type : types) {
        if (name == QLatin1String(type.name))
            return &type;
    }
    return nullptr;
}

const FileType *FileType::forFileName(const QString &fileName)
{
    for (const FileType &type : types) {
        // The dot is part of the match: take.ogg gives Vorbis, while a name ending in ogg without
        // the dot matches nothing.
        if (fileName.endsWith(QLatin1Char('.') + QLatin1String(type.extension)))
            return &type;
    }
    return nullptr;
}

QStringList FileType::names()
{
    QStringList list;
    for (const FileType &type : types)
        list << QString::fromLatin1(type.name);
    return list;
}

int FileType::parseBitRate(const QString &text)
{
    static const QRegularExpression form(
        QStringLiteral("^(\\d+(?:\\.\\d+)?)(k|K|kbit|kbps|kbit/s)?$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return 0;
    const double number = match.captured(1).toDouble();
    // A bare number under 1000 means kbit/s: 128 becomes 128000, while 64000 stays as it is. With
    // a suffix the number is multiplied whatever its size.
    const bool kilo = !match.captured(2).isEmpty() || number < 1000;
    const double bits = kilo ? number * 1000 : number;
    // The range is checked before the conversion to int, so a huge number never reaches it. 999
    // turns into 999000 and is refused, as is 1000, which counts as bit/s.
    if (!(bits >= minimumBitRate && bits <= maximumBitRate))
        return 0;
    return int(std::lround(bits));
}
