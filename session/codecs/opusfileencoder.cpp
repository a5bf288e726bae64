// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "opusfileencoder.h"

#include <QRandomGenerator>

#include <algorithm>

namespace {

// Each quality's bit rate per channel, from very low to very high.
constexpr int opusBitsPerChannel[] = { 12000, 24000, 48000, 64000, 96000 };

} // namespace

OpusFileEncoder::OpusFileEncoder(const QAudioFormat &format, AudioSink *next)
    : AudioFileEncoder(format, next)
{
}

OpusFileEncoder::~OpusFileEncoder()
{
    release();
}

int OpusFileEncoder::bitRateFor(const EncoderSettings &settings, int channels)
{
    const int count = std::max(channels, 1);
    return settings.fixedRate() ? std::clamp(settings.client.bitRate(), 6000, 256000 * count)
                                : opusBitsPerChannel[settings.qualityIndex()] * count;
}

bool OpusFileEncoder::start(const EncoderSettings &settings)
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
    if (!comments)
        return false;
    const QVector<RecordingTags::Field> fields = settings.tags.vorbisComments();
    for (const RecordingTags::Field &field : fields) {
        if (ope_comments_add(comments, field.name.constData(), field.text.toUtf8().constData())
            != OPE_OK)
            return false;
    }
    const OpusEncCallbacks callbacks { writeCallback, closeCallback };
    // Up to 8 channels in the surround family every Opus decoder reads (from 6 channels one is
    // coded as the LFE, see vorbisChannelOrder()); more are independent (family 255), which
    // fewer decoders take.
    const int family = channels <= 2 ? 0 : channels <= 8 ? 1 : 255;
    int error = 0;
    encoder = ope_encoder_create_callbacks(&callbacks, this, comments, opusRate, channels, family,
                                           &error);
    if (!encoder || error != OPE_OK)
        return false;
    const int bits = bitRateFor(settings, channels);
    return ope_encoder_ctl(encoder, OPUS_SET_BITRATE(bits)) == OPE_OK
        && ope_encoder_ctl(encoder, OPUS_SET_VBR(settings.constantRate() ? 0 : 1)) == OPE_OK
        && ope_encoder_ctl(encoder, OPUS_SET_VBR_CONSTRAINT(settings.fixedRate() ? 1 : 0)) == OPE_OK
        // The input's real precision, as opusenc gives it: libopus otherwise takes 24-bit
        // input, and 16-bit audio's noise floor then counts as signal in its bandwidth and bit
        // allocation decisions.
        && ope_encoder_ctl(encoder, OPUS_SET_LSB_DEPTH(lsbDepth())) == OPE_OK
        && ope_encoder_ctl(encoder, OPE_SET_MUXING_DELAY(opusRate * flushMs / 1000)) == OPE_OK
        // Its own choice of serial number is the same in every file.
        && ope_encoder_ctl(
               encoder, OPE_SET_SERIALNO(int(QRandomGenerator::global()->generate() & 0x7fffffff)))
        == OPE_OK
        // The library would otherwise hold two seconds of audio back before it encodes.
        && ope_encoder_ctl(encoder, OPE_SET_DECISION_DELAY(0)) == OPE_OK
        && ope_encoder_flush_header(encoder) == OPE_OK && !failed;
}

bool OpusFileEncoder::finish()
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
    // libopusenc 0.2 aborts in its drain when it was given no audio at all; its headers are on
    // the disk already, and they are the whole of an empty stream.
    if (wroteAudio)
        done = ope_encoder_drain(encoder) == OPE_OK && done && !failed;
    release();
    return done;
}

bool OpusFileEncoder::encodeFrames(const float *samples, const qint32 *, int frames)
{
    wroteAudio = true;
    if (!resampler)
        return writeFloats(samples, frames);
    const size_t room = size_t(frames) * opusRate / size_t(input.sampleRate()) + 64;
    resampled.resize(int(room) * channels);
    size_t made = 0;
    if (soxr_process(resampler, samples, size_t(frames), nullptr, resampled.data(), room, &made))
        return false;
    return made == 0 || writeFloats(resampled.constData(), int(made));
}

int OpusFileEncoder::writeCallback(void *user, const unsigned char *data, opus_int32 len)
{
    auto *self = static_cast<OpusFileEncoder *>(user);
    if (self->next->write(reinterpret_cast<const char *>(data), len))
        return 0;
    self->failed = true;
    return 1;
}

// Interleaved 48 kHz frames to libopusenc, in the surround family's channel order.
bool OpusFileEncoder::writeFloats(const float *samples, int frames)
{
    if (const int *order = vorbisChannelOrder(channels)) {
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

int OpusFileEncoder::lsbDepth() const
{
    if (input.sampleType() == QAudioFormat::Float)
        return 24;
    return std::clamp(input.sampleSize(), 8, 24);
}

void OpusFileEncoder::release()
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
