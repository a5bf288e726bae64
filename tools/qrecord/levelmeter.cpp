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
        const int shift = order == QAudioFormat::LittleEndian ? 8 * i : 8 * (bytes - 1 - i);
        value |= quint64(p[i]) << shift;
    }
    return value;
}

// The sample's distance from silence as a fraction of full scale. Integers are measured
// against half their range, so the most negative signed value is exactly 1 and the largest
// positive one just below; floats clip at 1 like a converter would.
qreal sampleLevel(const uchar *p, const QAudioFormat &format)
{
    const int bytes = format.sampleSize() / 8;
    const quint64 raw = readBits(p, bytes, format.byteOrder());
    const int bits = format.sampleSize();
    const qreal half = std::ldexp(1.0, bits - 1);

    switch (format.sampleType()) {
    case QAudioFormat::SignedInt: {
        const quint64 signBit = quint64(1) << (bits - 1);
        const qint64 value = bits == 64 ? qint64(raw) : qint64(raw ^ signBit) - qint64(signBit);
        return std::fabs(qreal(value)) / half;
    }
    case QAudioFormat::UnSignedInt:
        return std::fabs(qreal(raw) - half) / half;
    case QAudioFormat::Float: {
        qreal value = 0;
        if (bytes == 4) {
            const quint32 bits32 = quint32(raw);
            float f;
            std::memcpy(&f, &bits32, sizeof f);
            value = f;
        } else {
            double d;
            std::memcpy(&d, &raw, sizeof d);
            value = d;
        }
        // NaN compares false with everything and would stick; it counts as silence.
        if (!(std::fabs(value) <= 1.0))
            return std::isnan(value) ? 0.0 : 1.0;
        return std::fabs(value);
    }
    case QAudioFormat::Unknown:
        break;
    }
    return 0.0;
}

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
    for (qint64 frame = 0; frame + frameBytes <= bytes; frame += frameBytes) {
        for (int c = 0; c < channels; ++c) {
            const qreal level = sampleLevel(p + frame + qint64(c) * sampleBytes, format);
            if (level > result[c])
                result[c] = level;
        }
    }
    return result;
}

void LevelMeter::add(const char *data, qint64 bytes, const QAudioFormat &format)
{
    const QVector<qreal> block = peaks(data, bytes, format);
    if (block.size() != held.size()) {
        held = block;
        return;
    }
    for (int c = 0; c < block.size(); ++c)
        held[c] = qMax(held[c], block[c]);
}

void LevelMeter::add(const QAudioBuffer &buffer)
{
    add(static_cast<const char *>(buffer.constData()), buffer.byteCount(), buffer.format());
}

QVector<qreal> LevelMeter::takePeaks()
{
    const QVector<qreal> result = held;
    held.fill(0.0);
    return result;
}

qreal LevelMeter::decibels(qreal level)
{
    if (level <= 0.0)
        return -std::numeric_limits<qreal>::infinity();
    return 20.0 * std::log10(level);
}

int LevelMeter::cells(qreal level, int width, qreal floorDb)
{
    if (width <= 0 || !(level > 0.0))
        return 0;
    const qreal db = decibels(qMin(level, qreal(1.0)));
    const int filled = int(std::lround(width * (db - floorDb) / -floorDb));
    return qBound(1, filled, width);
}

QString LevelMeter::bars(const QVector<qreal> &levels, int width)
{
    QString text;
    for (const qreal level : levels) {
        const int filled = cells(level, width);
        if (!text.isEmpty())
            text += QLatin1Char(' ');
        text += QLatin1Char('[') + QString(filled, QLatin1Char('#'))
            + QString(width - filled, QLatin1Char('-')) + QLatin1Char(']');
    }
    return text;
}
