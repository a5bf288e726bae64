// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "levelmeter.h"
#include "testsupport.h"

#include <QAudioBuffer>
#include <QAudioProbe>
#include <QAudioRecorder>
#include <QSignalSpy>
#include <QtEndian>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <limits>

// The arithmetic of the shared level meter: the peak, RMS and clipping per channel for every
// sample form the framework can deliver, holding and resetting between looks, and the decibel
// scale of the bars; then the peaks of a known virtual signal as the probe hands it over.
class tst_LevelMeter : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with the one of the same name ending in _data and runs it once per row
    // that one builds, so the two names must stay in step, and so must the column names and types
    // with the QFETCH lines.
    void peaks_data();
    void peaks();
    void everyFormat_data();
    void everyFormat();
    void holdsUntilTaken();
    void cells_data();
    void cells();
    void bars();
    void totals_data();
    void totals();
    void peakHold();
    void decibelText();
    void probedRamp();
};

namespace {

// The codec and rate are the same for all callers, so the rows differ only in channels, width,
// sample type and byte order. Little-endian is the default because s16() writes its samples that
// way.
QAudioFormat format(int channels, int bits, QAudioFormat::SampleType type,
                    QAudioFormat::Endian order = QAudioFormat::LittleEndian)
{
    QAudioFormat f;
    f.setCodec(QStringLiteral("audio/pcm"));
    f.setSampleRate(48000);
    f.setChannelCount(channels);
    f.setSampleSize(bits);
    f.setSampleType(type);
    f.setByteOrder(order);
    return f;
}

// The bytes come out little-endian whatever the host, so they match the default order of format().
// A big-endian row has to spell out its own bytes instead.
QByteArray s16(std::initializer_list<qint16> samples)
{
    QByteArray bytes;
    for (const qint16 s : samples) {
        char le[2];
        qToLittleEndian(s, le);
        bytes.append(le, 2);
    }
    return bytes;
}

// The float's bytes are copied as the host holds them, so on a little-endian host they match the
// default order of format().
QByteArray f32(std::initializer_list<float> samples)
{
    QByteArray bytes;
    for (const float s : samples) {
        char raw[4];
        std::memcpy(raw, &s, 4);
        bytes.append(raw, 4);
    }
    return bytes;
}

using Levels = QVector<qreal>;
using Flags = QVector<bool>;

// Samples given as their distance from the zero level in steps (integers) or as values
// (floats), stored in the format's own bytes.
QByteArray encode(const QAudioFormat &format, const QVector<double> &samples)
{
    const int bytes = format.sampleSize() / 8;
    const bool big = format.byteOrder() == QAudioFormat::BigEndian;
    QByteArray out;
    for (const double sample : samples) {
        // The sample's bit pattern is gathered in the low bytes of one 64-bit integer, so that a
        // single loop at the end can write any width in either order.
        quint64 raw = 0;
        if (format.sampleType() == QAudioFormat::Float && bytes == 4) {
            const float f = float(sample);
            quint32 bits;
            std::memcpy(&bits, &f, 4);
            raw = bits;
        } else if (format.sampleType() == QAudioFormat::Float) {
            std::memcpy(&raw, &sample, 8);
        } else {
            // Half the range is the zero level of unsigned samples: 128 for 8 bits, 2^63 for 64
            // bits, where the shift by 63 still fits the type.
            const quint64 half = quint64(1) << (8 * bytes - 1);
            // The distances used fit a double exactly; unsigned ones are offset by half.
            raw = quint64(qint64(sample));
            // Negative distances wrap modulo 2^64 and the addition wraps them back: for 8 bits,
            // -128 + 128 gives 0x00 and 127 + 128 gives 0xff.
            if (format.sampleType() == QAudioFormat::UnSignedInt)
                raw += half;
        }
        // Little-endian takes the lowest byte first, big-endian the highest. For 24 bits, -4194304
        // (0xc00000) becomes 00 00 c0 or c0 00 00; the sign bytes above the sample's width are
        // never written.
        for (int i = 0; i < bytes; ++i)
            out.append(char(raw >> (8 * (big ? bytes - 1 - i : i))));
    }
    return out;
}

} // namespace

