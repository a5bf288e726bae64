// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "audiofileencoder.h"

// Each codec only where the build has it (cmake/codecs.cmake).
#if AUDIOCAPTURE_WITH_FLAC
#include <FLAC/stream_encoder.h>
#endif
#if AUDIOCAPTURE_WITH_MP3
#include <lame/lame.h>
#endif
#if AUDIOCAPTURE_WITH_OPUS
#include <opus/opusenc.h>
#include <soxr.h>
#endif
#if AUDIOCAPTURE_WITH_VORBIS
#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>
#endif

#include <QRandomGenerator>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {

using AudioFormats::Codec;

// The longest stretch of audio a FLAC frame or an Ogg page holds before it is written: a killed
// recording loses at most this, plus what the device had not delivered yet (lame keeps its own
// look-ahead, about 0.2 s, which cannot be shortened without its bit reservoir).
constexpr int flushMs = 150;

int qualityIndex(QMultimedia::EncodingQuality quality)
{
    const int index = int(quality);
    return index >= 0 && index <= 4 ? index : 2;
}

// Each quality's setting of each codec's own knob, from very low to very high.
constexpr int flacLevels[] = { 0, 2, 5, 7, 8 };
constexpr int opusBitsPerChannel[] = { 12000, 24000, 48000, 64000, 96000 };
constexpr float vorbisQualities[] = { 0.0f, 0.2f, 0.4f, 0.6f, 0.8f };
constexpr float mp3VbrQualities[] = { 9.0f, 7.0f, 4.0f, 2.0f, 0.0f };
// The bit rates those MP3 and Vorbis qualities come to for stereo, which audioSettings() shows.
constexpr int mp3NominalBits[] = { 65000, 100000, 165000, 190000, 245000 };
constexpr int vorbisNominalBits[] = { 64000, 96000, 128000, 192000, 256000 };

bool fixedRate(const QAudioEncoderSettings &settings)
{
    return (settings.encodingMode() == QMultimedia::ConstantBitRateEncoding
            || settings.encodingMode() == QMultimedia::AverageBitRateEncoding
            || settings.encodingMode() == QMultimedia::TwoPassEncoding)
        && settings.bitRate() > 0;
}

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

#if AUDIOCAPTURE_WITH_VORBIS
void splitStereo(const float *__restrict from, float *__restrict left, float *__restrict right,
                 int frames)
{
    int i = 0;
    for (; i + 8 <= frames; i += 8) {
        for (int k = 0; k < 8; ++k) {
            left[i + k] = from[2 * (i + k)];
            right[i + k] = from[2 * (i + k) + 1];
        }
    }
    for (; i < frames; ++i) {
        left[i] = from[2 * i];
        right[i] = from[2 * i + 1];
    }
}

#endif

#if AUDIOCAPTURE_WITH_OPUS || AUDIOCAPTURE_WITH_VORBIS
// Vorbis's channel order, which Opus's surround family shares, differs from the WAV order that
// the captured PCM, the WAV files and FLAC keep (front left, right, centre, LFE, back, side):
// entry v is the input channel that becomes the codec's channel v, for 3 to 8 channels, null
// where both orders are the same (1, 2 and 4 channels) or Vorbis defines none (more than 8).
// opusenc and oggenc reorder WAV input the same way.
const int *vorbisOrder(int channels)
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
#endif

#if AUDIOCAPTURE_WITH_FLAC
// libFLAC's stream encoder, its frames written through the output; at the end it goes back to
// the STREAMINFO block for the length and checksum where the output can seek.
class FlacFileEncoder : public AudioFileEncoder
{
public:
    FlacFileEncoder(const QAudioFormat &format, Output *out)
        : AudioFileEncoder(format, out)
    {
        floatInput = format.sampleType() == QAudioFormat::Float;
        intBits = floatInput || format.sampleSize() > 24 ? 24 : format.sampleSize();
    }
    ~FlacFileEncoder() override
    {
        if (encoder)
            FLAC__stream_encoder_delete(encoder);
    }

