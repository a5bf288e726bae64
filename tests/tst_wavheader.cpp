// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "testsupport.h"
#include "wavheader.h"

#include <QAudioFormat>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>

#include <unistd.h>

using TestSupport::pcmFormat;

namespace {

// The 44 bytes written out by hand, field by field: the fmt chunk body and the two sizes in hex.
QByteArray headerBytes(const char *fmtHex, const char *riffSizeHex = "ffffffff",
                       const char *dataSizeHex = "ffffffff")
{
    // fromHex() skips the spaces between the groups, so the fmt text can be laid out by field. The
    // parts add up to 4 + 4 + 8 + 20 + 4 + 4 = 44 bytes. Both sizes default to the maximum, which
    // is what a header holds between start() and finalise().
    return QByteArray("RIFF") + QByteArray::fromHex(riffSizeHex) + "WAVEfmt "
        + QByteArray::fromHex(fmtHex) + "data" + QByteArray::fromHex(dataSizeHex);
}

// Gives the bytes as they lie in the file, whatever the byte order of the host: 36 becomes 24 00
// 00 00.
QByteArray littleEndian32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

} // namespace

// Checks the header against bytes written by hand, first as start() writes it and then as
// finalise() patches it through a bare descriptor. Qt Test runs a slot once for each row of the
// slot with the same name and _data at its end; finaliseFails() has no rows and runs once.
class tst_WavHeader : public QObject
{
    Q_OBJECT

private slots:
    void start_data();
    void start();
    void finalise_data();
    void finalise();
    void finaliseShortFile_data();
    void finaliseShortFile();
    void finaliseFails();
    void finaliseBeyond4GiB_data();
    void finaliseBeyond4GiB();

private:
    // Shared by the tests, which each use a file name of their own. Rows of one test reuse the
    // name: opening with WriteOnly truncates the file, so a row does not see the bytes of the one
    // before.
    QTemporaryDir scratch;
};

// byteRate is sampleRate * blockAlign, and blockAlign is the channel count times the bytes of a
// sample. For 22050 Hz, 8-bit stereo that is 22050 * 2 = 44100, or 44ac0000 in little-endian hex.
void tst_WavHeader::start_data()
{
    QTest::addColumn<QAudioFormat>("format");
    // fmtSize, audioFormat, channelCount, sampleRate, byteRate, blockAlign, bitsPerSample
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("8-bit mono") << pcmFormat(8000, 1, 8, QAudioFormat::UnSignedInt)
                                << headerBytes("10000000 0100 0100 401f0000 401f0000 0100 0800");
    QTest::newRow("8-bit stereo") << pcmFormat(22050, 2, 8, QAudioFormat::UnSignedInt)
                                  << headerBytes("10000000 0100 0200 22560000 44ac0000 0200 0800");
    QTest::newRow("16-bit mono") << pcmFormat(44100, 1, 16, QAudioFormat::SignedInt)
                                 << headerBytes("10000000 0100 0100 44ac0000 88580100 0200 1000");
    QTest::newRow("16-bit stereo") << pcmFormat(48000, 2, 16, QAudioFormat::SignedInt)
                                   << headerBytes("10000000 0100 0200 80bb0000 00ee0200 0400 1000");
    // Same bytes as the row above: the header has no field for the byte order of the samples, so
    // the format's big-endian tag must not show in it.
    QTest::newRow("16-bit big-endian stereo")
        << pcmFormat(48000, 2, 16, QAudioFormat::SignedInt, QAudioFormat::BigEndian)
        << headerBytes("10000000 0100 0200 80bb0000 00ee0200 0400 1000");
    QTest::newRow("24-bit mono") << pcmFormat(96000, 1, 24, QAudioFormat::SignedInt)
                                 << headerBytes("10000000 0100 0100 00770100 00650400 0300 1800");
    // Float differs in the audioFormat field, 3 in place of 1, while the fmt chunk keeps its 16
    // bytes.
    QTest::newRow("float stereo") << pcmFormat(48000, 2, 32, QAudioFormat::Float)
                                  << headerBytes("10000000 0300 0200 80bb0000 00dc0500 0800 2000");
}

