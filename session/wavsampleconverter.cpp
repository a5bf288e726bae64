// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "wavsampleconverter.h"

#include <QAudioFormat>

#include <algorithm>
#include <cstring>

namespace {

struct Conversion
{
    int bytesPerSample = 0;
    bool swapBytes = false;
    bool flipSign = false;
};

Conversion conversionFor(const QAudioFormat &format)
{
    Conversion c;
    const int bits = format.sampleSize();
    if (bits <= 0 || bits % 8 != 0 || bits > 64)
        return c;
    c.bytesPerSample = bits / 8;
    c.swapBytes = c.bytesPerSample > 1 && format.byteOrder() == QAudioFormat::BigEndian;
    // WAV stores 8-bit samples unsigned and every wider integer sample signed.
    c.flipSign = (format.sampleType() == QAudioFormat::SignedInt && bits == 8)
        || (format.sampleType() == QAudioFormat::UnSignedInt && bits > 8);
    return c;
}

// Converts whole samples from `in` to `out`; the sign bit is the top bit of the value, which
// after the byte swap is in the last (most significant, little-endian) byte.
void convertSamples(const char *in, char *out, qint64 samples, int size, bool swap, bool flip)
{
    for (qint64 i = 0; i < samples; ++i, in += size, out += size) {
        if (swap)
            std::reverse_copy(in, in + size, out);
        else
            std::memcpy(out, in, size_t(size));
        if (flip)
            out[size - 1] = char(out[size - 1] ^ 0x80);
    }
}

} // namespace

void WavSampleConverter::reset(const QAudioFormat &format)
{
    const Conversion c = conversionFor(format);
    reset(c.bytesPerSample, c.swapBytes, c.flipSign);
}

void WavSampleConverter::reset(int bytesPerSample, bool swapBytes, bool flipSign)
{
    sampleBytes = bytesPerSample;
    swap = swapBytes;
    flip = flipSign;
    active = swap || flip;
    pendingBytes = 0;
    if (!active)
        output = QByteArray();
}

const QByteArray &WavSampleConverter::convert(const char *data, qint64 len)
{
    const qint64 total = pendingBytes + len;
    const qint64 whole = total - total % sampleBytes;
    output.resize(int(whole));
    char *out = output.data();

    qint64 used = 0;
    if (pendingBytes > 0 && whole > 0) {
        // Complete the sample the previous block left unfinished.
        const int missing = sampleBytes - pendingBytes;
        std::memcpy(pending + pendingBytes, data, size_t(missing));
        convertSamples(pending, out, 1, sampleBytes, swap, flip);
        out += sampleBytes;
        used = missing;
        pendingBytes = 0;
    }
    const qint64 samples = (len - used) / sampleBytes;
    convertSamples(data + used, out, samples, sampleBytes, swap, flip);
    used += samples * sampleBytes;

    const qint64 rest = len - used;
    std::memcpy(pending + pendingBytes, data + used, size_t(rest));
    pendingBytes += int(rest);
    return output;
}

bool WavSampleConverter::write(const char *data, qint64 len)
{
    const QByteArray &samples = convert(data, len);
    return next->write(samples.constData(), samples.size());
}
