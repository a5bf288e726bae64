// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "recordingformat.h"

#include "audioformats.h"

#include <limits>

namespace RecordingFormat {

namespace {

using AudioFormats::Codec;

const QLatin1String pcmCodec("audio/pcm");

// Truncating division in signed 32 bits; the one quotient that does not fit (the most
// negative value divided by -1) stays the most negative value instead of trapping.
int divide(int dividend, int divisor)
{
    if (dividend == std::numeric_limits<int>::min() && divisor == -1)
        return dividend;
    return dividend / divisor;
}

// The sample size the bit rate gives; false when one of the three is 0.
bool bitRateSampleSize(const QAudioEncoderSettings &settings, int *size)
{
    // A result of true doesn't mean a usable size. Only zeros are refused, so negative settings
    // are divided too, and a low bit rate truncates to 0: 64000 / 2 / 44100 gives 0, while 1411200
    // / 2 / 44100 gives 16. usable() later replaces sizes of 0 or below.
    const int bitRate = settings.bitRate();
    const int channels = settings.channelCount();
    const int rate = settings.sampleRate();
    // Guards both divisors, and leaves `size` untouched so that the caller's default stands.
    if (bitRate == 0 || channels == 0 || rate == 0)
        return false;
    *size = divide(divide(bitRate, channels), rate);
    return true;
}

// Sizes of 0 or below come out signed here; usable() then overwrites the type along with the size.
QAudioFormat::SampleType typeFor(int sampleSize)
{
    return sampleSize == 8 ? QAudioFormat::UnSignedInt : QAudioFormat::SignedInt;
}

QAudioFormat pcmFormat(const QAudioEncoderSettings &settings, QAudioFormat::Endian order)
{
    QAudioFormat format;
    format.setByteOrder(order);
    format.setChannelCount(settings.channelCount());
    // In this mode the client's codec, sample rate and bit rate are ignored; only its channel
    // count is kept.
    if (settings.encodingMode() == QMultimedia::ConstantQualityEncoding) {
        struct Preset
        {
            int size;
            int rate;
        };
        static constexpr Preset presets[] = {
            { 8, 8000 }, { 8, 22050 }, { 16, 44100 }, { 16, 48000 }, { 16, 96000 },
        };
        const int index = int(settings.quality());
        // A quality outside the table falls back to index 2, 16 bits at 44100 Hz, rather than
        // reading past the array.
        const Preset preset = presets[index >= 0 && index <= 4 ? index : 2];
        format.setCodec(pcmCodec);
        format.setSampleRate(preset.rate);
        format.setSampleSize(preset.size);
        format.setSampleType(typeFor(preset.size));
        return format;
    }
    format.setCodec(settings.codec());
    format.setSampleRate(settings.sampleRate());
    int size = 16;
    // The result can be ignored: on false, `size` is still 16.
    bitRateSampleSize(settings, &size);
    format.setSampleSize(size);
    format.setSampleType(typeFor(format.sampleSize()));
    return format;
}

QAudioFormat encoderInput(const QAudioEncoderSettings &settings, Codec codec,
                          QAudioFormat::Endian order)
{
    QAudioFormat format;
    format.setCodec(pcmCodec);
    format.setByteOrder(order);
    format.setChannelCount(settings.channelCount());
    format.setSampleRate(settings.sampleRate());
    format.setSampleSize(16);
    format.setSampleType(QAudioFormat::SignedInt);
    if (codec == Codec::Flac) {
        // The sizes FLAC holds as they are; anything else is the device's own, which the
        // encoder takes down to 24 bits where it is wider.
        int size = 0;
        // The call must come before the comparisons, since it fills `size`. 2116800 / 2 / 44100
        // gives 24, which is kept; 1764000 / 2 / 44100 gives 20, which is not.
        const bool kept = settings.encodingMode() != QMultimedia::ConstantQualityEncoding
            && bitRateSampleSize(settings, &size) && (size == 8 || size == 16 || size == 24);
        // Size 0 and an unknown type are markers that make usable() fill in both from the device.
        format.setSampleSize(kept ? size : 0);
        format.setSampleType(kept ? typeFor(size) : QAudioFormat::Unknown);
    }
    return format;
}

QAudioFormat usable(QAudioFormat format, const QAudioFormat &preferred)
{
    if (format.channelCount() <= 0)
        format.setChannelCount(preferred.channelCount());
    if (format.sampleRate() <= 0)
        format.setSampleRate(preferred.sampleRate());
    // Size and type are replaced as a pair, so a device's 32-bit float size is not combined with a
    // signed integer type.
    if (format.sampleSize() <= 0) {
        format.setSampleSize(preferred.sampleSize());
        format.setSampleType(preferred.sampleType());
    }
    if (format.sampleType() == QAudioFormat::Unknown)
        format.setSampleType(preferred.sampleType());
    return format;
}

} // namespace

// The container is resolved even without settings, so the Opus and MP3 adjustments also apply to
// the device's preferred format.
QAudioFormat toAsk(const QAudioEncoderSettings *settings, const QString &container,
                   const Device &device)
{
    const AudioFormats::Layout layout
        = AudioFormats::resolve(container, settings ? settings->codec() : QString());
    const QAudioFormat &preferred = device.preferred;
    QAudioFormat format;
    if (!settings)
        format = preferred;
    else if (layout.kind != Codec::Pcm)
        format = encoderInput(*settings, layout.kind, preferred.byteOrder());
    else
        format = pcmFormat(*settings, preferred.byteOrder());
    // Has to precede the codec limits: an unset channel count may become a device's 6, which MP3
    // must then reduce to 2.
    format = usable(format, preferred);
    if (layout.kind == Codec::Opus && device.sampleRates.contains(48000))
        format.setSampleRate(48000);
    if (layout.kind == Codec::Mp3 && format.channelCount() > 2)
        format.setChannelCount(2);
    return format;
}

} // namespace RecordingFormat
