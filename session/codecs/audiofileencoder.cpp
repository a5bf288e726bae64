// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "audiofileencoder.h"

// Each codec only where the build has it (cmake/codecs.cmake).
#if AUDIOCAPTURE_WITH_FLAC
#include "flacfileencoder.h"
#endif
#if AUDIOCAPTURE_WITH_MP3
#include "mp3fileencoder.h"
#endif
#if AUDIOCAPTURE_WITH_OPUS
#include "opusfileencoder.h"
#endif
#if AUDIOCAPTURE_WITH_VORBIS
#include "vorbisfileencoder.h"
#endif

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {

using AudioFormats::Codec;

float sampleAsFloat(const uchar *p, const QAudioFormat &format)
{
    const bool little = format.byteOrder() == QAudioFormat::LittleEndian;
    switch (format.sampleSize()) {
    case 8:
        return format.sampleType() == QAudioFormat::UnSignedInt ? (int(*p) - 128) / 128.0f
                                                                : qint8(*p) / 128.0f;
    case 16: {
        const quint16 v = little ? qFromLittleEndian<quint16>(p) : qFromBigEndian<quint16>(p);
        return format.sampleType() == QAudioFormat::UnSignedInt ? (int(v) - 32768) / 32768.0f
                                                                : qint16(v) / 32768.0f;
    }
    case 24: {
        quint32 v = little ? (p[0] | p[1] << 8 | quint32(p[2]) << 16)
                           : (p[2] | p[1] << 8 | quint32(p[0]) << 16);
        if (format.sampleType() == QAudioFormat::UnSignedInt)
            return (qint32(v) - 8388608) / 8388608.0f;
        return qint32(v << 8) / 2147483648.0f;
    }
    case 32: {
        const quint32 v = little ? qFromLittleEndian<quint32>(p) : qFromBigEndian<quint32>(p);
        if (format.sampleType() == QAudioFormat::Float) {
            float f;
            std::memcpy(&f, &v, sizeof f);
            return f;
        }
        if (format.sampleType() == QAudioFormat::UnSignedInt)
            return float((double(v) - 2147483648.0) / 2147483648.0);
        return float(qint32(v) / 2147483648.0);
    }
    }
    return 0.0f;
}

// FLAC keeps 8, 16 and 24 bits as they are; 32-bit integers keep their top 24 bits.
qint32 sampleAsInteger(const uchar *p, const QAudioFormat &format)
{
    const bool little = format.byteOrder() == QAudioFormat::LittleEndian;
    const bool isUnsigned = format.sampleType() == QAudioFormat::UnSignedInt;
    switch (format.sampleSize()) {
    case 8:
        return isUnsigned ? int(*p) - 128 : qint8(*p);
    case 16: {
        const quint16 v = little ? qFromLittleEndian<quint16>(p) : qFromBigEndian<quint16>(p);
        return isUnsigned ? int(v) - 32768 : qint16(v);
    }
    case 24: {
        const quint32 v = little ? (p[0] | p[1] << 8 | quint32(p[2]) << 16)
                                 : (p[2] | p[1] << 8 | quint32(p[0]) << 16);
        return isUnsigned ? qint32(v) - 8388608 : qint32(v << 8) >> 8;
    }
    case 32: {
        const quint32 v = little ? qFromLittleEndian<quint32>(p) : qFromBigEndian<quint32>(p);
        return (isUnsigned ? qint32(v ^ 0x80000000u) : qint32(v)) >> 8;
    }
    }
    return 0;
}

// The hot conversions, for 16-bit little-endian input, the common case. They run over eight
// samples at a time with a scalar tail: at -O2 the compiler vectorises a fixed run of eight but
// not a loop of unknown length, and these loops otherwise cost several instructions a sample.
void int16ToFloat(const uchar *__restrict from, float *__restrict to, int count)
{
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        for (int k = 0; k < 8; ++k)
            to[i + k] = qFromLittleEndian<qint16>(from + 2 * (i + k)) * (1.0f / 32768.0f);
    }
    for (; i < count; ++i)
        to[i] = qFromLittleEndian<qint16>(from + 2 * i) * (1.0f / 32768.0f);
}

void int16ToInt32(const uchar *__restrict from, qint32 *__restrict to, int count)
{
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        for (int k = 0; k < 8; ++k)
            to[i + k] = qFromLittleEndian<qint16>(from + 2 * (i + k));
    }
    for (; i < count; ++i)
        to[i] = qFromLittleEndian<qint16>(from + 2 * i);
}

} // namespace

// Vorbis's channel order, which Opus's surround family shares, differs from the WAV order that
// the captured PCM, the WAV files and FLAC keep (front left, right, centre, LFE, back, side):
// entry v is the input channel that becomes the codec's channel v, for 3 to 8 channels, null
// where both orders are the same (1, 2 and 4 channels) or Vorbis defines none (more than 8).
// opusenc and oggenc reorder WAV input the same way.
const int *AudioFileEncoder::vorbisChannelOrder(int channels)
{
    static constexpr int orders[9][8] = {
        {},
        {},
        {},
        { 0, 2, 1 },
        {},
        { 0, 2, 1, 3, 4 },
        { 0, 2, 1, 4, 5, 3 },
        { 0, 2, 1, 5, 6, 4, 3 },
        { 0, 2, 1, 6, 7, 4, 5, 3 },
    };
    return channels == 3 || (channels >= 5 && channels <= 8) ? orders[channels] : nullptr;
}