    bool start(const QAudioEncoderSettings &settings)
    {
        encoder = FLAC__stream_encoder_new();
        if (!encoder)
            return false;
        // Blocks of at most flushMs of audio: every block is one frame and one write.
        unsigned block = 4096;
        while (block > 256 && block * 1000 > unsigned(input.sampleRate()) * flushMs)
            block /= 2;
        FLAC__stream_encoder_set_verify(encoder, false);
        FLAC__stream_encoder_set_compression_level(encoder,
                                                   flacLevels[qualityIndex(settings.quality())]);
        FLAC__stream_encoder_set_blocksize(encoder, block);
        FLAC__stream_encoder_set_channels(encoder, unsigned(channels));
        FLAC__stream_encoder_set_bits_per_sample(encoder, unsigned(intBits));
        FLAC__stream_encoder_set_sample_rate(encoder, unsigned(input.sampleRate()));
        return FLAC__stream_encoder_init_stream(encoder, write, seek, tell, nullptr, this)
            == FLAC__STREAM_ENCODER_INIT_STATUS_OK
            && !failed;
    }

    bool finish() override
    {
        const bool done = FLAC__stream_encoder_finish(encoder) && !failed;
        FLAC__stream_encoder_delete(encoder);
        encoder = nullptr;
        return done;
    }

protected:
    bool encodeFrames(const float *samples, const qint32 *ints, int frames) override
    {
        if (floatInput) {
            const int count = frames * channels;
            scaled.resize(count);
            qint32 *to = scaled.data();
            for (int i = 0; i < count; ++i)
                to[i] = qint32(std::clamp(samples[i], -1.0f, 1.0f) * 8388607.0f);
            ints = scaled.constData();
        }
        return FLAC__stream_encoder_process_interleaved(encoder, ints, unsigned(frames)) && !failed;
    }

private:
    static FLAC__StreamEncoderWriteStatus write(const FLAC__StreamEncoder *, const FLAC__byte *data,
                                                size_t bytes, uint32_t, uint32_t, void *client)
    {
        auto *self = static_cast<FlacFileEncoder *>(client);
        if (!self->output->writeEncoded(reinterpret_cast<const char *>(data), qint64(bytes))) {
            self->failed = true;
            return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
        }
        return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    }
    static FLAC__StreamEncoderSeekStatus seek(const FLAC__StreamEncoder *, FLAC__uint64 offset,
                                              void *client)
    {
        auto *self = static_cast<FlacFileEncoder *>(client);
        return self->output->seekEncoded(qint64(offset))
            ? FLAC__STREAM_ENCODER_SEEK_STATUS_OK
            : FLAC__STREAM_ENCODER_SEEK_STATUS_UNSUPPORTED;
    }
    static FLAC__StreamEncoderTellStatus tell(const FLAC__StreamEncoder *, FLAC__uint64 *offset,
                                              void *client)
    {
        const qint64 at = static_cast<FlacFileEncoder *>(client)->output->encodedPosition();
        if (at < 0)
            return FLAC__STREAM_ENCODER_TELL_STATUS_UNSUPPORTED;
        *offset = FLAC__uint64(at);
        return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
    }

    FLAC__StreamEncoder *encoder = nullptr;
    QVector<qint32> scaled;
};
#endif

#if AUDIOCAPTURE_WITH_OPUS
// libopusenc, fed 48 kHz floats (through libsoxr from any other rate); it writes whole Ogg
// pages through the output's callback.
class OpusFileEncoder : public AudioFileEncoder
{
public:
    OpusFileEncoder(const QAudioFormat &format, Output *out)
        : AudioFileEncoder(format, out)
    {
    }
    ~OpusFileEncoder() override { release(); }

