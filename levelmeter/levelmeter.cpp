// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "levelmeter.h"

#include <QAudioBuffer>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace {

// One sample of Bytes bytes as an unsigned number in host order. The common widths are one
// load (and a byte swap where the order differs); the rest unroll at compile time.
template<int Bytes, bool Big> inline quint64 readRaw(const uchar *p)
{
    if constexpr (Bytes == 1) {
        return p[0];
    } else if constexpr (Bytes == 2) {
        return Big ? qFromBigEndian<quint16>(p) : qFromLittleEndian<quint16>(p);
    } else if constexpr (Bytes == 4) {
        return Big ? qFromBigEndian<quint32>(p) : qFromLittleEndian<quint32>(p);
    } else if constexpr (Bytes == 8) {
        return Big ? qFromBigEndian<quint64>(p) : qFromLittleEndian<quint64>(p);
    } else {
        // Widths of 3, 5, 6 and 7 bytes: the bytes 12 34 56 (hex) give 0x123456 when Big, with
        // shifts of 16, 8 and 0, and 0x563412 otherwise.
        quint64 value = 0;
        for (int i = 0; i < Bytes; ++i)
            value |= quint64(p[i]) << (Big ? 8 * (Bytes - 1 - i) : 8 * i);
        return value;
    }
}

// Integers are measured as their distance from the format's zero level, in steps: signed
// ones sign-extended, unsigned ones less half their range. Both ends of the range count as
// clipped. Each channel is one pass over the block with its sums in registers; up to 16 bits
// the squares sum exactly in integers. Only a channel whose peak came within a step of an end
// is passed over again to count its clipped samples: in most blocks none does.
template<int Bytes, bool Big, bool Signed> inline qint64 distance(const uchar *p)
{
    constexpr int bits = 8 * Bytes;
    // Signed: 16-bit 0xFFFF moves to the top of 64 bits and the arithmetic shift back copies its
    // sign, giving -1. Unsigned: 8-bit 0 less 128 wraps in quint64 and converts to -128, while 255
    // gives 127.
    const quint64 raw = readRaw<Bytes, Big>(p);
    if constexpr (Signed)
        return qint64(raw << (64 - bits)) >> (64 - bits);
    else
        return qint64(raw - (quint64(1) << (bits - 1)));
}

// Overwrites one entry of sums per channel, in unscaled steps, so the caller provides the room and
// does the scaling. Samples are interleaved, hence the stride of a whole frame.
template<int Bytes, bool Big, bool Signed>
void scanInt(const uchar *data, qint64 frames, int channels, LevelMeter::ChannelSums *sums)
{
    constexpr int bits = 8 * Bytes;
    // Shifting the 64-bit limits down gives the limits of the width: -32768 and 32767 for 16 bits,
    // -128 and 127 for 8.
    constexpr qint64 lowest = std::numeric_limits<qint64>::min() >> (64 - bits);
    constexpr qint64 highest = std::numeric_limits<qint64>::max() >> (64 - bits);
    using Squares = std::conditional_t<(Bytes <= 2), qint64, double>;
    const qint64 stride = qint64(channels) * Bytes;

    for (int c = 0; c < channels; ++c) {
        const uchar *first = data + qint64(c) * Bytes;
        const uchar *p = first;
        quint64 peak = 0;
        // A 16-bit square is at most 2^30, so the qint64 sum holds for any block under 2^33
        // frames; wider samples could overflow it and are summed as doubles.
        Squares squares = 0;
        for (qint64 f = 0; f < frames; ++f, p += stride) {
            const qint64 v = distance<Bytes, Big, Signed>(p);
            // Negating as unsigned gives the lowest 64-bit value its magnitude of 2^63, which
            // qint64 cannot hold.
            const quint64 magnitude = v < 0 ? quint64(0) - quint64(v) : quint64(v);
            peak = magnitude > peak ? magnitude : peak;
            squares += Squares(v) * Squares(v);
        }
        qint64 clipped = 0;
        // The lowest value has magnitude highest + 1, so this catches both ends. A 16-bit peak of
        // -32767 also passes without being an end, so the second pass compares exact values.
        if (peak >= quint64(highest)) {
            p = first;
            for (qint64 f = 0; f < frames; ++f, p += stride) {
                const qint64 v = distance<Bytes, Big, Signed>(p);
                clipped += (v == lowest) | (v == highest);
            }
        }
        sums[c].peak = double(peak);
        sums[c].squares = double(squares);
        sums[c].clipped = clipped;
    }
}