// The expected levels are fractions of full scale, one per channel. Full scale is the distance
// from the zero level to the negative end, so for integers only the most negative value gives
// exactly 1.0.
void tst_LevelMeter::peaks_data()
{
    QTest::addColumn<QAudioFormat>("format");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Levels>("expected");

    const auto s = QAudioFormat::SignedInt;
    const auto u = QAudioFormat::UnSignedInt;
    const auto f = QAudioFormat::Float;

    QTest::newRow("s16 silence") << format(2, 16, s) << s16({ 0, 0, 0, 0 }) << Levels { 0, 0 };
    // The magnitude 32768 does not fit a qint16, so negating the sample in its own type would not
    // give 1.0.
    QTest::newRow("s16 most negative")
        << format(1, 16, s) << s16({ 100, -32768 }) << Levels { 1.0 };
    QTest::newRow("s16 largest positive")
        << format(1, 16, s) << s16({ 32767, -5 }) << Levels { 32767 / 32768.0 };
    // The samples interleave as left, right, left, right: the left peak is 16384 / 32768 = 0.5 and
    // the right one 24576 / 32768 = 0.75, from different frames and opposite signs.
    QTest::newRow("s16 channels apart")
        << format(2, 16, s) << s16({ 16384, 8192, -4096, -24576 }) << Levels { 0.5, 0.75 };
    // 0x4000 is 16384, half of full scale; read in the wrong order it would be 0x0040, only 64.
    QTest::newRow("s16 big-endian")
        << format(1, 16, s, QAudioFormat::BigEndian) << QByteArray("\x40\x00", 2) << Levels { 0.5 };
    QTest::newRow("u8 centre is silence")
        << format(1, 8, u) << QByteArray("\x80\x80", 2) << Levels { 0 };
    // 0x00 lies 128 steps below the centre 0x80 and 0xff only 127 above it, hence the uneven pair.
    QTest::newRow("u8 extremes") << format(2, 8, u) << QByteArray("\x00\xff", 2)
                                 << Levels { 1.0, 127 / 128.0 };
    QTest::newRow("s8") << format(1, 8, s) << QByteArray("\xc0\x10", 2) << Levels { 0.5 };
    // 0xc00000 is -4194304 of 8388608. Without extending the sign from bit 23 it would count as
    // 12582912 and come out above full scale.
    QTest::newRow("s24 little-endian")
        << format(1, 24, s) << QByteArray("\x00\x00\xc0", 3) << Levels { 0.5 };
    QTest::newRow("s32") << format(1, 32, s) << QByteArray("\x00\x00\x00\x40", 4) << Levels { 0.5 };
    // 0xa000 is 40960; less the centre of 32768 that leaves 8192, a quarter of full scale.
    QTest::newRow("u16 big-endian") << format(1, 16, u, QAudioFormat::BigEndian)
                                    << QByteArray("\xa0\x00", 2) << Levels { 0.25 };
    QTest::newRow("float") << format(1, 32, f) << f32({ 0.25f, -0.5f }) << Levels { 0.5 };
    QTest::newRow("float over full scale clips")
        << format(2, 32, f) << f32({ 1.5f, -0.125f }) << Levels { 1.0, 0.125 };
    QTest::newRow("float NaN is silence")
        << format(1, 32, f) << f32({ std::numeric_limits<float>::quiet_NaN() }) << Levels { 0 };
    // Six bytes hold one whole frame of four and a lone left sample. Were that one counted, the
    // left peak would be 1.0.
    QTest::newRow("partial frame ignored")
        << format(2, 16, s) << s16({ 0, 0, -32768 }) << Levels { 0, 0 };
    // A readable format gives one zero per channel even without data, whereas the formats of the
    // next two rows, which cannot be measured, give an empty list.
    QTest::newRow("empty block") << format(2, 16, s) << QByteArray() << Levels { 0, 0 };
    QTest::newRow("unknown sample type")
        << format(1, 16, QAudioFormat::Unknown) << s16({ 100 }) << Levels {};
    QTest::newRow("sample size not in bytes") << format(1, 12, s) << s16({ 100 }) << Levels {};
}

void tst_LevelMeter::peaks()
{
    QFETCH(QAudioFormat, format);
    QFETCH(QByteArray, bytes);
    QFETCH(Levels, expected);

    QCOMPARE(LevelMeter::peaks(bytes.constData(), bytes.size(), format), expected);
}

