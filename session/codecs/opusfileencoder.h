// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef OPUSFILEENCODER_H
#define OPUSFILEENCODER_H

#include "audiofileencoder.h"

#include <opus/opusenc.h>
#include <soxr.h>

// libopusenc, fed 48 kHz floats (through libsoxr from any other rate), in the surround
// family's channel order; it writes whole Ogg pages of at most flushMs into the sink, the tags
// in the comment header that goes out before the audio.
class OpusFileEncoder : public AudioFileEncoder
{
public:
    OpusFileEncoder(const QAudioFormat &format, AudioSink *next);
    ~OpusFileEncoder() override;

    // The client's bit rate in the constant and average modes (within what Opus takes), the
    // quality's otherwise.
    static int bitRateFor(const EncoderSettings &settings, int channels);

    bool finish() override;

protected:
    bool start(const EncoderSettings &settings) override;
    bool encodeFrames(const float *samples, const qint32 *integers, int frames) override;

private:
    static constexpr int opusRate = 48000;

    static int writeCallback(void *user, const unsigned char *data, opus_int32 len);
    static int closeCallback(void *) { return 0; }

    bool writeFloats(const float *samples, int frames);
    int lsbDepth() const;
    void release();

    OggOpusEnc *encoder = nullptr;
    OggOpusComments *comments = nullptr;
    soxr_t resampler = nullptr;
    QVector<float> resampled;
    QVector<float> reordered;
    bool wroteAudio = false;
};

#endif // OPUSFILEENCODER_H