// Floats clip at 1 like a converter would; NaN compares false with everything and would
// stick, so it counts as silence.
template<typename Float, bool Big>
void scanFloat(const uchar *data, qint64 frames, int channels, LevelMeter::ChannelSums *sums)
{
    constexpr int bytes = sizeof(Float);
    const qint64 stride = qint64(channels) * bytes;
    for (int c = 0; c < channels; ++c) {
        const uchar *p = data + qint64(c) * bytes;
        double peak = 0;
        double squares = 0;
        qint64 clipped = 0;
        for (qint64 f = 0; f < frames; ++f, p += stride) {
            const auto raw = readRaw<bytes, Big>(p);
            // readRaw returns 64 bits; narrowing first makes memcpy take the right four bytes for
            // a float whatever the host's byte order.
            std::conditional_t<bytes == 4, quint32, quint64> narrow = raw;
            Float value;
            std::memcpy(&value, &narrow, bytes);
            const double magnitude = std::fabs(double(value));
            const bool atEnd = magnitude >= 1.0;
            // 1.5 and infinity enter the sums as 1.0 and count as clipped, so one wild sample
            // cannot swamp the RMS; NaN fails the self-comparison and enters as 0.
            const double level = atEnd ? 1.0 : (magnitude == magnitude ? magnitude : 0.0);
            clipped += atEnd;
            peak = level > peak ? level : peak;
            squares += level * level;
        }
        sums[c].peak = peak;
        sums[c].squares = squares;
        sums[c].clipped = clipped;
    }
}

template<bool Big, bool Signed> LevelMeter::Scan intScan(int bytes)
{
    switch (bytes) {
    case 1:
        return &scanInt<1, Big, Signed>;
    case 2:
        return &scanInt<2, Big, Signed>;
    case 3:
        return &scanInt<3, Big, Signed>;
    case 4:
        return &scanInt<4, Big, Signed>;
    case 5:
        return &scanInt<5, Big, Signed>;
    case 6:
        return &scanInt<6, Big, Signed>;
    case 7:
        return &scanInt<7, Big, Signed>;
    case 8:
        return &scanInt<8, Big, Signed>;
    default:
        return nullptr;
    }
}

} // namespace

LevelMeter::Scan LevelMeter::scanFor(const QAudioFormat &format, double *scale)
{
    const int size = format.sampleSize();
    // Past this check a frame is at least one byte long, which the callers rely on when they
    // divide by its size. Widths such as 12 or 20 bits are refused.
    if (format.channelCount() <= 0 || size <= 0 || size % 8 != 0 || size > 64)
        return nullptr;
    const bool big = format.byteOrder() == QAudioFormat::BigEndian;
    switch (format.sampleType()) {
    case QAudioFormat::SignedInt:
    case QAudioFormat::UnSignedInt: {
        const bool isSigned = format.sampleType() == QAudioFormat::SignedInt;
        // Full scale is half the range: the most negative value is exactly 1.
        *scale = std::ldexp(1.0, 1 - size);
        if (big)
            return isSigned ? intScan<true, true>(size / 8) : intScan<true, false>(size / 8);
        return isSigned ? intScan<false, true>(size / 8) : intScan<false, false>(size / 8);
    }
    case QAudioFormat::Float:
        *scale = 1.0;
        if (size == 32)
            return big ? &scanFloat<float, true> : &scanFloat<float, false>;
        if (size == 64)
            return big ? &scanFloat<double, true> : &scanFloat<double, false>;
        // The scale is already set here, so callers must go by the null pointer and not by the
        // scale.
        return nullptr;
    case QAudioFormat::Unknown:
        break;
    }
    return nullptr;
}

QVector<qreal> LevelMeter::peaks(const char *data, qint64 bytes, const QAudioFormat &format)
{
    double scale = 0;
    const Scan scan = scanFor(format, &scale);
    if (!scan)
        return {};
    const int channels = format.channelCount();
    const qint64 frames = qMax<qint64>(0, bytes) / (qint64(channels) * (format.sampleSize() / 8));
    QVector<ChannelSums> sums(channels);
    scan(reinterpret_cast<const uchar *>(data), frames, channels, sums.data());
    QVector<qreal> result(channels);
    for (int c = 0; c < channels; ++c)
        result[c] = sums[c].peak * scale;
    return result;
}

// Keeps the loop and factor until the format changes and sizes blockSums for what the loop writes.
// Held levels stay, since fractions of full scale compare across formats.
void LevelMeter::setFormat(const QAudioFormat &format)
{
    scanFormat = format;
    scan = scanFor(format, &scale);
    blockSums.resize(scan ? format.channelCount() : 0);
}

