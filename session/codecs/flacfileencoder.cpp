// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "flacfileencoder.h"

#include <algorithm>

namespace {

// Each quality's compression level, from very low to very high.
constexpr int flacLevels[] = { 0, 2, 5, 7, 8 };

} // namespace

FlacFileEncoder::FlacFileEncoder(const QAudioFormat &format, AudioSink *next)
    : AudioFileEncoder(format, next)
{
    // Decides which array of encodeFrames() carries the samples: floats when set, integers of
    // intBits bits otherwise.
    floatInput = format.sampleType() == QAudioFormat::Float;
    // Integers of up to 24 bits keep their size, so 16 stays 16; 32-bit integers and floats both
    // become 24.
    intBits = floatInput || format.sampleSize() > 24 ? 24 : format.sampleSize();
}

// Cleans up when finish() was not reached, for example after start() returned false halfway.
// finish() nulls both pointers, so nothing is deleted twice.
FlacFileEncoder::~FlacFileEncoder()
{
    if (encoder)
        FLAC__stream_encoder_delete(encoder);
    if (comments)
        FLAC__metadata_object_delete(comments);
}

bool FlacFileEncoder::start(const EncoderSettings &settings)
{
    encoder = FLAC__stream_encoder_new();
    if (!encoder)
        return false;
    // Blocks of at most flushMs of audio: every block is one frame and one write.
    unsigned block = 4096;
    // Halves the block until it lasts no longer than flushMs, but not below 256 samples per
    // channel. At 48 kHz 4096 stays (85 ms); at 8 kHz 4096 and 2048 are too long and 1024 (128 ms)
    // is taken.
    while (block > 256 && block * 1000 > unsigned(input.sampleRate()) * flushMs)
        block /= 2;
    FLAC__stream_encoder_set_verify(encoder, false);
    FLAC__stream_encoder_set_compression_level(encoder, flacLevels[settings.qualityIndex()]);
    FLAC__stream_encoder_set_blocksize(encoder, block);
    FLAC__stream_encoder_set_channels(encoder, unsigned(channels));
    FLAC__stream_encoder_set_bits_per_sample(encoder, unsigned(intBits));
    FLAC__stream_encoder_set_sample_rate(encoder, unsigned(input.sampleRate()));
    const QVector<RecordingTags::Field> fields = settings.tags.vorbisComments();
    if (!fields.isEmpty()) {
        // Without a comment block of ours libFLAC writes one with its vendor string alone.
        comments = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
        if (!comments)
            return false;
        for (const RecordingTags::Field &field : fields) {
            FLAC__StreamMetadata_VorbisComment_Entry entry;
            // The pair call allocates the entry, and appending with copy set to false hands that
            // memory to `comments`, so it is not freed here.
            if (!FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(
                    &entry, field.name.constData(), field.text.toUtf8().constData())
                || !FLAC__metadata_object_vorbiscomment_append_comment(comments, entry, false))
                return false;
        }
        FLAC__stream_encoder_set_metadata(encoder, &comments, 1);
    }
    // The setters above only work before this call. It already writes the stream header through
    // writeCallback(), so `failed` can be set by the time it returns.
    return FLAC__stream_encoder_init_stream(encoder, writeCallback, seekCallback, tellCallback,
                                            nullptr, this)
        == FLAC__STREAM_ENCODER_INIT_STATUS_OK
        && !failed;
}

bool FlacFileEncoder::finish()
{
    // Runs libFLAC's finish even after a failed write, since it stands first in the condition. It
    // encodes the last, partly filled block, then uses the seek callback to update the header.
    const bool done = FLAC__stream_encoder_finish(encoder) && !failed;
    FLAC__stream_encoder_delete(encoder);
    encoder = nullptr;
    if (comments)
        FLAC__metadata_object_delete(comments);
    comments = nullptr;
    return done;
}

bool FlacFileEncoder::encodeFrames(const float *samples, const qint32 *ints, int frames)
{
    if (floatInput) {
        const int count = frames * channels;
        scaled.resize(count);
        qint32 *to = scaled.data();
        // The clamp keeps louder samples inside 24 bits. 1.0 gives 8388607, -1.0 gives -8388607,
        // and 0.5 gives 4194303 because the cast drops the fraction.
        for (int i = 0; i < count; ++i)
            to[i] = qint32(std::clamp(samples[i], -1.0f, 1.0f) * 8388607.0f);
        ints = scaled.constData();
    }
    // The count is per channel, not the total of samples. libFLAC gathers them into blocks, so one
    // call may write no frame or several.
    return FLAC__stream_encoder_process_interleaved(encoder, ints, unsigned(frames)) && !failed;
}

FLAC__StreamEncoderWriteStatus FlacFileEncoder::writeCallback(const FLAC__StreamEncoder *,
                                                              const FLAC__byte *data, size_t bytes,
                                                              uint32_t, uint32_t, void *client)
{
    auto *self = static_cast<FlacFileEncoder *>(client);
    if (!self->next->write(reinterpret_cast<const char *>(data), qint64(bytes))) {
        // Stays set, so later encodeFrames() calls and finish() report the failure too.
        self->failed = true;
        return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    }
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

FLAC__StreamEncoderSeekStatus FlacFileEncoder::seekCallback(const FLAC__StreamEncoder *,
                                                            FLAC__uint64 offset, void *client)
{
    auto *self = static_cast<FlacFileEncoder *>(client);
    // Unsupported, unlike an error status, lets libFLAC finish normally and leave the header as
    // first written.
    return self->next->seek(qint64(offset)) ? FLAC__STREAM_ENCODER_SEEK_STATUS_OK
                                            : FLAC__STREAM_ENCODER_SEEK_STATUS_UNSUPPORTED;
}

FLAC__StreamEncoderTellStatus FlacFileEncoder::tellCallback(const FLAC__StreamEncoder *,
                                                            FLAC__uint64 *offset, void *client)
{
    const qint64 at = static_cast<FlacFileEncoder *>(client)->next->position();
    // A negative position must not reach the unsigned offset: -1 would turn into 2^64 - 1.
    if (at < 0)
        return FLAC__STREAM_ENCODER_TELL_STATUS_UNSUPPORTED;
    *offset = FLAC__uint64(at);
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}