    bool start(const QAudioEncoderSettings &settings)
    {
        if (input.sampleRate() != opusRate) {
            const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
            const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
            soxr_error_t error = nullptr;
            resampler = soxr_create(input.sampleRate(), opusRate, unsigned(channels), &error, &io,
                                    &quality, nullptr);
            if (error)
                return false;
        }
        comments = ope_comments_create();
        const OpusEncCallbacks callbacks { write, close };
        // Up to 8 channels in the surround family every Opus decoder reads (from 6 channels
        // one is coded as the LFE, see vorbisOrder()); more are independent (family 255),
        // which fewer decoders take.
        const int family = channels <= 2 ? 0 : channels <= 8 ? 1 : 255;
        int error = 0;
        encoder = ope_encoder_create_callbacks(&callbacks, this, comments, opusRate, channels,
                                               family, &error);
        if (!encoder || error != OPE_OK)
            return false;
        const int bits = bitRateFor(Codec::Opus, settings, channels);
        const bool constant = settings.encodingMode() == QMultimedia::ConstantBitRateEncoding
            && settings.bitRate() > 0;
        return ope_encoder_ctl(encoder, OPUS_SET_BITRATE(bits)) == OPE_OK
            && ope_encoder_ctl(encoder, OPUS_SET_VBR(constant ? 0 : 1)) == OPE_OK
            && ope_encoder_ctl(encoder, OPUS_SET_VBR_CONSTRAINT(fixedRate(settings) ? 1 : 0))
            == OPE_OK
            // The input's real precision, as opusenc gives it: libopus otherwise takes 24-bit
            // input, and 16-bit audio's noise floor then counts as signal in its bandwidth and
            // bit allocation decisions.
            && ope_encoder_ctl(encoder, OPUS_SET_LSB_DEPTH(lsbDepth())) == OPE_OK
            && ope_encoder_ctl(encoder, OPE_SET_MUXING_DELAY(opusRate * flushMs / 1000)) == OPE_OK
            // Its own choice of serial number is the same in every file.
            && ope_encoder_ctl(
                   encoder,
                   OPE_SET_SERIALNO(int(QRandomGenerator::global()->generate() & 0x7fffffff)))
            == OPE_OK
            // The library would otherwise hold two seconds of audio back before it encodes.
            && ope_encoder_ctl(encoder, OPE_SET_DECISION_DELAY(0)) == OPE_OK
            && ope_encoder_flush_header(encoder) == OPE_OK && !failed;
    }

    bool finish() override
    {
        bool done = !failed;
        if (resampler && done) {
            for (;;) {
                size_t made = 0;
                resampled.resize(4096 * channels);
                soxr_process(resampler, nullptr, 0, nullptr, resampled.data(), 4096, &made);
                if (made == 0)
                    break;
                done = writeFloats(resampled.constData(), int(made));
                if (!done)
                    break;
            }
        }
        // libopusenc 0.2 aborts in its drain when it was given no audio at all; its headers
        // are on the disk already, and they are the whole of an empty stream.
        if (wroteAudio)
            done = ope_encoder_drain(encoder) == OPE_OK && done && !failed;
        release();
        return done;
    }

protected:
    bool encodeFrames(const float *samples, const qint32 *, int frames) override
    {
        wroteAudio = true;
        if (!resampler)
            return writeFloats(samples, frames);
        const size_t room = size_t(frames) * opusRate / size_t(input.sampleRate()) + 64;
        resampled.resize(int(room) * channels);
        size_t made = 0;
        if (soxr_process(resampler, samples, size_t(frames), nullptr, resampled.data(), room,
                         &made))
            return false;
        return made == 0 || writeFloats(resampled.constData(), int(made));
    }

private:
    static constexpr int opusRate = 48000;

    static int write(void *user, const unsigned char *data, opus_int32 len)
    {
        auto *self = static_cast<OpusFileEncoder *>(user);
        if (self->output->writeEncoded(reinterpret_cast<const char *>(data), len))
            return 0;
        self->failed = true;
        return 1;
    }
    static int close(void *) { return 0; }