void LevelMeter::add(const char *data, qint64 bytes, const QAudioFormat &format)
{
    if (!(format == scanFormat))
        setFormat(format);
    if (!scan)
        return;
    const int channels = format.channelCount();
    // A new channel count drops the levels not yet taken and the hold marks, since the old entries
    // no longer match the channels; the whole-take totals carry on.
    if (held.size() != channels) {
        held = QVector<qreal>(channels, 0.0);
        heldSquares = QVector<double>(channels, 0.0);
        heldClipped = QVector<bool>(channels, false);
        heldFrames = 0;
        holdLevels = QVector<qreal>(channels, 0.0);
        holdAge = QVector<int>(channels, 0);
    }
    const qint64 frames = qMax<qint64>(0, bytes) / (qint64(channels) * (format.sampleSize() / 8));
    scan(reinterpret_cast<const uchar *>(data), frames, channels, blockSums.data());

    // Squares are in steps squared, so they need the factor twice: for 16-bit samples, 16384
    // squared times 2^-30 is 0.25.
    const double squareScale = scale * scale;
    for (int c = 0; c < channels; ++c) {
        const ChannelSums &sums = blockSums.at(c);
        const qreal level = sums.peak * scale;
        if (level > held[c])
            held[c] = level;
        takePeak = qMax(takePeak, level);
        heldSquares[c] += sums.squares * squareScale;
        squares += sums.squares * squareScale;
        if (sums.clipped > 0)
            heldClipped[c] = true;
        clippedSamples += sums.clipped;
    }
    heldFrames += frames;
    // Counts every channel's samples, unlike heldFrames, because totals() averages over all
    // channels together while take() averages each one alone.
    samples += frames * channels;
}

void LevelMeter::add(const QAudioBuffer &buffer)
{
    add(static_cast<const char *>(buffer.constData()), buffer.byteCount(), buffer.format());
}

LevelMeter::Look LevelMeter::take()
{
    Look look;
    look.peaks = held;
    look.clipped = heldClipped;
    look.rms = QVector<qreal>(held.size(), 0.0);
    for (int c = 0; c < held.size(); ++c) {
        if (heldFrames > 0)
            look.rms[c] = std::sqrt(heldSquares[c] / double(heldFrames));
        // The age grows only while the peak is below the mark. A mark set at age 0 survives 15
        // lower looks and on the 16th, at age 16, drops to that look's peak.
        if (held[c] >= holdLevels[c] || ++holdAge[c] > holdLooks) {
            holdLevels[c] = held[c];
            holdAge[c] = 0;
        }
    }
    look.holds = holdLevels;
    // Filling rather than clearing keeps the channel count, which add() compares; emptied lists
    // would make it reset the hold marks.
    held.fill(0.0);
    heldSquares.fill(0.0);
    heldClipped.fill(false);
    heldFrames = 0;
    return look;
}

LevelMeter::Totals LevelMeter::totals() const
{
    Totals totals;
    totals.peak = takePeak;
    totals.samples = samples;
    totals.clipped = clippedSamples;
    totals.rms = samples > 0 ? std::sqrt(squares / double(samples)) : 0.0;
    return totals;
}

qreal LevelMeter::decibels(qreal level)
{
    if (level <= 0.0)
        return -std::numeric_limits<qreal>::infinity();
    // An amplitude ratio, hence 20 and not 10: 0.5 gives about -6.02 dB and 0.1 gives -20 dB.
    return 20.0 * std::log10(level);
}

int LevelMeter::cells(qreal level, int width, qreal floorDb)
{
    // Written as a negated comparison so that NaN also fills nothing.
    if (width <= 0 || !(level > 0.0))
        return 0;
    const qreal db = decibels(qMin(level, qreal(1.0)));
    // Needs a negative floorDb. With width 10 and a floor of -60, level 0.1 is -20 dB and 10 * 40
    // / 60 = 6.67 rounds to 7 cells; a level under the floor comes out at or below 0 and is raised
    // to 1.
    const int filled = int(std::lround(width * (db - floorDb) / -floorDb));
    return qBound(1, filled, width);
}

QString LevelMeter::bars(const QVector<qreal> &levels, int width, const QVector<qreal> &holds)
{
    QString text;
    for (int c = 0; c < levels.size(); ++c) {
        const int filled = cells(levels[c], width);
        QString bar = QString(filled, QLatin1Char('#')) + QString(width - filled, QLatin1Char('-'));
        const int hold = c < holds.size() ? cells(holds[c], width) : 0;
        // cells() never returns more than a positive width, so hold - 1 stays inside the bar.
        if (hold > filled)
            bar[hold - 1] = QLatin1Char('|');
        if (!text.isEmpty())
            text += QLatin1Char(' ');
        text += QLatin1Char('[') + bar + QLatin1Char(']');
    }
    return text;
}

QString LevelMeter::decibelText(qreal level, int decimals)
{
    if (!(level > 0.0))
        return QStringLiteral("-inf dB");
    return QString::number(decibels(level), 'f', decimals) + QStringLiteral(" dB");
}
