// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef AUDIOFILEENCODER_H
#define AUDIOFILEENCODER_H

#include "audiofilter.h"
#include "encodersettings.h"

#include <QByteArray>
#include <QList>
#include <QVector>

#include <memory>

// The common part of the codec filters (FLAC, Ogg Opus, Ogg Vorbis, MP3, one file each): it
// takes the captured PCM in blocks of any length, keeps a frame split between blocks, unpacks
// whole frames into floats or integers and hands them to the codec, whose library writes its
// frames or pages into the next sink, the recording file. The captured PCM is in WAV channel
// order, as FLAC keeps it; Vorbis and Opus get their own (vorbisChannelOrder()).
//
// Why the libraries directly and not libsndfile's one API over them: libsndfile cannot bound
// how long Vorbis audio waits in memory for its Ogg page (measured: 1.44 s of audio between two
// writes at 48 kHz stereo), and it sets lossy codecs through a 0..1 compression level only, so
// a bit rate such as 64 kbit/s cannot be asked for. Here FLAC frames and Ogg pages are handed
// on once they hold flushMs of audio (lame's frames come about 0.2 s late, for its look-ahead
// and bit reservoir), and the file writes each at once: a killed process leaves a file that
// decodes to its last page or frame, losing no more than a WAV recording would (0.25 s).
//
// Made by the session when a compressed recording starts, before its file is opened (the
// headers wait in the file's stage until then); used from the input's writer thread while it
// runs and finished on the session's thread once the input has stopped: never two threads at
// once. An encode costs far less than a period even at 96 kHz with 8 channels (see the
// benchmark), so it runs in the writer's call and needs no thread of its own.
class AudioFileEncoder : public AudioFilter
{
public:
    ~AudioFileEncoder() override;

    // An encoder for `settings` (a compressed codec), its headers written into `next`; null
    // when the codec's library refuses the format or the settings, or the first write fails.
    static std::unique_ptr<AudioFileEncoder> create(const EncoderSettings &settings,
                                                    AudioSink *next);

    // The bit rate the settings give a lossy codec: the client's in the constant and average
    // modes, the quality's nominal one otherwise; 0 for FLAC.
    static int bitRateFor(const EncoderSettings &settings, int channels);

    // The sample rate the file holds for `settings`: the input's, but for MP3 lame's own
    // choice.
    static int fileSampleRate(const EncoderSettings &settings);

    // Bytes of any length; a frame split between calls is kept until it is whole.
    bool write(const char *data, qint64 len) override;

protected:
    // The longest stretch of audio a FLAC frame or an Ogg page holds before it is written: a
    // killed recording loses at most this, plus what the device had not delivered yet.
    static constexpr int flushMs = 150;

    AudioFileEncoder(const QAudioFormat &input, AudioSink *next);
    // Writes the codec's headers; false when the library refuses the settings.
    virtual bool start(const EncoderSettings &settings) = 0;
    // `frames` whole frames, each sample as a float in [-1, 1] (floatInput) or as an integer of
    // intBits bits.
    virtual bool encodeFrames(const float *samples, const qint32 *integers, int frames) = 0;

    // Vorbis's channel order, which Opus's surround family shares: entry v is the input channel
    // that becomes the codec's channel v; null where it is WAV's own.
    static const int *vorbisChannelOrder(int channels);

    QAudioFormat input;
    int channels;
    bool floatInput = true;
    int intBits = 16;
    bool failed = false;

private:
    QByteArray carry;
    QVector<float> floats;
    QVector<qint32> integers;
};

#endif // AUDIOFILEENCODER_H
