// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

// A real recording beyond 4 GiB, the most a WAV header's 32-bit sizes can state: the virtual
// device delivers as fast as the disk takes it, the session writes it all, and at the end
// both size fields say "unknown" (0xFFFFFFFF) rather than a wrapped size that would make
// readers drop all but the remainder. The file then reads back in full, the ramp unbroken to
// the last byte. (RIFF readers such as libsndfile stop at 4 GiB, the most the format can
// address; what lies beyond is there for readers that go to the end of the file.) Takes some
// seconds and more than 4 GiB of disk, which is why it is alone here.

#include "audiocapturesession.h"
#include "faultsupport.h"
#include "testsupport.h"

#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

using namespace TestSupport;
using namespace FaultSupport;

namespace {

constexpr qint64 fourGiB = qint64(1) << 32;
constexpr qint64 target = fourGiB + (qint64(64) << 20);
constexpr qint64 neededFree = qint64(5) << 30;
constexpr int blockBytes = 4 << 20;

// Whether `data`, found at `offset` into the audio, is the ramp from 0 at that offset.
bool isRampAt(const QByteArray &data, qint64 offset)
{
    static const QByteArray pattern = rampBytes(0, 0, 256 + (8 << 20));
    const int phase = int(offset & 0xff);
    return data.size() <= pattern.size() - phase
        && std::memcmp(data.constData(), pattern.constData() + phase, size_t(data.size())) == 0;
}

} // namespace

class tst_FaultsBigFile : public QObject
{
    Q_OBJECT

private slots:
    void beyondFourGiB();
};

void tst_FaultsBigFile::beyondFourGiB()
{
    QTemporaryDir dir;
    const qint64 free = QStorageInfo(dir.path()).bytesAvailable();
    if (free < neededFree)
        QSKIP(qPrintable(QStringLiteral("needs 5 GiB free in %1, %2 MiB there")
                             .arg(dir.path())
                             .arg(free >> 20)));

    setVirtualDevices('['
                      + rampDevice(QStringLiteral("ramp"), 0,
                                   "\"pacing\":\"fast\",\"thread\":\"worker\",\"blockBytes\":"
                                       + QByteArray::number(blockBytes))
                      + ']');
    const QString path = dir.filePath(QStringLiteral("long.wav"));
    AudioCaptureSession session;
    SessionLog log(&session);
    QVERIFY(session.setOutputLocation(QUrl::fromLocalFile(path)));
    session.setState(QMediaRecorder::RecordingState);
    QVERIFY(QTest::qWaitFor(
        [&] { return QFileInfo(path).size() >= target || !log.errors().isEmpty(); }, 240000));
    session.setState(QMediaRecorder::StoppedState);
    QCOMPARE(log.errors(), QStringList());
    QCOMPARE(session.status(), QMediaRecorder::UnloadedStatus);

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const qint64 size = file.size();
    QVERIFY(size > fourGiB);
    QCOMPARE(size % 4, qint64(44 % 4)); // whole frames of the stereo 16-bit default
    const WavSizes sizes = wavSizes(file.read(44));
    QCOMPARE(sizes.riff, qint64(0xFFFFFFFF));
    QCOMPARE(sizes.data, qint64(0xFFFFFFFF));

    // Start, middle, end by seeking, then every byte in order.
    const qint64 data = size - 44;
    for (const qint64 at : { qint64(0), data / 2, fourGiB - 44 - 4096, data - 65536 }) {
        QVERIFY(file.seek(44 + at));
        QVERIFY2(isRampAt(file.read(65536), at), qPrintable(QString::number(at)));
    }
    QVERIFY(file.seek(44));
    qint64 at = 0;
    while (at < data) {
        const QByteArray chunk = file.read(8 << 20);
        if (chunk.isEmpty())
            break;
        if (!isRampAt(chunk, at))
            QFAIL(qPrintable(
                QStringLiteral("ramp broken within %1 bytes from %2").arg(chunk.size()).arg(at)));
        at += chunk.size();
    }
    QCOMPARE(at, data);
}

QTEST_GUILESS_MAIN(tst_FaultsBigFile)
#include "tst_faultsbigfile.moc"
