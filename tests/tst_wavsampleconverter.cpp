// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "wavsampleconverter.h"

#include <QAudioFormat>
#include <QtTest>

#include <algorithm>
#include <numeric>

namespace {

// Rate and channel count are fixed because the expected bytes depend only on the sample's size,
// type and byte order. Some inputs below, such as three 16-bit samples, are not even a whole
// number of stereo frames.
QAudioFormat audioFormat(int bits, QAudioFormat::SampleType type, QAudioFormat::Endian order)
{
    QAudioFormat format;
    format.setCodec(QStringLiteral("audio/pcm"));
    format.setSampleRate(48000);
    format.setChannelCount(2);
    format.setSampleSize(bits);
    format.setSampleType(type);
    format.setByteOrder(order);
    return format;
}

constexpr auto Little = QAudioFormat::LittleEndian;
constexpr auto Big = QAudioFormat::BigEndian;

} // namespace

// Checks the conversion of captured samples to the form WAV stores: little-endian, with 8-bit
// integers unsigned and wider ones signed. The converter is set up by reset() and then fed blocks
// by convert(); it keeps an unfinished sample from one block to the next, so the tests also cut
// the input at awkward places.
class tst_WavSampleConverter : public QObject
{
    Q_OBJECT

private slots:
    void convert_data();
    void convert();
    void splitBlocks_data();
    void splitBlocks();
    void resetDropsPartialSample();
};

void tst_WavSampleConverter::convert_data()
{
    QTest::addColumn<QAudioFormat>("format");
    QTest::addColumn<bool>("needed");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");

    const auto hex = [](const char *text) {
        return QByteArray::fromHex(text);
    };
    // Only the order of the bytes changes within each sample: 01 02 becomes 02 01.
    QTest::newRow("16-bit big-endian") << audioFormat(16, QAudioFormat::SignedInt, Big) << true
                                       << hex("0102 a0b0 8000") << hex("0201 b0a0 0080");
    QTest::newRow("24-bit big-endian") << audioFormat(24, QAudioFormat::SignedInt, Big) << true
                                       << hex("010203 aabbcc") << hex("030201 ccbbaa");
    QTest::newRow("32-bit big-endian") << audioFormat(32, QAudioFormat::SignedInt, Big) << true
                                       << hex("01020304 80000001") << hex("04030201 01000080");
    // Signed to unsigned moves the zero point by 128, which is the same as flipping the top bit:
    // 00 becomes 80, 80 becomes 00 and ff (-1) becomes 7f.
    QTest::newRow("signed 8-bit") << audioFormat(8, QAudioFormat::SignedInt, Little) << true
                                  << hex("00 7f 80 ff 01") << hex("80 ff 00 7f 81");
    // A single byte has no order, so the tag must change nothing: the bytes are flipped just as in
    // the row above.
    QTest::newRow("signed 8-bit, big-endian tag")
        << audioFormat(8, QAudioFormat::SignedInt, Big) << true << hex("00 80") << hex("80 00");
    // Wider samples go the other way, unsigned to signed, and the flipped bit sits in the last
    // byte. The bytes 34 12 are 0x1234, which becomes 0x9234, stored as 34 92.
    QTest::newRow("unsigned 16-bit") << audioFormat(16, QAudioFormat::UnSignedInt, Little) << true
                                     << hex("0000 ffff 0080 3412") << hex("0080 ff7f 0000 3492");
    // Both steps at once: 12 34 is reversed to 34 12, then its top byte is flipped to give 34 92.
    QTest::newRow("unsigned 16-bit big-endian") << audioFormat(16, QAudioFormat::UnSignedInt, Big)
                                                << true << hex("8000 1234") << hex("0000 3492");
    QTest::newRow("unsigned 32-bit big-endian")
        << audioFormat(32, QAudioFormat::UnSignedInt, Big) << true << hex("80000000 00000001")
        << hex("00000000 01000080");
    // Floats are reversed but never flipped: 3f800000 is 1.0 and must still be 1.0 afterwards.
    QTest::newRow("float big-endian") << audioFormat(32, QAudioFormat::Float, Big) << true
                                      << hex("3f800000 bf000000") << hex("0000803f 000000bf");
    QTest::newRow("double big-endian") << audioFormat(64, QAudioFormat::Float, Big) << true
                                       << hex("3ff0000000000000") << hex("000000000000f03f");

    // Already in WAV's form: left alone.
    QTest::newRow("16-bit little-endian") << audioFormat(16, QAudioFormat::SignedInt, Little)
                                          << false << QByteArray() << QByteArray();
    QTest::newRow("unsigned 8-bit") << audioFormat(8, QAudioFormat::UnSignedInt, Little) << false
                                    << QByteArray() << QByteArray();
    // The big-endian tag alone must not switch the converter on, since 8-bit samples have nothing
    // to reverse.
    QTest::newRow("unsigned 8-bit, big-endian tag")
        << audioFormat(8, QAudioFormat::UnSignedInt, Big) << false << QByteArray() << QByteArray();
    QTest::newRow("float little-endian")
        << audioFormat(32, QAudioFormat::Float, Little) << false << QByteArray() << QByteArray();
}

