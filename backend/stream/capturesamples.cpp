// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "capturesamples.h"

#include <cmath>
#include <cstring>

namespace {

// Converts samples between bytes and numbers so that they can be generated or scaled. loadBits()
// and storeBits() handle byte order, the integer and float helpers handle sign and zero level, and
// encode() and applyGain() do the arithmetic on top. Integers travel as qint64, which leaves room
// for the unsigned shift and for clamping even at 32 bits.
quint32 loadBits(const char *in, int bytes, bool bigEndian)
{
    quint32 bits = 0;
    for (int i = 0; i < bytes; ++i) {
        const int shift = 8 * (bigEndian ? bytes - 1 - i : i);
        bits |= quint32(quint8(in[i])) << shift;
    }
    return bits;
}

void storeBits(quint32 bits, char *out, int bytes, bool bigEndian)
{
    for (int i = 0; i < bytes; ++i) {
        const int shift = 8 * (bigEndian ? bytes - 1 - i : i);
        out[i] = char((bits >> shift) & 0xff);
    }
}

// Integer samples as signed values, unsigned ones shifted so that their zero level is 0.
qint64 loadInteger(const char *in, const QAudioFormat &format)
{
    const int bits = format.sampleSize();
    const quint32 raw = loadBits(in, bits / 8, format.byteOrder() == QAudioFormat::BigEndian);
    const qint64 half = qint64(1) << (bits - 1);
    if (format.sampleType() == QAudioFormat::UnSignedInt)
        return qint64(raw) - half;
    const qint64 value = qint64(raw);
    // Restores the sign: a 16-bit raw 65535 is at least half (32768), so it becomes 65535 - 65536
    // = -1.
    return value >= half ? value - 2 * half : value;
}

void storeInteger(qint64 value, char *out, const QAudioFormat &format)
{
    const int bits = format.sampleSize();
    const qint64 half = qint64(1) << (bits - 1);
    // Clamped while still signed, to -32768..32767 for 16 bits; the unsigned shift then maps the
    // range to 0..65535.
    value = qBound(-half, value, half - 1);
    if (format.sampleType() == QAudioFormat::UnSignedInt)
        value += half;
    storeBits(quint32(quint64(value)), out, bits / 8,
              format.byteOrder() == QAudioFormat::BigEndian);
}

float loadFloat(const char *in, const QAudioFormat &format)
{
    const quint32 bits = loadBits(in, 4, format.byteOrder() == QAudioFormat::BigEndian);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void storeFloat(float value, char *out, const QAudioFormat &format)
{
    quint32 bits;
    std::memcpy(&bits, &value, sizeof bits);
    storeBits(bits, out, 4, format.byteOrder() == QAudioFormat::BigEndian);
}

} // namespace

namespace CaptureSamples {

int sampleBytes(const QAudioFormat &format)
{
    return qMax(1, format.sampleSize() / 8);
}

void encode(double value, const QAudioFormat &format, char *out)
{
    if (format.sampleType() == QAudioFormat::Float) {
        storeFloat(float(value), out, format);
        return;
    }
    // Scaling by the positive maximum keeps both ends symmetric: in 16 bits 1.0 gives 32767 and
    // -1.0 gives -32767.
    const qint64 full = (qint64(1) << (format.sampleSize() - 1)) - 1;
    storeInteger(std::llround(value * double(full)), out, format);
}

void applyGain(char *data, qint64 length, const QAudioFormat &format, double gain)
{
    // Written as a negation so that a NaN gain also returns here and leaves the data untouched.
    if (!(gain < 1.0))
        return;
    gain = qMax(0.0, gain);
    const int size = sampleBytes(format);
    // Sizes that are not whole bytes, such as 12 bits, or exceed the 32 bits loadBits() can hold
    // are left unscaled.
    if (size * 8 != format.sampleSize() || size > 4)
        return;
    for (qint64 at = 0; at + size <= length; at += size) {
        char *sample = data + at;
        if (format.sampleType() == QAudioFormat::Float) {
            // Zero is stored outright because multiplying an infinite or NaN sample by 0 would
            // give NaN, not silence.
            storeFloat(gain <= 0 ? 0.0f : float(loadFloat(sample, format) * gain), sample, format);
        } else {
            storeInteger(std::llround(double(loadInteger(sample, format)) * gain), sample, format);
        }
    }
}

} // namespace CaptureSamples