void tst_LevelMeter::everyFormat_data()
{
    QTest::addColumn<QAudioFormat>("format");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Levels>("peaks");
    QTest::addColumn<Levels>("rms");
    QTest::addColumn<Flags>("clipped");
    QTest::addColumn<qint64>("clippedSamples");

    // Two channels, four frames: the left one reaches both ends of the range (two clipped
    // samples), the right one stops a step short of the negative end (its peak, no clip).
    const auto add = [](const char *name, const QAudioFormat &format, const QVector<double> &left,
                        const QVector<double> &right, double fullScale, double rightPeak) {
        // The expected RMS is worked out here from the sample values, independently of the byte
        // decoding under test. Values beyond full scale count as 1 and NaN as 0, but a NaN frame
        // still counts in the divisor: the left float channel gives sqrt((1 + 0 + 0.25 + 1) / 4) =
        // 0.75.
        QVector<double> samples;
        double leftSquares = 0;
        double rightSquares = 0;
        for (int i = 0; i < left.size(); ++i) {
            samples << left[i] << right[i];
            const double l = std::isnan(left[i]) ? 0 : qMin(std::fabs(left[i]) / fullScale, 1.0);
            const double r = std::isnan(right[i]) ? 0 : qMin(std::fabs(right[i]) / fullScale, 1.0);
            leftSquares += l * l;
            rightSquares += r * r;
        }
        QTest::newRow(name) << format << encode(format, samples) << Levels { 1.0, rightPeak }
                            << Levels { std::sqrt(leftSquares / left.size()),
                                        std::sqrt(rightSquares / right.size()) }
                            << Flags { true, false } << qint64(2);
    };

    const QAudioFormat::Endian orders[] = { QAudioFormat::LittleEndian, QAudioFormat::BigEndian };
    for (const auto type : { QAudioFormat::SignedInt, QAudioFormat::UnSignedInt }) {
        for (int bits = 8; bits <= 64; bits += 8) {
            for (const auto order : orders) {
                // A single byte has no order, so a big-endian row would only repeat the
                // little-endian one.
                if (bits == 8 && order == QAudioFormat::BigEndian)
                    continue;
                // The distance from zero to the negative end, 2^(bits - 1), is exact as a double
                // at any of these widths.
                const double half = std::ldexp(1.0, bits - 1);
                // The largest value is half - 1 steps; above 53 bits that is no double, so
                // there the lowest value stands in for it, and the right channel's peak is a
                // step of 2^-20 short of full scale.
                const double highest = bits > 53 ? -half : half - 1;
                // Multiplied by half again, both forms give a whole number a double holds exactly:
                // 127 for 8 bits, 2^63 - 2^43 for 64 bits. The expected peak can therefore be
                // compared without a tolerance.
                const double rightPeak = bits > 53 ? 1 - std::ldexp(1.0, -20) : (half - 1) / half;
                const QByteArray name = QByteArray(type == QAudioFormat::SignedInt ? "s" : "u")
                    + QByteArray::number(bits)
                    + (bits == 8                              ? ""
                           : order == QAudioFormat::BigEndian ? " BE"
                                                              : " LE");
                // For 8 bits the left channel is -128, 0, 64, 127 and the right one 32, -16, -127,
                // 1. The near-miss must be negative, since the same distance on the positive side
                // is the top of the range and counts as clipped.
                add(name.constData(), format(2, bits, type, order), { -half, 0, half / 2, highest },
                    { half / 4, -half / 8, -rightPeak * half, 1 }, half, rightPeak);
            }
        }
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const int bits : { 32, 64 }) {
        for (const auto order : orders) {
            const QByteArray name = 'f' + QByteArray::number(bits)
                + (order == QAudioFormat::BigEndian ? " BE" : " LE");
            // Both -1.0 and 2.0 count as clipped, while the NaN must leave the right channel's
            // peak and clip flag alone.
            add(name.constData(), format(2, bits, QAudioFormat::Float, order),
                { -1.0, 0, 0.5, 2.0 }, { 0.25, -0.125, -0.75, nan }, 1.0, 0.75);
        }
    }
}

