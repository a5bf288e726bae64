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
    void stalledReaderLosesNothingOfAPacedPcm();
    void stopKeepsWhatTheDeviceHolds();
    void virtualDevicesOnly_data();
    void virtualDevicesOnly();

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
    // The paced ramp: ALSA's file plugin replays the counter from its file, at the pace of the
    // server's clock, through the pulse PCM it reads from.
    const QString ramp = dir.filePath(QStringLiteral("ramp.raw"));
    QFile rampFile(ramp);
    QVERIFY(rampFile.open(QIODevice::WriteOnly));
    rampFile.write(AlsaTestSupport::counter(48000 * 8));
    rampFile.close();
    file.write("pcm.viapulse { type pulse; device \"tone.monitor\";\n"
               "  hint { description \"Via PulseAudio\" } }\n");
    file.write(
        QStringLiteral("pcm.paced { type file; slave.pcm \"viapulse\"; file \"/dev/null\";\n"
                       "  infile \"%1\"; format \"raw\"; hint { description \"Paced ramp\" } }\n")
            .arg(ramp)
            .toUtf8());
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

namespace {

QStringList alsaWarnings;

void collectAlsaWarnings(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtWarningMsg && qstrcmp(context.category, "qtaudiocapture.alsa") == 0)
        alsaWarnings << text;
}

// The backend's stall hook: once it has read `bytes`, the capture thread waits `ms` before it
// reads again. Until the returned guard goes.
auto stallCaptureAfter(const char *bytes, const char *ms)
{
    qputenv("QTAUDIOCAPTURE_ALSA_STALL_AFTER_BYTES", bytes);
    qputenv("QTAUDIOCAPTURE_ALSA_STALL_MS", ms);
    return qScopeGuard([] {
        qunsetenv("QTAUDIOCAPTURE_ALSA_STALL_AFTER_BYTES");
        qunsetenv("QTAUDIOCAPTURE_ALSA_STALL_MS");
    });
}

// Our ALSA backend's input on the paced ramp, 48 kHz stereo 16-bit, in push mode into `got`
// once `buffer` is open.
struct PacedCapture
{
    const QAudioDeviceInfo device = PulseTestSupport::inputNamed(QStringLiteral("Paced ramp"));
    const QAudioFormat format = pcmFormat(48000, 2, 16);
    QAudioInput input { device, format };
    QByteArray got;
    QBuffer buffer { &got };
};

} // namespace

// The capture thread stalls for 1.5 s (the test hook) with ALSA's buffer at 100 ms, as a
// thread kept off the processor does. The pulse PCM never overruns: the server keeps the record
// stream's audio until it is read, so once the thread reads again it catches up, and the
// recording goes on with nothing lost: no overrun reported, the counter unbroken, and as much
// audio as time went by. (A hardware PCM overruns there instead; that path, -EPIPE recovered,
// counted and logged, is tst_alsainput's overrun case. No PCM of this machine overruns for
// real: there is no sound hardware, and ALSA's null PCM behind the file plugin is not paced.)
void tst_AlsaPulse::stalledReaderLosesNothingOfAPacedPcm()
{
    ALSA_TEST_HOOKS_NEEDED();
    const auto restore = stallCaptureAfter("96000", "1500");
    PacedCapture capture;
    QVERIFY(!capture.device.isNull());
    QVERIFY(capture.buffer.open(QIODevice::WriteOnly));
    alsaWarnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectAlsaWarnings);
    const auto uninstall = qScopeGuard([&] { qInstallMessageHandler(previous); });
    QElapsedTimer clock;
    clock.start();
    qint64 lastWrite = 0, longestPause = 0;
    connect(&capture.buffer, &QIODevice::bytesWritten, this, [&] {
        longestPause = qMax(longestPause, clock.elapsed() - lastWrite);
        lastWrite = clock.elapsed();
    });
    capture.input.start(&capture.buffer);
    QTest::qWait(4000);
    const qint64 wallMs = clock.elapsed();
    const qint64 audioMs = capture.got.size() / 192;
    capture.input.stop();
    QCOMPARE(capture.input.error(), QAudio::NoError);
    QVERIFY2(longestPause >= 1200, qPrintable(QString::number(longestPause)));
    QVERIFY2(alsaWarnings.isEmpty(), qPrintable(alsaWarnings.join(QLatin1Char('\n'))));
    // Half the stall: an overrun would have lost all of it.
    QVERIFY2(audioMs > wallMs - 750,
             qPrintable(QStringLiteral("%1 ms of audio in %2 ms").arg(audioMs).arg(wallMs)));
    QCOMPARE(capture.got.size() % 4, 0);
    QVERIFY(capture.got == AlsaTestSupport::counter(capture.got.size() / 4));
}