    // Interleaved 48 kHz frames to libopusenc, in the surround family's channel order.
    bool writeFloats(const float *samples, int frames)
    {
        if (const int *order = vorbisOrder(channels)) {
            reordered.resize(frames * channels);
            float *to = reordered.data();
            for (int i = 0; i < frames; ++i) {
                for (int c = 0; c < channels; ++c)
                    to[c] = samples[order[c]];
                to += channels;
                samples += channels;
            }
            samples = reordered.constData();
        }
        return ope_encoder_write_float(encoder, samples, frames) == OPE_OK && !failed;
    }

    int lsbDepth() const
    {
        if (input.sampleType() == QAudioFormat::Float)
            return 24;
        return std::clamp(input.sampleSize(), 8, 24);
    }

    void release()
    {
        if (encoder)
            ope_encoder_destroy(encoder);
        if (comments)
            ope_comments_destroy(comments);
        if (resampler)
            soxr_delete(resampler);
        encoder = nullptr;
        comments = nullptr;
        resampler = nullptr;
    }

    OggOpusEnc *encoder = nullptr;
    OggOpusComments *comments = nullptr;
    soxr_t resampler = nullptr;
    QVector<float> resampled;
    QVector<float> reordered;
    bool wroteAudio = false;
};
#endif

#if AUDIOCAPTURE_WITH_VORBIS
// libvorbisenc's analysis with libogg's pages, each page written whole, flushed early so none
// holds more than flushMs of audio.
class VorbisFileEncoder : public AudioFileEncoder
{
public:
    VorbisFileEncoder(const QAudioFormat &format, Output *out)
        : AudioFileEncoder(format, out)
    {
    }
    ~VorbisFileEncoder() override { release(); }

    bool start(const QAudioEncoderSettings &settings)
    {
        vorbis_info_init(&info);
        vorbis_comment_init(&comment);
        initialised = true;
        const long rate = input.sampleRate();
        int result;
        if (fixedRate(settings)) {
            const long bits = settings.bitRate();
            result = settings.encodingMode() == QMultimedia::ConstantBitRateEncoding
                ? vorbis_encode_init(&info, channels, rate, bits, bits, bits)
                : vorbis_encode_init(&info, channels, rate, -1, bits, -1);
        } else {
            result = vorbis_encode_init_vbr(&info, channels, rate,
                                            vorbisQualities[qualityIndex(settings.quality())]);
        }
        if (result != 0)
            return false;
        vorbis_analysis_init(&dsp, &info);
        vorbis_block_init(&dsp, &block);
        ogg_stream_init(&stream, int(QRandomGenerator::global()->generate() & 0x7fffffff));
        analysing = true;
        ogg_packet id, comments, books;
        vorbis_analysis_headerout(&dsp, &comment, &id, &comments, &books);
        ogg_stream_packetin(&stream, &id);
        ogg_stream_packetin(&stream, &comments);
        ogg_stream_packetin(&stream, &books);
        return writePages(true);
    }