void tst_LevelMeter::everyFormat()
{
    QFETCH(QAudioFormat, format);
    QFETCH(QByteArray, bytes);
    QFETCH(Levels, peaks);
    QFETCH(Levels, rms);
    QFETCH(Flags, clipped);
    QFETCH(qint64, clippedSamples);

    QCOMPARE(LevelMeter::peaks(bytes.constData(), bytes.size(), format), peaks);

    // In two blocks: a look covers every block since the previous one.
    LevelMeter meter;
    // The rows hold four frames, so half the bytes is always two whole frames. The left channel
    // clips once in either block, and the right one peaks in the second.
    const int half = bytes.size() / 2;
    meter.add(bytes.constData(), half, format);
    meter.add(bytes.constData() + half, bytes.size() - half, format);
    const LevelMeter::Look look = meter.take();
    QCOMPARE(look.peaks, peaks);
    QCOMPARE(look.holds, peaks);
    QCOMPARE(look.clipped, clipped);
    QCOMPARE(look.rms.size(), rms.size());
    // The peaks must match exactly, but the RMS comes from a sum and a root that may round
    // differently from the expected value, so it gets a small tolerance.
    for (int c = 0; c < rms.size(); ++c)
        QVERIFY2(std::fabs(look.rms[c] - rms[c]) < 1e-12, qPrintable(QString::number(look.rms[c])));
    // Taking a look clears the levels per channel but not the running count, which still has both
    // clipped samples.
    QCOMPARE(meter.clipped(), clippedSamples);
    QCOMPARE(meter.totals().peak, 1.0);

    // With no block in between, the meter still knows its two channels and reports zeros for them,
    // not empty lists.
    const LevelMeter::Look after = meter.take();
    QCOMPARE(after.peaks, (Levels { 0, 0 }));
    QCOMPARE(after.rms, (Levels { 0, 0 }));
    QCOMPARE(after.clipped, (Flags { false, false }));
}

void tst_LevelMeter::holdsUntilTaken()
{
    LevelMeter meter;
    // Before the first block there is no format and so no channel count, hence an empty list.
    QVERIFY(meter.takePeaks().isEmpty());

    const QAudioFormat stereo = format(2, 16, QAudioFormat::SignedInt);
    const QByteArray loudLeft = s16({ 16384, 0 });
    const QByteArray loudRight = s16({ 0, -8192 });
    // Either block is silent in one channel, so the result 0.5 and 0.25 is right only if the peaks
    // are kept per channel across blocks.
    meter.add(loudLeft.constData(), loudLeft.size(), stereo);
    meter.add(loudRight.constData(), loudRight.size(), stereo);
    QCOMPARE(meter.takePeaks(), (Levels { 0.5, 0.25 }));
    QCOMPARE(meter.takePeaks(), (Levels { 0, 0 }));

    // A new format starts the count afresh rather than mixing channels.
    const QAudioFormat mono = format(1, 16, QAudioFormat::SignedInt);
    const QByteArray quiet = s16({ 4096 });
    // The stereo peak of 0.5 is never taken; the mono block discards it, leaving one channel at
    // 4096 / 32768 = 0.125.
    meter.add(loudLeft.constData(), loudLeft.size(), stereo);
    meter.add(quiet.constData(), quiet.size(), mono);
    QCOMPARE(meter.takePeaks(), (Levels { 0.125 }));
}

// The bar spans -60 dB to 0 dB. At a level of 0.1, 40 of the 60 dB are filled, so 12 cells give 8;
// at 0.5 the share is about 8.997 of 10 cells, which must show as 9 and not be cut to 8. Anything
// above silence gets at least one cell if there is room.
void tst_LevelMeter::cells_data()
{
    QTest::addColumn<qreal>("level");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("expected");

    QTest::newRow("full scale") << 1.0 << 10 << 10;
    QTest::newRow("above full scale") << 2.0 << 10 << 10;
    QTest::newRow("silence") << 0.0 << 10 << 0;
    QTest::newRow("negative") << -0.5 << 10 << 0;
    QTest::newRow("half (-6 dB)") << 0.5 << 10 << 9;
    QTest::newRow("tenth (-20 dB)") << 0.1 << 12 << 8;
    QTest::newRow("floor (-60 dB) still shows") << 0.001 << 10 << 1;
    QTest::newRow("below the floor still shows") << 1e-9 << 10 << 1;
    QTest::newRow("no room") << 1.0 << 0 << 0;
}

void tst_LevelMeter::cells()
{
    QFETCH(qreal, level);
    QFETCH(int, width);
    QFETCH(int, expected);

    QCOMPARE(LevelMeter::cells(level, width), expected);
}

// One bracketed bar per channel, joined by single spaces; no channels give an empty string,
// without stray brackets.
void tst_LevelMeter::bars()
{
    QCOMPARE(LevelMeter::bars({ 1.0, 0.0, 0.1 }, 3), QStringLiteral("[###] [---] [##-]"));
    QCOMPARE(LevelMeter::bars({}, 3), QString());
}

