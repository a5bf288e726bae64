// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "vorbisfileencoder.h"

#include <QRandomGenerator>

#include <algorithm>

namespace {

// Each quality's Vorbis quality, from very low to very high, and the bit rates they come to
// for stereo.
constexpr float vorbisQualities[] = { 0.0f, 0.2f, 0.4f, 0.6f, 0.8f };
constexpr int vorbisNominalBits[] = { 64000, 96000, 128000, 192000, 256000 };

// The three ranges must not overlap, as __restrict promises the compiler. Whole groups of eight
// use a fixed inner count that suits vector code, and the second loop takes the rest: 19 frames go
// as two groups, then 3 singly.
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

} // namespace

VorbisFileEncoder::VorbisFileEncoder(const QAudioFormat &format, AudioSink *next)
    : AudioFileEncoder(format, next)
{
}

VorbisFileEncoder::~VorbisFileEncoder()
{
    release();
}

int VorbisFileEncoder::bitRateFor(const EncoderSettings &settings, int channels)
{
    // The table holds stereo totals, hence the halving: at index 2, one channel gives 128000 * 1 /
    // 2 = 64000 and six give 384000.
    return settings.fixedRate()
        ? settings.client.bitRate()
        : vorbisNominalBits[settings.qualityIndex()] * std::max(channels, 1) / 2;
}

bool VorbisFileEncoder::start(const EncoderSettings &settings)
{
    vorbis_info_init(&info);
    vorbis_comment_init(&comment);
    // Set before the encoder setup that may fail, so release() also clears these two structures
    // after a failed start.
    initialised = true;
    const long rate = input.sampleRate();
    int result;
    if (settings.fixedRate()) {
        const long bits = settings.client.bitRate();
        // Constant mode passes one rate as maximum, nominal and minimum; otherwise -1 leaves both
        // limits unset and only the average is aimed at.
        result = settings.client.encodingMode() == QMultimedia::ConstantBitRateEncoding
            ? vorbis_encode_init(&info, channels, rate, bits, bits, bits)
            : vorbis_encode_init(&info, channels, rate, -1, bits, -1);
    } else {
        result = vorbis_encode_init_vbr(&info, channels, rate,
                                        vorbisQualities[settings.qualityIndex()]);
    }
    if (result != 0)
        return false;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    // Where the long block outlasts flushMs the difference is negative and becomes 0, so drain()
    // finds every packet due and flushes it at once.
    pageFrames = qMax<ogg_int64_t>(
        0, ogg_int64_t(rate) * flushMs / 1000 - vorbis_info_blocksize(&info, 1));
    ogg_stream_init(&stream, int(QRandomGenerator::global()->generate() & 0x7fffffff));
    analysing = true;
    const QVector<RecordingTags::Field> fields = settings.tags.vorbisComments();
    // The library copies both strings, so the temporary UTF-8 array may die with this statement.
    for (const RecordingTags::Field &field : fields)
        vorbis_comment_add_tag(&comment, field.name.constData(), field.text.toUtf8().constData());
    ogg_packet id, comments, books;
    vorbis_analysis_headerout(&dsp, &comment, &id, &comments, &books);
    ogg_stream_packetin(&stream, &id);
    ogg_stream_packetin(&stream, &comments);
    ogg_stream_packetin(&stream, &books);
    // Flushing ends the last header page here, since Vorbis audio must begin on a fresh page.
    return writePages(true);
}

bool VorbisFileEncoder::finish()
{
    // A count of 0 marks the end of the stream, which lets drain() fetch the blocks still held
    // back, the last packet flagged as final.
    vorbis_analysis_wrote(&dsp, 0);
    const bool done = drain() && writePages(true);
    release();
    return done;
}

bool VorbisFileEncoder::encodeFrames(const float *samples, const qint32 *, int frames)
{
    float **buffer = vorbis_analysis_buffer(&dsp, frames);
    if (channels == 2) {
        splitStereo(samples, buffer[0], buffer[1], frames);
    } else {
        const int *order = vorbisChannelOrder(channels);
        for (int c = 0; c < channels; ++c) {
            float *to = buffer[c];
            // order[c] is the input position of Vorbis channel c; a null order means that both
            // layouts agree.
            const float *from = samples + (order ? order[c] : c);
            for (int i = 0; i < frames; ++i)
                to[i] = from[i * channels];
        }
    }
    // frames must be above 0 here, because 0 would end the stream.
    vorbis_analysis_wrote(&dsp, frames);
    return drain();
}

bool VorbisFileEncoder::drain()
{
    ogg_packet packet;
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
        // No packet is asked for here: the bitrate manager takes the block and hands out finished
        // packets below.
        vorbis_analysis(&block, nullptr);
        vorbis_bitrate_addblock(&block);
        while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1) {
            ogg_stream_packetin(&stream, &packet);
            // A page goes out once it holds pageFrames of audio, not only when it is full.
            const bool due = packet.granulepos - pageGranule >= pageFrames;
            if (!writePages(due))
                return false;
        }
    }
    return !failed;
}

bool VorbisFileEncoder::writePages(bool flush)
{
    ogg_page page;
    while (flush ? ogg_stream_flush(&stream, &page) : ogg_stream_pageout(&stream, &page)) {
        // A page on which no packet ends has position -1, and the previous position then stays the
        // base for drain()'s page length.
        if (ogg_page_granulepos(&page) >= 0)
            pageGranule = ogg_page_granulepos(&page);
        if (!next->write(reinterpret_cast<const char *>(page.header), page.header_len)
            || !next->write(reinterpret_cast<const char *>(page.body), page.body_len)) {
            failed = true;
            return false;
        }
    }
    return true;
}

// The flags make a second call harmless, as when the destructor follows finish(). The analysis
// state refers to info, so it is cleared first.
void VorbisFileEncoder::release()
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
