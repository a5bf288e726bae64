// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef SAMPLEFORMATNAME_H
#define SAMPLEFORMATNAME_H

#include <QAudioFormat>
#include <QString>

// A sample format's short name as listings show it: "s16", "s24", "s32", "f32", "u8" (the
// sign, then the bits; the byte order is left out). Empty for a format that is not PCM.
inline QString sampleFormatName(const QAudioFormat &format)
{
    if (format.codec() != QLatin1String("audio/pcm") || format.sampleSize() <= 0)
        return QString();
    const char *kind = format.sampleType() == QAudioFormat::Float ? "f"
        : format.sampleType() == QAudioFormat::UnSignedInt        ? "u"
        : format.sampleType() == QAudioFormat::SignedInt          ? "s"
                                                                  : nullptr;
    return kind ? QLatin1String(kind) + QString::number(format.sampleSize()) : QString();
}

#endif // SAMPLEFORMATNAME_H
