// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "mp3fileencoder.h"

#include <algorithm>

namespace {

// Each quality's VBR quality, from very low to very high, and the bit rates they come to for
// stereo.
constexpr float mp3VbrQualities[] = { 9.0f, 7.0f, 4.0f, 2.0f, 0.0f };
constexpr int mp3NominalBits[] = { 65000, 100000, 165000, 190000, 245000 };

// Defined below: shared by start() and fileSampleRate().
bool configure(lame_global_flags *lame, const EncoderSettings &settings);

} // namespace

Mp3FileEncoder::Mp3FileEncoder(const QAudioFormat &format, AudioSink *next)
    : AudioFileEncoder(format, next)
{
}

Mp3FileEncoder::~Mp3FileEncoder()
{
    if (lame)
        lame_close(lame);
}

int Mp3FileEncoder::bitRateFor(const EncoderSettings &settings)
{
    return settings.fixedRate() ? settings.client.bitRate()
                                : mp3NominalBits[settings.qualityIndex()];
}

namespace {

// Sets up `lame` for the settings and initialises it; false when lame refuses them.
bool configure(lame_global_flags *lame, const EncoderSettings &settings)
{
    const int channels = settings.input.channelCount();
    lame_set_num_channels(lame, channels);
    lame_set_in_samplerate(lame, settings.input.sampleRate());
    lame_set_mode(lame, channels == 1 ? MONO : JOINT_STEREO);
    if (settings.fixedRate()) {
        const int kbps = std::max(8, settings.client.bitRate() / 1000);
        if (settings.client.encodingMode() == QMultimedia::ConstantBitRateEncoding) {
            lame_set_VBR(lame, vbr_off);
            lame_set_brate(lame, kbps);
        } else {
            lame_set_VBR(lame, vbr_abr);
            lame_set_VBR_mean_bitrate_kbps(lame, kbps);
        }
    } else {
        lame_set_VBR(lame, vbr_default);
        lame_set_VBR_quality(lame, mp3VbrQualities[settings.qualityIndex()]);
    }
    // The first frame is the Xing/LAME tag with the length and seek table; it is written again
    // at the end where the sink can seek. Decoders read a killed file without it.
    lame_set_bWriteVbrTag(lame, 1);
    return lame_init_params(lame) >= 0;
}

} // namespace

int Mp3FileEncoder::fileSampleRate(const EncoderSettings &settings)
{
    // lame resamples where the bit rate or the rate does not suit MP3 (96 kHz to 48 kHz; 48 kHz
    // at 8 kbit/s to 8 kHz): the file holds the rate it chose.
    const int asked = settings.input.sampleRate();
    const int channels = settings.input.channelCount();
    if (asked <= 0 || channels <= 0 || channels > 2)
        return asked;
    lame_global_flags *lame = lame_init();
    if (!lame)
        return asked;
    const int rate = configure(lame, settings) ? lame_get_out_samplerate(lame) : asked;
    lame_close(lame);
    return rate > 0 ? rate : asked;
}

bool Mp3FileEncoder::start(const EncoderSettings &settings)
{
    if (channels > 2)
        return false;
    lame = lame_init();
    if (!lame)
        return false;
    // The tags go to lame before its parameters are initialised: it takes them only then.
    const bool tagged = setId3Tags(settings.tags);
    if (!configure(lame, settings))
        return false;
    if (tagged) {
        // lame hands the ID3v2 tag out instead of putting it in its first output, so the
        // LAME tag frame, written again at the end, has its own place after it.
        QByteArray tag(4096, Qt::Uninitialized);
        size_t size = lame_get_id3v2_tag(lame, reinterpret_cast<uchar *>(tag.data()), tag.size());
        if (size > size_t(tag.size())) {
            tag.resize(int(size));
            size = lame_get_id3v2_tag(lame, reinterpret_cast<uchar *>(tag.data()), tag.size());
        }
        if (size > size_t(tag.size()) || !next->write(tag.constData(), qint64(size)))
            return false;
    }
    tagOffset = next->position();
    return true;
}

bool Mp3FileEncoder::setId3Tags(const RecordingTags &tags)
{
    const QVector<RecordingTags::Id3Frame> frames = tags.id3Frames();
    if (frames.isEmpty())
        return false;
    id3tag_init(lame);
    id3tag_v2_only(lame);
    lame_set_write_id3tag_automatic(lame, 0);
    // lame takes UTF-16 with a byte-order mark, and writes it so: any text survives. A frame it
    // refuses is left out.
    const auto utf16 = [](const QString &text) -> QString {
        return QChar(QChar::ByteOrderMark) + text;
    };
    const auto bytes = [](const QString &text) {
        return reinterpret_cast<const unsigned short *>(text.utf16());
    };
    for (const RecordingTags::Id3Frame &frame : frames) {
        if (frame.id == "COMM") {
            const QString description = utf16(QString());
            const QString text = utf16(frame.text);
            id3tag_set_comment_utf16(lame, frame.language.constData(), bytes(description),
                                     bytes(text));
        } else {
            // A user text frame is "DESCRIPTION=text".
            const QString text = utf16(frame.description.isEmpty()
                                           ? frame.text
                                           : frame.description + QLatin1Char('=') + frame.text);
            id3tag_set_textinfo_utf16(lame, frame.id.constData(), bytes(text));
        }
    }
    return true;
}

bool Mp3FileEncoder::finish()
{
    mp3.resize(7200);
    const int made = lame_encode_flush(lame, reinterpret_cast<uchar *>(mp3.data()), mp3.size());
    bool done = !failed && made >= 0 && next->write(mp3.constData(), made);
    const qint64 end = next->position();
    if (done && tagOffset >= 0 && end >= 0 && next->seek(tagOffset)) {
        uchar tag[2880];
        const size_t size = lame_get_lametag_frame(lame, tag, sizeof tag);
        done = (size == 0 || size > sizeof tag
                || next->write(reinterpret_cast<const char *>(tag), qint64(size)))
            && next->seek(end);
    }
    lame_close(lame);
    lame = nullptr;
    return done;
}

bool Mp3FileEncoder::encodeFrames(const float *samples, const qint32 *, int frames)
{
    // lame's worst case for the output: 1.25 bytes per frame and 7200 bytes.
    mp3.resize(frames + frames / 4 + 7200);
    uchar *to = reinterpret_cast<uchar *>(mp3.data());
    // lame takes stereo interleaved as it is; a mono channel is its left one.
    const int made = channels == 2
        ? lame_encode_buffer_interleaved_ieee_float(lame, samples, frames, to, mp3.size())
        : lame_encode_buffer_ieee_float(lame, samples, samples, frames, to, mp3.size());
    if (made < 0 || !next->write(mp3.constData(), made)) {
        failed = true;
        return false;
    }
    return true;
}
