// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef WAVSAMPLECONVERTER_H
#define WAVSAMPLECONVERTER_H

#include "audiofilter.h"

#include <QByteArray>
#include <QtGlobal>

class QAudioFormat;

// Turns samples in a format WAV cannot hold as they stand into WAV's own form: little-endian
// byte order, 8-bit samples unsigned and wider integer samples signed. A WAV header can only
// describe that form, so a device that delivers big-endian, signed 8-bit or wide unsigned
// samples would otherwise get a file whose header lies about its data.
//
// A filter of the write chain, made by the session for a WAV recording whose samples need it;
// configured on the session's thread while no input writes, and used only from the thread the
// input writes on. Input blocks need not end on a sample boundary: a trailing partial sample
// is kept and completed by the next block.
class WavSampleConverter : public AudioFilter
{
public:
    explicit WavSampleConverter(AudioSink *next = nullptr)
        : AudioFilter(next)
    {
    }

    // Prepares for a recording in `format`; inactive when its samples go into a WAV file as they
    // are.
    void reset(const QAudioFormat &format);
    void clear() { reset(0, false, false); }
    bool isActive() const { return active; }

    // Converts `len` bytes; the result is valid until the next call.
    const QByteArray &convert(const char *data, qint64 len);

    // Converts and hands the result on.
    bool write(const char *data, qint64 len) override;
    // A partial sample left at the end was never whole: it is dropped.
    bool finish() override { return true; }

private:
    void reset(int bytesPerSample, bool swapBytes, bool flipSign);

    QByteArray output;
    char pending[8] = {};
    int pendingBytes = 0;
    int sampleBytes = 0;
    bool swap = false;
    bool flip = false;
    bool active = false;
};

#endif // WAVSAMPLECONVERTER_H
