// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef AUDIOFILTER_H
#define AUDIOFILTER_H

#include <QtGlobal>

// The write chain's one interface. A recording's bytes go from the device the audio input
// writes into through at most one filter (the WAV sample converter or a codec's encoder) to
// the recording file, each stage handing its output to the next as an AudioSink. The stages
// run on the audio input's writer thread while it records and on the session's thread before
// and after, never on two threads at once.
class AudioSink
{
public:
    virtual ~AudioSink() = default;

    // Bytes of any length, in order. False once this stage or one after it failed.
    virtual bool write(const char *data, qint64 len) = 0;
    // Going back, for an encoder that rewrites its header at the end: false, and position()
    // -1, where the sink cannot (a FIFO, a device).
    virtual bool seek(qint64 offset)
    {
        Q_UNUSED(offset)
        return false;
    }
    virtual qint64 position() const { return -1; }
};

// A stage between the device and the file: it changes the bytes and hands them on.
class AudioFilter : public AudioSink
{
public:
    explicit AudioFilter(AudioSink *next)
        : next(next)
    {
    }

    // Hands on what is still held back and, where the sink can seek, the final header. False
    // when any of it failed. Called once, after the last write.
    virtual bool finish() = 0;

protected:
    AudioSink *next;
};

#endif // AUDIOFILTER_H