    bool finish() override
    {
        vorbis_analysis_wrote(&dsp, 0);
        const bool done = drain() && writePages(true);
        release();
        return done;
    }

protected:
    bool encodeFrames(const float *samples, const qint32 *, int frames) override
    {
        float **buffer = vorbis_analysis_buffer(&dsp, frames);
        if (channels == 2) {
            splitStereo(samples, buffer[0], buffer[1], frames);
        } else {
            const int *order = vorbisOrder(channels);
            for (int c = 0; c < channels; ++c) {
                float *to = buffer[c];
                const float *from = samples + (order ? order[c] : c);
                for (int i = 0; i < frames; ++i)
                    to[i] = from[i * channels];
            }
        }
        vorbis_analysis_wrote(&dsp, frames);
        return drain();
    }

private:
    bool drain()
    {
        ogg_packet packet;
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1) {
                ogg_stream_packetin(&stream, &packet);
                // A page goes out once it holds flushMs of audio, not only when it is full.
                const bool due = packet.granulepos - pageGranule
                    >= ogg_int64_t(input.sampleRate()) * flushMs / 1000;
                if (!writePages(due))
                    return false;
            }
        }
        return !failed;
    }

    bool writePages(bool flush)
    {
        ogg_page page;
        while (flush ? ogg_stream_flush(&stream, &page) : ogg_stream_pageout(&stream, &page)) {
            if (ogg_page_granulepos(&page) >= 0)
                pageGranule = ogg_page_granulepos(&page);
            if (!output->writeEncoded(reinterpret_cast<const char *>(page.header), page.header_len)
                || !output->writeEncoded(reinterpret_cast<const char *>(page.body),
                                         page.body_len)) {
                failed = true;
                return false;
            }
        }
        return true;
    }

    void release()
    {
        if (analysing) {
            ogg_stream_clear(&stream);
            vorbis_block_clear(&block);
            vorbis_dsp_clear(&dsp);
            analysing = false;
        }
        if (initialised) {
            vorbis_comment_clear(&comment);
            vorbis_info_clear(&info);
            initialised = false;
        }
    }

    vorbis_info info {};
    vorbis_comment comment {};
    vorbis_dsp_state dsp {};
    vorbis_block block {};
    ogg_stream_state stream {};
    ogg_int64_t pageGranule = 0;
    QByteArray pageBytes;
    bool initialised = false;
    bool analysing = false;
};
#endif

#if AUDIOCAPTURE_WITH_MP3
// libmp3lame, mono or stereo: its frames written as it returns them, its LAME tag rewritten at
// the end where the output can seek.
class Mp3FileEncoder : public AudioFileEncoder
{
public:
    Mp3FileEncoder(const QAudioFormat &format, Output *out)
        : AudioFileEncoder(format, out)
    {
    }
    ~Mp3FileEncoder() override
    {
        if (lame)
            lame_close(lame);
    }

    bool start(const QAudioEncoderSettings &settings)
    {
        if (channels > 2)
            return false;
        lame = lame_init();
        if (!lame)
            return false;
        lame_set_num_channels(lame, channels);
        lame_set_in_samplerate(lame, input.sampleRate());
        lame_set_mode(lame, channels == 1 ? MONO : JOINT_STEREO);
        if (fixedRate(settings)) {
            const int kbps = std::max(8, settings.bitRate() / 1000);
            if (settings.encodingMode() == QMultimedia::ConstantBitRateEncoding) {
                lame_set_VBR(lame, vbr_off);
                lame_set_brate(lame, kbps);
            } else {
                lame_set_VBR(lame, vbr_abr);
                lame_set_VBR_mean_bitrate_kbps(lame, kbps);
            }
        } else {
            lame_set_VBR(lame, vbr_default);
            lame_set_VBR_quality(lame, mp3VbrQualities[qualityIndex(settings.quality())]);
        }
        // The first frame is the Xing/LAME tag with the length and seek table; it is written
        // again at the end where the output can seek. Decoders read a killed file without it.
        lame_set_bWriteVbrTag(lame, 1);
        if (lame_init_params(lame) < 0)
            return false;
        tagOffset = output->encodedPosition();
        return true;
    }

    bool finish() override
    {
        mp3.resize(7200);
        const int made = lame_encode_flush(lame, reinterpret_cast<uchar *>(mp3.data()), mp3.size());
        bool done = !failed && made >= 0 && output->writeEncoded(mp3.constData(), made);
        const qint64 end = output->encodedPosition();
        if (done && tagOffset >= 0 && end >= 0 && output->seekEncoded(tagOffset)) {
            uchar tag[2880];
            const size_t size = lame_get_lametag_frame(lame, tag, sizeof tag);
            done = (size == 0 || size > sizeof tag
                    || output->writeEncoded(reinterpret_cast<const char *>(tag), qint64(size)))
                && output->seekEncoded(end);
        }
        lame_close(lame);
        lame = nullptr;
        return done;
    }

protected:
    bool encodeFrames(const float *samples, const qint32 *, int frames) override
    {
        // lame's worst case for the output: 1.25 bytes per frame and 7200 bytes.
        mp3.resize(frames + frames / 4 + 7200);
        uchar *to = reinterpret_cast<uchar *>(mp3.data());
        // lame takes stereo interleaved as it is; a mono channel is its left one.
        const int made = channels == 2
            ? lame_encode_buffer_interleaved_ieee_float(lame, samples, frames, to, mp3.size())
            : lame_encode_buffer_ieee_float(lame, samples, samples, frames, to, mp3.size());
        if (made < 0 || !output->writeEncoded(mp3.constData(), made)) {
            failed = true;
            return false;
        }
        return true;
    }

private:
    lame_global_flags *lame = nullptr;
    QByteArray mp3;
    qint64 tagOffset = -1;
};
#endif

} // namespace

