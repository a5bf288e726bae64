// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

// A power cut in the middle of a recording, simulated for real: the recording goes to an ext4
// file system on a loop device, and the image is copied while it runs, which is what the disk
// holds at that moment. The copy is then repaired and mounted as a machine would after the
// cut. What the kernel had not written back is not in it: without making the file durable
// while it records, nothing of it is (the kernel's writeback waits 30 s and more). Needs root
// for the mounts, and skips without.

#include "audiocapturesession.h"
#include "testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace TestSupport;

namespace {

bool succeeds(const QString &program, const QStringList &arguments, QByteArray *output = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    const bool ok = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
    if (output)
        *output = process.readAllStandardOutput();
    if (!ok)
        qWarning("%s %s: %s", qPrintable(program), qPrintable(arguments.join(u' ')),
                 process.readAllStandardError().constData());
    return ok;
}

// A mounted ext4 image, unmounted at the end.
class LoopMount
{
public:
    bool mount(const QString &image, const QString &dir, const QStringList &options)
    {
        QDir().mkpath(dir);
        mounted = succeeds(QStringLiteral("mount"),
                           { QStringLiteral("-o"), options.join(u','), image, dir });
        point = dir;
        return mounted;
    }
    bool unmount()
    {
        const bool ok = !mounted || succeeds(QStringLiteral("umount"), { point });
        mounted = mounted && !ok;
        return ok;
    }
    ~LoopMount() { unmount(); }

private:
    QString point;
    bool mounted = false;
};

} // namespace

class tst_FaultsPowerCut : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void survivesPowerCut_data();
    void survivesPowerCut();

private:
    QTemporaryDir dir;
};

void tst_FaultsPowerCut::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("mounting a loop device needs root");
    for (const char *tool : { "mkfs.ext4", "e2fsck", "mount", "umount", "flac" }) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()
            && QStandardPaths::findExecutable(
                   QString::fromLatin1(tool),
                   { QStringLiteral("/usr/sbin"), QStringLiteral("/sbin") })
                   .isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is needed").arg(QLatin1String(tool))));
    }
    QVERIFY(dir.isValid());
}

void tst_FaultsPowerCut::survivesPowerCut_data()
{
    QTest::addColumn<QString>("codec"); // empty: WAV

    QTest::newRow("wav") << QString();
    QTest::newRow("flac") << QStringLiteral("audio/x-flac");
}

void tst_FaultsPowerCut::survivesPowerCut()
{
    QFETCH(QString, codec);

    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    const QString image = dir.filePath(tag + QStringLiteral(".img"));
    const QString copy = dir.filePath(tag + QStringLiteral("-cut.img"));
    {
        QFile file(image);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(64 << 20));
    }
    QVERIFY(succeeds(QStringLiteral("mkfs.ext4"),
                     { QStringLiteral("-q"), QStringLiteral("-F"), image }));
    LoopMount disk;
    // A journal commit of its own every minute only: what reaches the copy is what the
    // recording made durable.
    if (!disk.mount(image, dir.filePath(tag),
                    { QStringLiteral("loop"), QStringLiteral("commit=60") }))
        QSKIP("this system cannot mount a loop device");

    // The ramp in real time, 48 kHz stereo 16-bit; durable every second here.
    qputenv("QTAUDIOCAPTURE_SYNC_INTERVAL_MS", "1000");
    const auto unset = qScopeGuard([] { qunsetenv("QTAUDIOCAPTURE_SYNC_INTERVAL_MS"); });
    setVirtualDevices('[' + rampDevice(QStringLiteral("ramp"), 0, "\"default\":true") + ']');
    const QString path = dir.filePath(tag + QStringLiteral("/take"));
    AudioCaptureSession session;
    if (!codec.isEmpty()) {
        QAudioEncoderSettings settings;
        settings.setCodec(codec);
        settings.setChannelCount(2);
        settings.setSampleRate(48000);
        settings.setEncodingMode(QMultimedia::ConstantBitRateEncoding);
        settings.setBitRate(2 * 16 * 48000);
        session.setEncoderSettings(settings);
    }
    QVERIFY(session.setOutputLocation(QUrl::fromLocalFile(path)));
    session.setState(QMediaRecorder::RecordingState);
    QTRY_COMPARE(session.status(), QMediaRecorder::RecordingStatus);
    QTRY_VERIFY_WITH_TIMEOUT(session.position() >= 3300, 10000);

    // The power goes: the disk holds what the image holds now.
    QVERIFY(QFile::copy(image, copy));
    session.setState(QMediaRecorder::StoppedState);
    const QString file = session.actualLocation().toLocalFile();
    QVERIFY(disk.unmount());

    // The machine comes back: the journal is replayed, the file system checked.
    QProcess fsck;
    fsck.start(QStringLiteral("e2fsck"), { QStringLiteral("-fy"), copy });
    QVERIFY(fsck.waitForFinished(60000));
    QVERIFY2(fsck.exitCode() <= 1, fsck.readAllStandardOutput().constData()); // 1: repaired
    LoopMount after;
    QVERIFY(after.mount(copy, dir.filePath(tag + QStringLiteral("-after")),
                        { QStringLiteral("loop"), QStringLiteral("ro") }));
    const QString survivor
        = dir.filePath(tag + QStringLiteral("-after/")) + QFileInfo(file).fileName();

    // At least two of the three seconds are there, the ramp unbroken from its start.
    const qint64 atLeast = 2 * 48000 * 2 * 2;
    QByteArray audio;
    if (codec.isEmpty()) {
        audio = readFile(survivor).mid(44);
    } else {
        // flac reads a file cut short to its last whole frame when told to go on.
        QProcess flac;
        flac.start(QStringLiteral("flac"),
                   { QStringLiteral("-d"), QStringLiteral("-s"), QStringLiteral("-F"),
                     QStringLiteral("-c"), QStringLiteral("--force-raw-format"),
                     QStringLiteral("--endian=little"), QStringLiteral("--sign=signed"),
                     survivor });
        QVERIFY(flac.waitForFinished(60000));
        audio = flac.readAllStandardOutput();
    }
    QVERIFY2(audio.size() >= atLeast,
             qPrintable(QStringLiteral("%1 bytes of audio survived").arg(audio.size())));
    QVERIFY(audio == rampBytes(0, 0, audio.size()));
}

QTEST_GUILESS_MAIN(tst_FaultsPowerCut)
#include "tst_faultspowercut.moc"