void tst_WavSampleConverter::convert()
{
    QFETCH(QAudioFormat, format);
    QFETCH(bool, needed);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);

    WavSampleConverter converter;
    converter.reset(format);
    QCOMPARE(converter.isActive(), needed);
    // The rows that need no conversion carry no bytes; for them the test ends with isActive().
    if (needed)
        QCOMPARE(converter.convert(input.constData(), input.size()).toHex(' '),
                 expected.toHex(' '));
}

void tst_WavSampleConverter::splitBlocks_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<bool>("isUnsigned");
    QTest::addColumn<QList<int>>("blocks");

    // The blocks of each row add up to whole samples, 60 bytes or 28 in the last row, so nothing
    // is left over at the end; the cuts in between are what is tested.
    QTest::newRow("24-bit, byte by byte") << 24 << false << QVector<int>(60, 1).toList();
    // The empty block comes at offset 19, when one byte of a sample is waiting: it must give no
    // output and must not lose that byte.
    QTest::newRow("24-bit, uneven") << 24 << false << QList<int> { 2, 4, 1, 7, 5, 0, 11, 30 };
    // The first 6 bytes give one sample and leave 2 bytes; with the next 6 these make two whole
    // samples.
    QTest::newRow("32-bit, a sample and a half")
        << 32 << false << QList<int> { 6, 6, 6, 6, 6, 6, 6, 6, 12 };
    QTest::newRow("unsigned 16-bit, odd blocks")
        << 16 << true << QList<int> { 1, 3, 5, 7, 9, 11, 13, 11 };
    QTest::newRow("unsigned 32-bit, uneven") << 32 << true << QList<int> { 3, 2, 7, 1, 1, 9, 5 };
}

void tst_WavSampleConverter::splitBlocks()
{
    QFETCH(int, bits);
    QFETCH(bool, isUnsigned);
    QFETCH(QList<int>, blocks);

    const int total = std::accumulate(blocks.cbegin(), blocks.cend(), 0);
    QByteArray input(total, Qt::Uninitialized);
    // Stepping by 7 gives a different value to every one of these at most 60 bytes, so a lost,
    // repeated or misplaced byte shows up in the comparison.
    for (int i = 0; i < total; ++i)
        input[i] = char(i * 7 + 3);

    // Each whole sample reversed, its sign bit flipped when unsigned; a trailing partial sample
    // is held back.
    const int sampleBytes = bits / 8;
    // The expected result is worked out over the whole input at once, with no regard to blocks.
    // For 24 bits the first bytes 03 0a 11 become 11 0a 03.
    QByteArray expected = input.left(total - total % sampleBytes);
    for (int i = 0; i < expected.size(); i += sampleBytes) {
        std::reverse(expected.begin() + i, expected.begin() + i + sampleBytes);
        // After the reversal the most significant byte comes last, and its top bit is the one to
        // flip.
        if (isUnsigned)
            expected[i + sampleBytes - 1] = char(expected[i + sampleBytes - 1] ^ 0x80);
    }

    WavSampleConverter converter;
    // Big-endian in every row, so that a sample cannot be put out before its last byte has
    // arrived.
    converter.reset(
        audioFormat(bits, isUnsigned ? QAudioFormat::UnSignedInt : QAudioFormat::SignedInt, Big));
    QByteArray output;
    int offset = 0;
    for (int block : qAsConst(blocks)) {
        // The result is checked and appended before the next call, so the test does not rely on it
        // lasting any longer.
        const QByteArray &converted = converter.convert(input.constData() + offset, block);
        offset += block;
        // Everything complete so far is out, and nothing else.
        QCOMPARE(output.size() + converted.size(), offset - offset % sampleBytes);
        output += converted;
    }
    QCOMPARE(output.toHex(' '), expected.toHex(' '));
}

void tst_WavSampleConverter::resetDropsPartialSample()
{
    // A new recording must not begin with the unfinished sample of the previous one.
    const QAudioFormat format = audioFormat(16, QAudioFormat::SignedInt, Big);
    WavSampleConverter converter;
    converter.reset(format);
    // 01 02 comes out reversed and 03 is held back. If reset() kept it, the next call would pair
    // it with 0a and return 0a 03 instead of 0b 0a.
    QCOMPARE(converter.convert("\x01\x02\x03", 3), QByteArray::fromHex("0201"));
    converter.reset(format);
    QCOMPARE(converter.convert("\x0a\x0b", 2), QByteArray::fromHex("0b0a"));
    // clear() must leave the converter inactive, although it was just in use for a format that
    // needs conversion.
    converter.clear();
    QVERIFY(!converter.isActive());
}

QTEST_GUILESS_MAIN(tst_WavSampleConverter)

#include "tst_wavsampleconverter.moc"
