// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "alsatestsupport.h"
#include "pulseserver.h"
#include "pulsetestsupport.h"
#include "testsupport.h"

#include <QAudioInput>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using TestSupport::pcmFormat;

// Real time through the ALSA backend: 30 s of a paced PCM arrive in 30 s of wall clock, within
// 1 %, bit-exact. The PCM is ALSA's file plugin replaying a frame counter at the pace of a real
// PulseAudio daemon's clock (its pulse PCM, alsa-plugins, as the file plugin's slave). It takes
// 30 s of wall clock by its nature, so it is built for the plain build only: the sanitizer runs
// would add a minute of waiting each and test nothing the shorter ALSA tests do not.
class tst_AlsaRealTime : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void thirtySecondsInThirtySeconds();

private:
    std::unique_ptr<PulseServer> server;
    QTemporaryDir dir;
};

void tst_AlsaRealTime::initTestCase()
{
    TestSupport::setVirtualDevices("[]");
    const QString missing = PulseServer::missing(PulseServer::Kind::PulseAudio);
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));
    server = std::make_unique<PulseServer>();
    QString why;
    QVERIFY2(server->start(&why), qPrintable(why));
    server->use();
    QVERIFY(server->loadNullSink(QStringLiteral("clock"), QStringLiteral("s16le"), 48000, 2) >= 0);
    const QString ramp = dir.filePath(QStringLiteral("ramp.raw"));
    QFile rampFile(ramp);
    QVERIFY(rampFile.open(QIODevice::WriteOnly));
    rampFile.write(AlsaTestSupport::counter(48000 * 32));
    rampFile.close();
    const QString config = dir.filePath(QStringLiteral("asoundrc"));
    QFile file(config);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("pcm.paced { type file; slave.pcm { type pulse; device "
                              "\"clock.monitor\" }; file \"/dev/null\";\n"
                              "  infile \"%1\"; format \"raw\"; hint { description \"Paced "
                              "ramp\" } }\n")
                   .arg(ramp)
                   .toUtf8());
    file.close();
    qputenv("ALSA_CONFIG_PATH", QFile::encodeName(config));
}

void tst_AlsaRealTime::cleanupTestCase()
{
    server.reset();
}

void tst_AlsaRealTime::thirtySecondsInThirtySeconds()
{
    const QAudioDeviceInfo device = PulseTestSupport::inputNamed(QStringLiteral("Paced ramp"));
    QVERIFY(!device.isNull());
    const QAudioFormat format = pcmFormat(48000, 2, 16);
    const int thirtySeconds = format.bytesForDuration(30000000);
    QAudioInput input(device, format);
    QByteArray got;
    got.reserve(thirtySeconds + 65536);
    QBuffer buffer(&got);
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    QElapsedTimer clock;
    qint64 wallMs = -1;
    connect(&buffer, &QIODevice::bytesWritten, this, [&] {
        if (wallMs < 0 && got.size() >= thirtySeconds) {
            wallMs = clock.elapsed();
            input.stop();
        }
    });
    clock.start();
    input.start(&buffer);
    QTRY_VERIFY_WITH_TIMEOUT(wallMs >= 0, 60000);
    QCOMPARE(input.error(), QAudio::NoError);
    QVERIFY2(wallMs >= 29700 && wallMs <= 30300,
             qPrintable(QStringLiteral("30 s of audio in %1 ms").arg(wallMs)));
    QCOMPARE(input.processedUSecs(), format.durationForBytes(got.size()));
    QVERIFY(got == AlsaTestSupport::counter(got.size() / 4));
    qInfo("30 s of audio in %lld ms of wall clock", wallMs);
}

QTEST_GUILESS_MAIN(tst_AlsaRealTime)
#include "tst_alsarealtime.moc"