// A stop while the capture thread is between reads (here: held by the stall hook right after
// its first 20 ms) still takes what the device captured meanwhile, unbroken: the take ends
// when it was stopped, not at the thread's last read.
void tst_AlsaPulse::stopKeepsWhatTheDeviceHolds()
{
    ALSA_TEST_HOOKS_NEEDED();
    const auto restore = stallCaptureAfter("1", "5000");
    PacedCapture capture;
    QVERIFY(!capture.device.isNull());
    QVERIFY(capture.buffer.open(QIODevice::WriteOnly));
    capture.input.start(&capture.buffer);
    QTRY_VERIFY_WITH_TIMEOUT(!capture.got.isEmpty(), 10000);
    const int beforeStall = capture.got.size();
    // The device goes on capturing while the thread waits.
    QTest::qWait(500);
    QCOMPARE(capture.got.size(), beforeStall);
    capture.input.stop();
    QCOMPARE(capture.input.error(), QAudio::NoError);
    QVERIFY2(capture.got.size() >= beforeStall + capture.format.bytesForDuration(40000),
             qPrintable(QStringLiteral("%1 bytes before the stall, %2 after the stop")
                            .arg(beforeStall)
                            .arg(capture.got.size())));
    QCOMPARE(capture.got.size() % 4, 0);
    QVERIFY(capture.got == AlsaTestSupport::counter(capture.got.size() / 4));
}

void tst_AlsaPulse::virtualDevicesOnly_data()
{
    QTest::addColumn<QByteArray>("virtualDevices"); // empty: not set
    QTest::addColumn<bool>("virtualOnly");
    QTest::addColumn<QStringList>("alsaInputs");
    QTest::addColumn<QStringList>("virtualInputs");
    const QStringList alsa { QStringLiteral("Via PulseAudio"), QStringLiteral("Paced ramp") };
    const QByteArray mic = R"([{"name": "Mic", "source": "ramp"}])";
    QTest::newRow("a test's devices beside the machine's")
        << mic << false << alsa << QStringList { QStringLiteral("Mic") };
    QTest::newRow("QTAUDIOCAPTURE_VIRTUAL_ONLY=1: the test's devices alone")
        << mic << true << QStringList() << QStringList { QStringLiteral("Mic") };
    QTest::newRow("no test signal beside real inputs")
        << QByteArray() << false << alsa << QStringList();
}

// With a sound server and ALSA PCMs there, the switch confines Qt to the virtual devices: the
// ALSA backend lists and opens nothing. (The PulseAudio backend's share is its own tests'.)
void tst_AlsaPulse::virtualDevicesOnly()
{
    QFETCH(QByteArray, virtualDevices);
    QFETCH(bool, virtualOnly);
    QFETCH(QStringList, alsaInputs);
    QFETCH(QStringList, virtualInputs);
    if (virtualDevices.isEmpty())
        qunsetenv("VIRTUAL_AUDIO_DEVICES");
    else
        TestSupport::setVirtualDevices(virtualDevices);
    if (virtualOnly)
        qputenv("QTAUDIOCAPTURE_VIRTUAL_ONLY", "1");
    const auto restore = qScopeGuard([] {
        qunsetenv("QTAUDIOCAPTURE_VIRTUAL_ONLY");
        TestSupport::setVirtualDevices("[]");
    });
    QStringList alsa;
    QStringList virtualNames;
    const QList<QAudioDeviceInfo> all = QAudioDeviceInfo::availableDevices(QAudio::AudioInput);
    for (const QAudioDeviceInfo &device : all) {
        if (device.realm() == QLatin1String("audiocapturealsa"))
            alsa << device.deviceName();
        else if (device.realm() == QLatin1String("virtualaudio"))
            virtualNames << device.deviceName();
    }
    QCOMPARE(alsa, alsaInputs);
    QCOMPARE(virtualNames, virtualInputs);
    if (virtualOnly)
        QVERIFY(QAudioDeviceInfo::defaultInputDevice().realm()
                != QLatin1String("audiocapturealsa"));
}

QTEST_GUILESS_MAIN(tst_AlsaPulse)
#include "tst_alsapulse.moc"