AudioFileEncoder::AudioFileEncoder(const QAudioFormat &format, Output *out)
    : output(out)
    , input(format)
    , channels(format.channelCount())
{
}

AudioFileEncoder::~AudioFileEncoder() = default;

std::unique_ptr<AudioFileEncoder> AudioFileEncoder::create(Codec codec, const QAudioFormat &input,
                                                           const QAudioEncoderSettings &settings,
                                                           Output *output)
{
    Q_UNUSED(settings) // a build without any compressed codec has no use for them
    Q_UNUSED(output)
    if (!input.isValid() || input.channelCount() <= 0 || input.sampleRate() <= 0)
        return nullptr;
    const int size = input.sampleSize();
    if (size != 8 && size != 16 && size != 24 && size != 32)
        return nullptr;
    if (input.sampleType() == QAudioFormat::Float && size != 32)
        return nullptr;
    switch (codec) {
#if AUDIOCAPTURE_WITH_FLAC
    case Codec::Flac: {
        auto encoder = std::make_unique<FlacFileEncoder>(input, output);
        return encoder->start(settings) ? std::move(encoder) : nullptr;
    }
#endif
#if AUDIOCAPTURE_WITH_OPUS
    case Codec::Opus: {
        auto encoder = std::make_unique<OpusFileEncoder>(input, output);
        return encoder->start(settings) ? std::move(encoder) : nullptr;
    }
#endif
#if AUDIOCAPTURE_WITH_VORBIS
    case Codec::Vorbis: {
        auto encoder = std::make_unique<VorbisFileEncoder>(input, output);
        return encoder->start(settings) ? std::move(encoder) : nullptr;
    }
#endif
#if AUDIOCAPTURE_WITH_MP3
    case Codec::Mp3: {
        auto encoder = std::make_unique<Mp3FileEncoder>(input, output);
        return encoder->start(settings) ? std::move(encoder) : nullptr;
    }
#endif
    default: // PCM, or a codec this build leaves out
        break;
    }
    return nullptr;
}

QAudioFormat AudioFileEncoder::preferredInput(Codec codec, QAudioFormat format,
                                              const QList<int> &deviceRates)
{
    if (codec == Codec::Opus && deviceRates.contains(48000))
        format.setSampleRate(48000);
    if (codec == Codec::Mp3 && format.channelCount() > 2)
        format.setChannelCount(2);
    return format;
}

int AudioFileEncoder::bitRateFor(Codec codec, const QAudioEncoderSettings &settings, int channels)
{
    const int index = qualityIndex(settings.quality());
    const int count = std::max(channels, 1);
    switch (codec) {
    case Codec::Opus:
        return fixedRate(settings) ? std::clamp(settings.bitRate(), 6000, 256000 * count)
                                   : opusBitsPerChannel[index] * count;
    case Codec::Vorbis:
        return fixedRate(settings) ? settings.bitRate() : vorbisNominalBits[index] * count / 2;
    case Codec::Mp3:
        return fixedRate(settings) ? settings.bitRate() : mp3NominalBits[index];
    case Codec::Flac:
    case Codec::Pcm:
        break;
    }
    return 0;
}

bool AudioFileEncoder::encode(const char *data, qint64 len)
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
            if (!encode(frame.constData(), frame.size()))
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
