// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "pulseserver.h"
#include "pulsetestsupport.h"
#include "testsupport.h"

#include <QAudioInput>
#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cmath>
#include <memory>

using TestSupport::pcmFormat;

// ALSA's `pulse` PCM (alsa-plugins) through our ALSA backend, against a real PulseAudio daemon
// of the test's own: a known sine played into a null sink arrives through ALSA with its
// frequency and length. The PCM has a name of its own here: under `pulse` the duplicate rule
// would leave it out, since the PulseAudio backend lists the same server's sources.
class tst_AlsaPulse : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void sineThroughAlsasPulseDevice();
    void serversDefaultSourceStaysTheDefaultInput();

private:
    std::unique_ptr<PulseServer> server;
    QTemporaryDir dir;
};

void tst_AlsaPulse::initTestCase()
{
    TestSupport::setVirtualDevices("[]");
    const QString missing = PulseServer::missing(PulseServer::Kind::PulseAudio);
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));
    server = std::make_unique<PulseServer>();
    QString why;
    QVERIFY2(server->start(&why), qPrintable(why));
    server->use();
    QVERIFY(server->loadNullSink(QStringLiteral("tone"), QStringLiteral("s16le"), 48000, 2,
                                 QStringLiteral("Tone"))
            >= 0);
    const QString config = dir.filePath(QStringLiteral("asoundrc"));
    QFile file(config);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("pcm.viapulse { type pulse; device \"tone.monitor\";\n"
               "  hint { description \"Via PulseAudio\" } }\n");
    file.close();
    qputenv("ALSA_CONFIG_PATH", QFile::encodeName(config));
}

void tst_AlsaPulse::cleanupTestCase()
{
    server.reset();
}

void tst_AlsaPulse::sineThroughAlsasPulseDevice()
{
    const QAudioDeviceInfo device = PulseTestSupport::inputNamed(QStringLiteral("Via PulseAudio"));
    QVERIFY(!device.isNull());
    const QAudioFormat format = pcmFormat(48000, 2, 16);
    QAudioInput input(device, format);
    QByteArray got;
    QBuffer buffer(&got);
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    input.start(&buffer);
    QCOMPARE(input.state(), QAudio::ActiveState);
    QTest::qWait(300);

    // Half a second of 1 kHz at about half of full scale, on both channels.
    const int frames = 24000;
    QByteArray sine(frames * 4, Qt::Uninitialized);
    for (int i = 0; i < frames; ++i) {
        const auto value = qint16(std::lround(16000 * std::sin(2 * M_PI * 1000 * i / 48000.0)));
        qToLittleEndian<qint16>(value, sine.data() + 4 * i);
        qToLittleEndian<qint16>(value, sine.data() + 4 * i + 2);
    }
    std::unique_ptr<QProcess> player
        = server->play(QStringLiteral("tone"), sine, QStringLiteral("s16le"), 48000, 2);
    QVERIFY(player);
    QTRY_COMPARE_WITH_TIMEOUT(player->state(), QProcess::NotRunning, 20000);
    QCOMPARE(player->exitCode(), 0);
    QTest::qWait(500);
    input.stop();
    QCOMPARE(input.error(), QAudio::NoError);

    // The tone's span in the left channel, and its rising zero crossings within it.
    const int recorded = got.size() / 4;
    auto left = [&](int frame) {
        return qFromLittleEndian<qint16>(got.constData() + 4 * frame);
    };
    int first = -1, last = -1;
    for (int i = 0; i < recorded; ++i) {
        if (std::abs(left(i)) > 4000) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    QVERIFY2(first >= 0, "no tone arrived");
    const int span = last - first + 1;
    QVERIFY2(std::abs(span - frames) <= 480, qPrintable(QString::number(span)));
    int crossings = 0;
    for (int i = first + 1; i <= last; ++i) {
        if (left(i - 1) < 0 && left(i) >= 0)
            ++crossings;
    }
    QVERIFY2(std::abs(crossings - 500) <= 5, qPrintable(QString::number(crossings)));
}

// With the server there, the default input is the server's default source, from the
// PulseAudio backend, not the first of ALSA's devices.
void tst_AlsaPulse::serversDefaultSourceStaysTheDefaultInput()
{
    QVERIFY(!PulseTestSupport::inputNamed(QStringLiteral("Via PulseAudio")).isNull());
    const QAudioDeviceInfo device = QAudioDeviceInfo::defaultInputDevice();
    QVERIFY(!device.isNull());
    QVERIFY2(device.deviceName() != QLatin1String("Via PulseAudio"),
             qPrintable(device.deviceName()));
}

QTEST_GUILESS_MAIN(tst_AlsaPulse)
#include "tst_alsapulse.moc"
