// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef VORBISFILEENCODER_H
#define VORBISFILEENCODER_H

#include "audiofileencoder.h"

#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>

// libvorbisenc's analysis with libogg's pages, in Vorbis's channel order; each page is written
// whole, flushed early so none holds more than flushMs of audio. The tags are in the comment
// header packet, on the header pages written before the audio.
class VorbisFileEncoder : public AudioFileEncoder
{
public:
    VorbisFileEncoder(const QAudioFormat &format, AudioSink *next);
    ~VorbisFileEncoder() override;

    // The client's bit rate in the constant and average modes, else the quality's nominal
    // one, which audioSettings() shows.
    static int bitRateFor(const EncoderSettings &settings, int channels);

    bool finish() override;

protected:
    bool start(const EncoderSettings &settings) override;
    bool encodeFrames(const float *samples, const qint32 *integers, int frames) override;

private:
    bool drain();
    bool writePages(bool flush);
    void release();

    vorbis_info info {};
    vorbis_comment comment {};
    vorbis_dsp_state dsp {};
    vorbis_block block {};
    ogg_stream_state stream {};
    ogg_int64_t pageGranule = 0;
    // How much audio a page may hold before it goes out: flushMs, less what the encoder itself
    // holds back beyond it (its long block, the same in samples at every rate: 43 ms at 48 kHz,
    // 256 ms at 8 kHz), so a killed recording loses no more than 0.25 s at any rate.
    ogg_int64_t pageFrames = 0;
    bool initialised = false;
    bool analysing = false;
};

#endif // VORBISFILEENCODER_H