AudioFileEncoder::AudioFileEncoder(const QAudioFormat &format, AudioSink *next)
    : AudioFilter(next)
    , input(format)
    , channels(format.channelCount())
{
}

AudioFileEncoder::~AudioFileEncoder() = default;

std::unique_ptr<AudioFileEncoder> AudioFileEncoder::create(const EncoderSettings &settings,
                                                           AudioSink *next)
{
    const QAudioFormat &input = settings.input;
    if (!input.isValid() || input.channelCount() <= 0 || input.sampleRate() <= 0)
        return nullptr;
    const int size = input.sampleSize();
    if (size != 8 && size != 16 && size != 24 && size != 32)
        return nullptr;
    if (input.sampleType() == QAudioFormat::Float && size != 32)
        return nullptr;
    std::unique_ptr<AudioFileEncoder> encoder;
    Q_UNUSED(next) // a build without any codec
    switch (settings.codec) {
#if AUDIOCAPTURE_WITH_FLAC
    case Codec::Flac:
        encoder = std::make_unique<FlacFileEncoder>(input, next);
        break;
#endif
#if AUDIOCAPTURE_WITH_OPUS
    case Codec::Opus:
        encoder = std::make_unique<OpusFileEncoder>(input, next);
        break;
#endif
#if AUDIOCAPTURE_WITH_VORBIS
    case Codec::Vorbis:
        encoder = std::make_unique<VorbisFileEncoder>(input, next);
        break;
#endif
#if AUDIOCAPTURE_WITH_MP3
    case Codec::Mp3:
        encoder = std::make_unique<Mp3FileEncoder>(input, next);
        break;
#endif
    default:
        break;
    }
    if (encoder && !encoder->start(settings))
        encoder.reset();
    return encoder;
}

int AudioFileEncoder::fileSampleRate(const EncoderSettings &settings)
{
#if AUDIOCAPTURE_WITH_MP3
    if (settings.codec == Codec::Mp3)
        return Mp3FileEncoder::fileSampleRate(settings);
#endif
    return settings.input.sampleRate();
}

int AudioFileEncoder::bitRateFor(const EncoderSettings &settings, int channels)
{
    switch (settings.codec) {
#if AUDIOCAPTURE_WITH_OPUS
    case Codec::Opus:
        return OpusFileEncoder::bitRateFor(settings, channels);
#endif
#if AUDIOCAPTURE_WITH_VORBIS
    case Codec::Vorbis:
        return VorbisFileEncoder::bitRateFor(settings, channels);
#endif
#if AUDIOCAPTURE_WITH_MP3
    case Codec::Mp3:
        return Mp3FileEncoder::bitRateFor(settings);
#endif
    default:
        break;
    }
    Q_UNUSED(channels)
    return 0;
}

bool AudioFileEncoder::write(const char *data, qint64 len)
{
    if (failed)
        return false;
    const int frameBytes = input.bytesPerFrame();
    const int sampleBytes = input.sampleSize() / 8;
    const uchar *bytes = reinterpret_cast<const uchar *>(data);
    qint64 count = len;
    if (!carry.isEmpty()) {
        const qint64 take = std::min<qint64>(len, frameBytes - carry.size());
        carry.append(data, int(take));
        bytes += take;
        count -= take;
        if (carry.size() == frameBytes) {
            const QByteArray frame = carry;
            carry.clear();
            if (!write(frame.constData(), frame.size()))
                return false;
        }
    }
    const int frames = int(count / frameBytes);
    carry.append(reinterpret_cast<const char *>(bytes) + qint64(frames) * frameBytes,
                 int(count - qint64(frames) * frameBytes));
    if (frames == 0)
        return true;
    const int samples = frames * channels;
    const bool plain16 = input.sampleSize() == 16 && input.sampleType() == QAudioFormat::SignedInt
        && input.byteOrder() == QAudioFormat::LittleEndian;
    // Through plain pointers: QVector's non-const operator[] checks for sharing at every element.
    if (plain16 && floatInput) {
        // The common case, without the per-sample dispatch.
        floats.resize(samples);
        int16ToFloat(bytes, floats.data(), samples);
    } else if (plain16) {
        integers.resize(samples);
        int16ToInt32(bytes, integers.data(), samples);
    } else if (floatInput) {
        floats.resize(samples);
        float *to = floats.data();
        for (int i = 0; i < samples; ++i)
            to[i] = sampleAsFloat(bytes + i * sampleBytes, input);
    } else {
        integers.resize(samples);
        qint32 *to = integers.data();
        for (int i = 0; i < samples; ++i)
            to[i] = sampleAsInteger(bytes + i * sampleBytes, input);
    }
    if (!encodeFrames(floats.constData(), integers.constData(), frames)) {
        failed = true;
        return false;
    }
    return true;
}
