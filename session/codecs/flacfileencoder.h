// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef FLACFILEENCODER_H
#define FLACFILEENCODER_H

#include "audiofileencoder.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

// libFLAC's stream encoder: 8 to 24-bit integers kept as they are (wider samples and floats as
// 24 bits), one frame of at most flushMs per write; at the end it goes back to the STREAMINFO
// block for the length and checksum where the sink can seek. The tags are a VORBIS_COMMENT
// block, written with the header before the first frame.
class FlacFileEncoder : public AudioFileEncoder
{
public:
    FlacFileEncoder(const QAudioFormat &format, AudioSink *next);
    ~FlacFileEncoder() override;

    bool finish() override;

protected:
    bool start(const EncoderSettings &settings) override;
    bool encodeFrames(const float *samples, const qint32 *integers, int frames) override;

private:
    static FLAC__StreamEncoderWriteStatus writeCallback(const FLAC__StreamEncoder *,
                                                        const FLAC__byte *data, size_t bytes,
                                                        uint32_t, uint32_t, void *client);
    static FLAC__StreamEncoderSeekStatus seekCallback(const FLAC__StreamEncoder *,
                                                      FLAC__uint64 offset, void *client);
    static FLAC__StreamEncoderTellStatus tellCallback(const FLAC__StreamEncoder *,
                                                      FLAC__uint64 *offset, void *client);

    FLAC__StreamEncoder *encoder = nullptr;
    // The tags' block, which libFLAC reads until the encoder is finished; none without tags.
    FLAC__StreamMetadata *comments = nullptr;
    QVector<qint32> scaled;
};

#endif // FLACFILEENCODER_H
