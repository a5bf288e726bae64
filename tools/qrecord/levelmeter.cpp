// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "levelmeter.h"

#include <QAudioBuffer>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// One sample of up to 64 bits as an unsigned number in host order.
quint64 readBits(const uchar *p, int bytes, QAudioFormat::Endian order)
{
    quint64 value = 0;
    for (int i = 0; i < bytes; ++i) {
        // Byte 0 is the lowest in little endian and the highest in big endian: the bytes 0x34 0x12
        // in little endian give 0x1234.
        const int shift = order == QAudioFormat::LittleEndian ? 8 * i : 8 * (bytes - 1 - i);
        value |= quint64(p[i]) << shift;
    }
    return value;
}

// The sample's distance from silence as a fraction of full scale. Integers are measured
// against half their range, so the most negative signed value is exactly 1 and the largest
// positive one just below; floats clip at 1 like a converter would.
// `clipped`, when given, tells whether the sample sits at an end of the format's range: the
// smallest or the largest integer, or a float of magnitude 1 or more.
qreal sampleLevel(const uchar *p, const QAudioFormat &format, bool *clipped = nullptr)
{
    const int bytes = format.sampleSize() / 8;
    const quint64 raw = readBits(p, bytes, format.byteOrder());
    const int bits = format.sampleSize();
    const qreal half = std::ldexp(1.0, bits - 1);
    // Shifting a 64-bit number by 64 is undefined, hence the separate case.
    const quint64 all = bits == 64 ? ~quint64(0) : (quint64(1) << bits) - 1;
    bool atEnd = false;
    qreal level = 0.0;

    switch (format.sampleType()) {
    case QAudioFormat::SignedInt: {
        const quint64 signBit = quint64(1) << (bits - 1);
        // Flipping the sign bit and subtracting it extends the sign from any narrower width: for
        // 16 bits, 0xFFFF becomes 0x7FFF, and minus 0x8000 that is -1. At 64 bits the subtraction
        // could overflow, and the cast alone is enough.
        const qint64 value = bits == 64 ? qint64(raw) : qint64(raw ^ signBit) - qint64(signBit);
        // The two ends: the sign bit alone (most negative), every other bit (most positive).
        atEnd = raw == signBit || raw == (all ^ signBit);
        level = std::fabs(qreal(value)) / half;
        break;
    }
    case QAudioFormat::UnSignedInt:
        atEnd = raw == 0 || raw == all;
        // Silence is the middle of the range: for 8 bits, 128 gives 0, 0 gives 1 and 255 gives
        // 127/128.
        level = std::fabs(qreal(raw) - half) / half;
        break;
    case QAudioFormat::Float: {
        qreal value = 0;
        if (bytes == 4) {
            const quint32 bits32 = quint32(raw);
            float f;
            // Copying the bytes reads the bit pattern as a float without breaking the aliasing
            // rules.
            std::memcpy(&f, &bits32, sizeof f);
            value = f;
        } else {
            double d;
            std::memcpy(&d, &raw, sizeof d);
            value = d;
        }
        // NaN compares false with everything and would stick; it counts as silence.
        atEnd = std::fabs(value) >= 1.0;
        level = std::isnan(value) ? 0.0 : qMin(std::fabs(value), qreal(1.0));
        break;
    }
    case QAudioFormat::Unknown:
        break;
    }
    if (clipped)
        *clipped = atEnd;
    return level;
}

// Holds the preconditions of sampleLevel() and the frame loops: at least one channel and whole
// bytes up to 64 bits. Floats must be 4 or 8 bytes, since sampleLevel() takes any other size than
// 4 for a double. 24-bit integers pass and are read as three packed bytes.
bool readable(const QAudioFormat &format)
{
    const int size = format.sampleSize();
    if (format.channelCount() <= 0 || size <= 0 || size % 8 != 0 || size > 64)
        return false;
    if (format.sampleType() == QAudioFormat::Float)
        return size == 32 || size == 64;
    return format.sampleType() == QAudioFormat::SignedInt
        || format.sampleType() == QAudioFormat::UnSignedInt;
}

} // namespace

QVector<qreal> LevelMeter::peaks(const char *data, qint64 bytes, const QAudioFormat &format)
{
    if (!readable(format))
        return {};

    const int channels = format.channelCount();
    const int sampleBytes = format.sampleSize() / 8;
    const qint64 frameBytes = qint64(channels) * sampleBytes;
    QVector<qreal> result(channels, 0.0);
    const auto *p = reinterpret_cast<const uchar *>(data);
    // Here frame is a byte offset, and an incomplete frame at the end is left out.
    for (qint64 frame = 0; frame + frameBytes <= bytes; frame += frameBytes) {
        for (int c = 0; c < channels; ++c) {
            const qreal level = sampleLevel(p + frame + qint64(c) * sampleBytes, format);
            if (level > result[c])
                result[c] = level;
        }
    }
    return result;
}

