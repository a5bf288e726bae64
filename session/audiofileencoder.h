// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef AUDIOFILEENCODER_H
#define AUDIOFILEENCODER_H

#include "audioformats.h"

#include <QAudioEncoderSettings>
#include <QAudioFormat>
#include <QByteArray>
#include <QVector>

#include <memory>

// Turns a recording's captured PCM into one compressed file: FLAC, Ogg Opus, Ogg Vorbis or MP3,
// through each codec's own library (libFLAC, libopusenc, libvorbisenc with libogg, libmp3lame;
// libsoxr brings other rates to Opus's 48 kHz). The encoded bytes go to an Output, the file
// object, which writes them and keeps the write-failure reporting of every recording. The
// captured PCM is in WAV channel order, as FLAC keeps it; Vorbis and Opus get their own order
// (centre second, LFE last), as opusenc and oggenc reorder a WAV file.
//
// Why the libraries directly and not libsndfile's one API over them: libsndfile cannot bound
// how long Vorbis audio waits in memory for its Ogg page (measured: 1.44 s of audio between two
// writes at 48 kHz stereo), and it sets lossy codecs through a 0..1 compression level only, so
// a bit rate such as 64 kbit/s cannot be asked for. Here FLAC frames and Ogg pages are handed
// out once they hold 0.15 s of audio (lame's frames come about 0.2 s late, for its look-ahead
// and bit reservoir), and the output writes each at once: a killed process leaves a file that
// decodes to its last page or frame, losing no more than a WAV recording would (0.25 s).
//
// Made by the file object when a compressed recording starts, used from the input's writer
// thread while it runs, and finished on the session's thread once the input has stopped: never
// two threads at once. An encode costs far less than a period even at 96 kHz with 8 channels
// (see README, Performance), so it runs in the writer's call and needs no thread of its own.
class AudioFileEncoder
{
public:
    class Output
    {
    public:
        virtual bool writeEncoded(const char *data, qint64 len) = 0;
        // False where the output cannot go back (a FIFO): the encoder then leaves its header
        // as it was first written.
        virtual bool seekEncoded(qint64 offset) = 0;
        virtual qint64 encodedPosition() const = 0;

    protected:
        ~Output() = default;
    };

    virtual ~AudioFileEncoder();

    // An encoder for `codec` (not PCM) of audio in `input` with the client's `settings`, its
    // headers written; null when the codec's library refuses the format or the settings, or
    // the first write fails.
    static std::unique_ptr<AudioFileEncoder> create(AudioFormats::Codec codec,
                                                    const QAudioFormat &input,
                                                    const QAudioEncoderSettings &settings,
                                                    Output *output);

    // The input format's best fit for `codec`, asked of the device instead of `format`: Opus
    // takes 48 kHz where the device offers it, MP3 at most two channels.
    static QAudioFormat preferredInput(AudioFormats::Codec codec, QAudioFormat format,
                                       const QList<int> &deviceRates);

    // The bit rate the settings give a lossy codec: the client's in the constant and average
    // modes, the quality's nominal one otherwise; 0 for FLAC.
    static int bitRateFor(AudioFormats::Codec codec, const QAudioEncoderSettings &settings,
                          int channels);

    // Bytes of any length; a frame split between calls is kept until it is whole. False once a
    // write has failed or the codec failed.
    bool encode(const char *data, qint64 len);
    // Encodes what is held back, writes the last frames and, where the output can seek, the
    // final header. False when any of it failed.
    virtual bool finish() = 0;

protected:
    AudioFileEncoder(const QAudioFormat &input, Output *output);
    // `frames` whole frames, each sample as a float in [-1, 1] (floatInput) or as an integer of
    // intBits bits.
    virtual bool encodeFrames(const float *samples, const qint32 *integers, int frames) = 0;

    Output *output;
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