void tst_WavHeader::start()
{
    QFETCH(QAudioFormat, format);
    QFETCH(QByteArray, expected);
    // Catches a slip in a row's hex text before it can pass for a fault in the header.
    QCOMPARE(expected.size(), WavHeader::Size);

    QFile file(scratch.filePath(QStringLiteral("start.wav")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    WavHeader header;
    QVERIFY(header.start(file, format));
    // QFile buffers what is written; closing puts it in the file before it is read back by name.
    file.close();

    QCOMPARE(TestSupport::readFile(file.fileName()).toHex(' '), expected.toHex(' '));
}

void tst_WavHeader::finalise_data()
{
    QTest::addColumn<int>("dataBytes");

    // With no data the sizes must come out as 36 and 0, not stay at the maximum that start()
    // wrote.
    QTest::newRow("no data") << 0;
    QTest::newRow("one byte") << 1;
    // No pad byte is expected after an odd length: 4001 bytes make a file of 4045, with 4037 and
    // 4001 in the size fields.
    QTest::newRow("odd length") << 4001;
    QTest::newRow("larger than a buffer") << 300000;
}

void tst_WavHeader::finalise()
{
    QFETCH(int, dataBytes);

    const QAudioFormat format = pcmFormat(44100, 1, 16, QAudioFormat::SignedInt);
    const QByteArray data = TestSupport::rampBytes(7, 0, dataBytes);
    QFile file(scratch.filePath(QStringLiteral("finalise.wav")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    WavHeader header;
    QVERIFY(header.start(file, format));
    QCOMPARE(file.write(data), qint64(dataBytes));
    // finalise() gets only the descriptor and knows nothing of QFile's buffer, so the samples must
    // have left it by now.
    QVERIFY(file.flush());

    // Patched through the descriptor still open, which keeps its place at the end.
    QVERIFY(header.finalise(file.handle()));
    // Moving by 0 from SEEK_CUR only asks for the position.
    QCOMPARE(::lseek(file.handle(), 0, SEEK_CUR), off_t(WavHeader::Size + dataBytes));
    file.close();

    // The RIFF size leaves out its own tag and field, 8 bytes; the data size leaves out the whole
    // header. One byte of data gives a file of 45 bytes and sizes of 37 and 1.
    const quint32 size = quint32(WavHeader::Size + dataBytes);
    const QByteArray expected = headerBytes("10000000 0100 0100 44ac0000 88580100 0200 1000",
                                            littleEndian32(size - 8).toHex().constData(),
                                            littleEndian32(size - 44).toHex().constData());
    const QByteArray contents = TestSupport::readFile(file.fileName());
    QCOMPARE(contents.size(), int(size));
    QCOMPARE(contents.left(WavHeader::Size).toHex(' '), expected.toHex(' '));
    QVERIFY(contents.mid(WavHeader::Size) == data);
}

void tst_WavHeader::finaliseShortFile_data()
{
    QTest::addColumn<QByteArray>("contents");

    // Each row is shorter than a header; the last lacks just one byte.
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("10 bytes") << QByteArray("0123456789");
    QTest::newRow("43 bytes") << QByteArray(43, 'x');
}

void tst_WavHeader::finaliseShortFile()
{
    QFETCH(QByteArray, contents);

    // The header write was lost: the header kept since the start goes in, with no data.
    QFile file(scratch.filePath(QStringLiteral("short.wav")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(contents), qint64(contents.size()));
    QVERIFY(file.flush());

    // fill() prepares the header without touching the file, so finalise() has something to put in.
    // The old contents are overwritten and the file ends at 44 bytes, hence a RIFF size of 36 (24
    // in hex) and a data size of 0.
    WavHeader header;
    header.fill(pcmFormat(8000, 1, 8, QAudioFormat::UnSignedInt));
    QVERIFY(header.finalise(file.handle()));
    file.close();

    QCOMPARE(TestSupport::readFile(file.fileName()).toHex(' '),
             headerBytes("10000000 0100 0100 401f0000 401f0000 0100 0800", "24000000", "00000000")
                 .toHex(' '));
}

void tst_WavHeader::finaliseFails()
{
    // A descriptor that cannot write: the failure is returned, with its reason, and nothing
    // in the file changes.
    const QString path = scratch.filePath(QStringLiteral("readonly.wav"));
    QFile writer(path);
    QVERIFY(writer.open(QIODevice::WriteOnly));
    // 100 bytes are more than a header, so this is not the short-file case tested above.
    QCOMPARE(writer.write(QByteArray(100, 'x')), qint64(100));
    writer.close();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    WavHeader header;
    header.fill(pcmFormat(8000, 1, 8, QAudioFormat::UnSignedInt));
    // Cleared first, so that the value compared below can only have been set after this point.
    errno = 0;
    QVERIFY(!header.finalise(file.handle()));
    QCOMPARE(errno, EBADF);
    file.close();
    QCOMPARE(TestSupport::readFile(path), QByteArray(100, 'x'));
}

void tst_WavHeader::finaliseBeyond4GiB_data()
{
    QTest::addColumn<qint64>("fileSize");
    QTest::addColumn<quint32>("riffSize");
    QTest::addColumn<quint32>("dataSize");

    const qint64 gib4 = Q_INT64_C(0x100000000);
    // File sizes on both sides of each limit. The RIFF size is the file size less 8 and reaches
    // 0xFFFFFFFF at 4 GiB + 7; the data size is the file size less 44 and would reach 2^32 at 4
    // GiB + 44. From there on a field must stay at the maximum, where plain truncation to 32 bits
    // would wrap it to 0.
    QTest::newRow("just below 4 GiB") << gib4 - 16 << 0xFFFFFFF0u - 8 << 0xFFFFFFF0u - 44;
    QTest::newRow("riff size at its limit") << gib4 + 7 << 0xFFFFFFFFu << 0xFFFFFFFFu - 36;
    QTest::newRow("riff size one over") << gib4 + 8 << 0xFFFFFFFFu << 0xFFFFFFFFu - 35;
    QTest::newRow("data size one over") << gib4 + 44 << 0xFFFFFFFFu << 0xFFFFFFFFu;
    QTest::newRow("well beyond 4 GiB") << 3 * gib4 + 100 << 0xFFFFFFFFu << 0xFFFFFFFFu;
}

void tst_WavHeader::finaliseBeyond4GiB()
{
    QFETCH(qint64, fileSize);
    QFETCH(quint32, riffSize);
    QFETCH(quint32, dataSize);

    const QAudioFormat format = pcmFormat(48000, 2, 16, QAudioFormat::SignedInt);
    QFile file(scratch.filePath(QStringLiteral("huge.wav")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    WavHeader header;
    QVERIFY(header.start(file, format));
    QVERIFY(file.flush());
    // resize() extends the file with a hole: nothing is written to disk.
    if (!file.resize(fileSize))
        QSKIP("the temporary file system cannot hold a sparse file of this size");

    QVERIFY(header.finalise(file.handle()));
    file.close();
    // Taken after closing and before the file is removed, to show that finalise() kept the length.
    const qint64 finalSize = QFileInfo(file.fileName()).size();
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Only the header is read: the rest is a hole of up to 12 GiB.
    const QByteArray written = file.read(WavHeader::Size);
    file.close();
    // Removed ahead of the comparisons, because a failing QCOMPARE returns at once and would leave
    // the huge file to the rows that follow.
    QFile::remove(file.fileName());

    QCOMPARE(finalSize, fileSize);
    QCOMPARE(written.toHex(' '),
             headerBytes("10000000 0100 0200 80bb0000 00ee0200 0400 1000",
                         littleEndian32(riffSize).toHex().constData(),
                         littleEndian32(dataSize).toHex().constData())
                 .toHex(' '));
}

QTEST_GUILESS_MAIN(tst_WavHeader)

#include "tst_wavheader.moc"