// Feeds two sets of figures in one pass: the per-channel peaks that takePeaks() clears, and the
// totals of the whole take, which run on.
void LevelMeter::add(const char *data, qint64 bytes, const QAudioFormat &format)
{
    if (!readable(format))
        return;
    const int channels = format.channelCount();
    const int sampleBytes = format.sampleSize() / 8;
    const qint64 frameBytes = qint64(channels) * sampleBytes;
    // The first buffer, or one with another channel count, starts the per-channel state anew. The
    // overall peak loses nothing by this, as each earlier call already merged its held values into
    // it.
    if (held.size() != channels) {
        held = QVector<qreal>(channels, 0.0);
        holdLevels = QVector<qreal>(channels, 0.0);
        holdAge = QVector<int>(channels, 0);
    }
    const auto *p = reinterpret_cast<const uchar *>(data);
    for (qint64 frame = 0; frame + frameBytes <= bytes; frame += frameBytes) {
        for (int c = 0; c < channels; ++c) {
            bool clipped = false;
            const qreal level = sampleLevel(p + frame + qint64(c) * sampleBytes, format, &clipped);
            if (level > held[c])
                held[c] = level;
            squares += level * level;
            if (clipped)
                ++clippedSamples;
        }
        // Counts single samples, not frames: 100 stereo frames add 200.
        samples += channels;
    }
    for (const qreal level : qAsConst(held))
        takePeak = qMax(takePeak, level);
}

void LevelMeter::add(const QAudioBuffer &buffer)
{
    add(static_cast<const char *>(buffer.constData()), buffer.byteCount(), buffer.format());
}

// Returns the peaks since the last call and starts the next period, so two callers would take
// values from each other.
QVector<qreal> LevelMeter::takePeaks()
{
    const QVector<qreal> result = held;
    for (int c = 0; c < result.size(); ++c) {
        // A level at or above the hold replaces it at once and resets its age. A lower one only
        // ages it, until more than holdLooks such calls in a row drop the hold to the current
        // level.
        if (result[c] >= holdLevels[c] || ++holdAge[c] > holdLooks) {
            holdLevels[c] = result[c];
            holdAge[c] = 0;
        }
    }
    held.fill(0.0);
    return result;
}

LevelMeter::Totals LevelMeter::totals() const
{
    Totals totals;
    totals.peak = takePeak;
    totals.samples = samples;
    totals.clipped = clippedSamples;
    // One value over all channels together: levels 0.6 and 0.8 give the root of (0.36 + 0.64) / 2,
    // about 0.71. Without samples the division is skipped.
    totals.rms = samples > 0 ? std::sqrt(squares / double(samples)) : 0.0;
    return totals;
}

qreal LevelMeter::decibels(qreal level)
{
    if (level <= 0.0)
        return -std::numeric_limits<qreal>::infinity();
    return 20.0 * std::log10(level);
}

int LevelMeter::cells(qreal level, int width, qreal floorDb)
{
    // The negated comparison also catches NaN.
    if (width <= 0 || !(level > 0.0))
        return 0;
    const qreal db = decibels(qMin(level, qreal(1.0)));
    // This needs a floorDb below zero, which maps to no cells, while 0 dB maps to the full width.
    // Width 20, floor -60 and level 0.1 (-20 dB) give 20 * 40 / 60, rounded to 13.
    const int filled = int(std::lround(width * (db - floorDb) / -floorDb));
    // A level under the floor comes out negative and is raised to 1, so even faint sound shows a
    // cell.
    return qBound(1, filled, width);
}

QString LevelMeter::bars(const QVector<qreal> &levels, int width, const QVector<qreal> &holds)
{
    QString text;
    for (int c = 0; c < levels.size(); ++c) {
        const int filled = cells(levels[c], width);
        QString bar = QString(filled, QLatin1Char('#')) + QString(width - filled, QLatin1Char('-'));
        const int hold = c < holds.size() ? cells(holds[c], width) : 0;
        // The mark is drawn only beyond the filled part, which also keeps the index from going
        // below zero. With 13 cells filled and a hold of 16, it lands at index 15.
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