// Unlike the looks, the totals are single figures over all channels together: the stereo row's RMS
// divides by its four samples, not by its two frames.
void tst_LevelMeter::totals_data()
{
    QTest::addColumn<QAudioFormat>("format");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qreal>("peak");
    QTest::addColumn<qreal>("rms");
    QTest::addColumn<qint64>("clipped");

    const auto s = QAudioFormat::SignedInt;
    const auto u = QAudioFormat::UnSignedInt;
    const auto f = QAudioFormat::Float;
    const qreal s16In = 32767 / 32768.0;
    const qreal s16In2 = 32766 / 32768.0;
    // At the negative end only -32768 clips, at the positive end only 32767. The sum of squares
    // has 32767 twice, once for either sign, and 32766 once.
    QTest::newRow("s16 both ends clip, one step in does not")
        << format(2, 16, s) << s16({ -32768, 32767, -32767, 32766 }) << 1.0
        << std::sqrt((1.0 + 2 * s16In * s16In + s16In2 * s16In2) / 4) << qint64(2);
    const qreal u8In = 127 / 128.0;
    const qreal u8In2 = 126 / 128.0;
    // Around the centre 0x80 these bytes are -128, -127, 126 and 127, so the first and last clip.
    QTest::newRow("u8 ends clip, one step in does not")
        << format(1, 8, u) << QByteArray("\x00\x01\xfe\xff", 4) << 1.0
        << std::sqrt((1.0 + 2 * u8In * u8In + u8In2 * u8In2) / 4) << qint64(2);
    QTest::newRow("s8 ends clip") << format(1, 8, s) << QByteArray("\x80\x7f\x00\x00", 4) << 1.0
                                  << std::sqrt((1.0 + (127 / 128.0) * (127 / 128.0)) / 4)
                                  << qint64(2);
    // The -2.0 enters the RMS as 1, like the level shown for it, so the sum is 1 + 1 + 0.25.
    QTest::newRow("float at and over 1 clips")
        << format(1, 32, f) << f32({ 1.0f, -2.0f, 0.5f, 0.0f }) << 1.0
        << std::sqrt((1.0 + 1.0 + 0.25) / 4) << qint64(2);
    QTest::newRow("half scale, no clip")
        << format(1, 16, s) << s16({ 16384, -16384 }) << 0.5 << 0.5 << qint64(0);
    // No samples must give zeros, not the NaN of a division by zero.
    QTest::newRow("nothing") << format(1, 16, s) << QByteArray() << 0.0 << 0.0 << qint64(0);
}

void tst_LevelMeter::totals()
{
    QFETCH(QAudioFormat, format);
    QFETCH(QByteArray, bytes);
    QFETCH(qreal, peak);
    QFETCH(qreal, rms);
    QFETCH(qint64, clipped);

    LevelMeter meter;
    // In two blocks: the totals run over the whole take.
    const int half = bytes.size() / 2 / format.bytesPerFrame() * format.bytesPerFrame();
    // The split point is rounded down to a whole frame so that no sample is cut in two, since a
    // partial frame at the end of a block is not counted.
    meter.add(bytes.constData(), half, format);
    // Looking between the blocks resets the current peaks; the totals checked below must not lose
    // the first block by it.
    meter.takePeaks();
    meter.add(bytes.constData() + half, bytes.size() - half, format);
    const LevelMeter::Totals totals = meter.totals();
    QCOMPARE(totals.peak, peak);
    QVERIFY2(std::fabs(totals.rms - rms) < 1e-12, qPrintable(QString::number(totals.rms)));
    QCOMPARE(totals.clipped, clipped);
    QCOMPARE(meter.clipped(), clipped);
    // Samples are counted singly and not as frames: the stereo row's 8 bytes are 4 samples.
    QCOMPARE(totals.samples, qint64(bytes.size() / (format.sampleSize() / 8)));
}

