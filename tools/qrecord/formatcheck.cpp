// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "formatcheck.h"

#include "cliprecorder.h"
#include "filetype.h"

#include <QStringList>

namespace {

// The rate and sample size of each quality preset (QMultimedia::EncodingQuality order).
struct Preset
{
    int rate;
    int bits;
};
// Indexed by the quality value: 1 gives 22050 Hz and 8 bits.
const Preset presets[] = { { 8000, 8 }, { 22050, 8 }, { 44100, 16 }, { 48000, 16 }, { 96000, 16 } };

QString rateText(int rate)
{
    return QStringLiteral("%1 Hz").arg(rate);
}

QString channelsText(int channels)
{
    return channels == 1 ? QStringLiteral("mono")
        : channels == 2  ? QStringLiteral("stereo")
                         : QStringLiteral("%1 channels").arg(channels);
}

QString sampleText(int bits, QAudioFormat::SampleType type)
{
    return type == QAudioFormat::Float ? QStringLiteral("%1-bit float").arg(bits)
                                       : QStringLiteral("%1-bit").arg(bits);
}

} // namespace

// Collects each mismatch as a pair, the asked value in one list and the device's in the other at
// the same position, then joins both lists into one sentence. Values that were not asked for are
// skipped.
QString FormatCheck::difference(const RecordOptions &options, const QAudioFormat &format)
{
    int rate = options.rate;
    int bits = options.bits;
    // Only for PCM is a quality a preset of rate and size; for a compressed type it is the
    // codec's own knob.
    if (!FileType::of(options.type).isEncoded() && options.quality >= 0
        && options.quality < int(sizeof presets / sizeof presets[0])) {
        // The preset replaces a rate or sample size given alongside it.
        rate = presets[options.quality].rate;
        bits = presets[options.quality].bits;
    }
    QStringList asked;
    QStringList given;
    if (rate > 0 && format.sampleRate() != rate) {
        asked << rateText(rate);
        given << rateText(format.sampleRate());
    }
    if (options.channels > 0 && format.channelCount() != options.channels) {
        asked << channelsText(options.channels);
        given << channelsText(format.channelCount());
    }
    const auto askedType = QAudioFormat::SampleType(options.sampleType);
    // Only float against integer counts as a type difference; signed and unsigned integers are
    // treated alike.
    const bool typeDiffers = askedType != QAudioFormat::Unknown
        && (askedType == QAudioFormat::Float) != (format.sampleType() == QAudioFormat::Float);
    // Size and type share one entry, because the text names both: a 32-bit float device where
    // 32-bit integers were asked differs in type only, and reads "32-bit float" against "32-bit".
    if ((bits > 0 && format.sampleSize() != bits) || typeDiffers) {
        asked << sampleText(bits, askedType);
        given << sampleText(format.sampleSize(), format.sampleType());
    }
    if (asked.isEmpty())
        return QString();
    // With 48000 Hz stereo asked and 44100 Hz mono recorded, this reads "the device records 44100
    // Hz, mono, not 48000 Hz, stereo as asked".
    return QStringLiteral("the device records %1, not %2 as asked")
        .arg(given.join(QStringLiteral(", ")), asked.join(QStringLiteral(", ")));
}
