// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef MP3FILEENCODER_H
#define MP3FILEENCODER_H

#include "audiofileencoder.h"

#include <lame/lame.h>

// libmp3lame, mono or stereo: its frames written as it returns them, its Xing/LAME tag
// rewritten at the end where the sink can seek. The tags are an ID3v2 tag made by lame's own
// tag API and written before the first frame, so the LAME tag frame goes after it.
class Mp3FileEncoder : public AudioFileEncoder
{
public:
    Mp3FileEncoder(const QAudioFormat &format, AudioSink *next);
    ~Mp3FileEncoder() override;

    // The client's bit rate in the constant and average modes, else the quality's nominal
    // one, which audioSettings() shows.
    static int bitRateFor(const EncoderSettings &settings);
    // The rate the file holds, which lame may choose lower than its input's.
    static int fileSampleRate(const EncoderSettings &settings);

    bool finish() override;

protected:
    bool start(const EncoderSettings &settings) override;
    bool encodeFrames(const float *samples, const qint32 *integers, int frames) override;

private:
    // Gives lame the ID3v2 frames of `tags`; false when there are none.
    bool setId3Tags(const RecordingTags &tags);

    lame_global_flags *lame = nullptr;
    QByteArray mp3;
    qint64 tagOffset = -1;
};

#endif // MP3FILEENCODER_H