void tst_LevelMeter::peakHold()
{
    LevelMeter meter;
    const QAudioFormat mono = format(1, 16, QAudioFormat::SignedInt);
    const QByteArray loud = s16({ 16384 });
    const QByteArray quiet = s16({ 1024 });
    meter.add(loud.constData(), loud.size(), mono);
    QCOMPARE(meter.takePeaks(), (Levels { 0.5 }));
    QCOMPARE(meter.holds(), (Levels { 0.5 }));
    // The mark stays while quieter blocks come, for holdLooks looks, then follows the peaks.
    for (int look = 1; look <= LevelMeter::holdLooks; ++look) {
        // One block and one look per turn, so the turns count looks. The loop uses the meter's own
        // constant and stays right if the hold time is changed.
        meter.add(quiet.constData(), quiet.size(), mono);
        meter.takePeaks();
        QCOMPARE(meter.holds(), (Levels { 0.5 }));
    }
    // This is the look after the last held one, where the mark drops straight to the current peak,
    // 1024 / 32768, instead of sinking in steps.
    meter.add(quiet.constData(), quiet.size(), mono);
    meter.takePeaks();
    QCOMPARE(meter.holds(), (Levels { 1024 / 32768.0 }));
    // A louder peak moves the mark up at once.
    meter.add(loud.constData(), loud.size(), mono);
    meter.takePeaks();
    QCOMPARE(meter.holds(), (Levels { 0.5 }));

    // The mark sits in the cell where a bar of the held level would end: the 10th for 1.0, the 4th
    // of 6 for 0.1. A bar that reaches past the mark hides it, and a channel without an entry in
    // the holds, like the last one here, is drawn without a mark.
    QCOMPARE(LevelMeter::bars({ 0.001 }, 10, { 1.0 }), QStringLiteral("[#--------|]"));
    QCOMPARE(LevelMeter::bars({ 1.0 }, 10, { 0.5 }), QStringLiteral("[##########]"));
    QCOMPARE(LevelMeter::bars({ 0.0, 0.1 }, 6, { 0.1 }), QStringLiteral("[---|--] [####--]"));
}

// The text is 20 * log10(level), so 0.5 is -6.0206 dB, shown with one decimal unless told
// otherwise. Zero has no finite logarithm and gets its own text.
void tst_LevelMeter::decibelText()
{
    QCOMPARE(LevelMeter::decibelText(1.0), QStringLiteral("0.0 dB"));
    QCOMPARE(LevelMeter::decibelText(0.5), QStringLiteral("-6.0 dB"));
    QCOMPARE(LevelMeter::decibelText(0.5, 2), QStringLiteral("-6.02 dB"));
    QCOMPARE(LevelMeter::decibelText(0.0), QStringLiteral("-inf dB"));
}

void tst_LevelMeter::probedRamp()
{
    // A stereo 16-bit ramp: byte i is i mod 256, so the left sample's high byte is 4k+1 and
    // the right one's 4k+3 with the low byte one less. The loudest left sample is 0x8180
    // (-32384), the loudest right one 0x7f7e (+32638).
    TestSupport::ScopedHome home;
    TestSupport::setVirtualDevices('[' + TestSupport::rampDevice() + ']');

    QAudioRecorder recorder;
    QAudioProbe probe;
    // This fails if the recorder's service offers no probing, which would otherwise show only as a
    // timeout further down.
    QVERIFY(probe.setSource(&recorder));
    LevelMeter meter;
    QSignalSpy buffers(&probe, &QAudioProbe::audioBufferProbed);
    QVERIFY(buffers.isValid());
    // The meter is captured by reference and fed as the signal is delivered, so it sees the same
    // buffers as the spy.
    connect(&probe, &QAudioProbe::audioBufferProbed, this,
            [&meter](const QAudioBuffer &buffer) { meter.add(buffer); });

    QAudioEncoderSettings settings;
    settings.setCodec(QStringLiteral("audio/pcm"));
    settings.setChannelCount(2);
    settings.setSampleRate(48000);
    settings.setEncodingMode(QMultimedia::ConstantBitRateEncoding);
    // The encoder settings have no field for the sample size; the constant bit rate implies it:
    // 1536000 / (2 * 48000) = 16 bits.
    settings.setBitRate(2 * 16 * 48000);
    recorder.setEncodingSettings(settings);
    recorder.setOutputLocation(QUrl::fromLocalFile(home.filePath(QStringLiteral("probed.wav"))));
    recorder.record();
    // The wait runs the event loop, without which no buffer would be delivered; it ends at the
    // first one or fails on timeout.
    QTRY_VERIFY(!buffers.isEmpty());
    recorder.stop();

    const QAudioBuffer first = buffers.first().first().value<QAudioBuffer>();
    QCOMPARE(first.format().channelCount(), 2);
    QCOMPARE(first.format().sampleSize(), 16);
    // A frame is 4 bytes, so 64 frames cover all 256 byte values, and with them both loudest
    // samples.
    QVERIFY(first.frameCount() >= 64); // one whole turn of the ramp
    // The meter may have had more buffers than the first, but the ramp only repeats, so the peaks
    // stay the same however many arrived.
    QCOMPARE(meter.takePeaks(), (Levels { 32384 / 32768.0, 32638 / 32768.0 }));
}

// The main function sets up a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(tst_LevelMeter)
#include "tst_levelmeter.moc"
