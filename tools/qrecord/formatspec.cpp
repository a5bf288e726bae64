// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "formatspec.h"

#include <QRegularExpression>

#include <cmath>

namespace {

struct Named
{
    const char *name;
    FormatSpec value;
};

// S24_LE is arecord's 24 bits in 4 bytes; a WAV file holds them packed, as S24_3LE says. 8-bit
// samples are unsigned in a WAV file and no recorder setting asks for signed ones, so S8 is
// not offered.
const Named formats[] = {
    { "U8", { 8, QAudioFormat::UnSignedInt, 0, 0 } },
    { "S16_LE", { 16, QAudioFormat::SignedInt, 0, 0 } },
    { "S24_LE", { 24, QAudioFormat::SignedInt, 0, 0 } },
    { "S24_3LE", { 24, QAudioFormat::SignedInt, 0, 0 } },
    { "S32_LE", { 32, QAudioFormat::SignedInt, 0, 0 } },
    { "FLOAT_LE", { 32, QAudioFormat::Float, 0, 0 } },
    { "cd", { 16, QAudioFormat::SignedInt, 44100, 2 } },
    { "dat", { 16, QAudioFormat::SignedInt, 48000, 2 } },
};

} // namespace

bool FormatSpec::parse(const QString &text, FormatSpec *parsed)
{
    for (const Named &format : formats) {
        if (text.compare(QLatin1String(format.name), Qt::CaseInsensitive) == 0) {
            *parsed = format.value;
            return true;
        }
    }
    return false;
}

QString FormatSpec::names()
{
    QStringList list;
    for (const Named &format : formats)
        list << QString::fromLatin1(format.name);
    return list.join(QStringLiteral(", "));
}

int FormatSpec::parseRate(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^(\\d+(?:\\.\\d+)?)(k|K)?$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return 0;
    double rate = match.captured(1).toDouble();
    if (!match.captured(2).isEmpty())
        rate *= 1000;
    // A rate is a whole number of frames per second: 44.1k is, 44.15k is not.
    const double whole = std::round(rate);
    if (!(whole >= 1 && whole <= 1000000) || std::fabs(rate - whole) > 1e-6)
        return 0;
    return int(whole);
}
