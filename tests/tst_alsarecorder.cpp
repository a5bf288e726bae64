// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "alsatestsupport.h"
#include "faultsupport.h"
#include "testsupport.h"

#include <QAudioInput>
#include <QAudioRecorder>
#include <QBuffer>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtEndian>
#include <QtTest>

#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>

// End to end through ALSA: QAudioRecorder with our media-service plugin recording an ALSA PCM
// through our ALSA backend, and qrecord -D doing the same as a user would. The PCMs are ALSA's
// file plugin replaying a frame counter (tests/alsatestsupport.h); files are checked byte for
// byte.
class tst_AlsaRecorder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void recordsBitExact();
    void deviceLostMidRecording();
    void missingDeviceFailsTheRecording();
    void noThreadForTheCapture_data();
    void noThreadForTheCapture();
    void qrecordFromPcm();
    void qrecordFromAlsaName();

private:
    std::unique_ptr<TestSupport::ScopedHome> home;
    std::unique_ptr<AlsaTestSupport::Devices> devices;
    QString qrecord;
};

namespace {

quint32 le32At(const QByteArray &file, int offset)
{
    return qFromLittleEndian<quint32>(file.constData() + offset);
}

QAudioEncoderSettings settings(int rate, int channels, int bits)
{
    QAudioEncoderSettings settings;
    settings.setCodec(QStringLiteral("audio/pcm"));
    settings.setEncodingMode(QMultimedia::ConstantBitRateEncoding);
    settings.setChannelCount(channels);
    settings.setSampleRate(rate);
    settings.setBitRate(channels * bits * rate);
    return settings;
}

} // namespace

void tst_AlsaRecorder::initTestCase()
{
    home = std::make_unique<TestSupport::ScopedHome>();
    TestSupport::setVirtualDevices("[]");
    devices = std::make_unique<AlsaTestSupport::Devices>();
    qrecord = qEnvironmentVariable("AUDIOCAPTURE_BUILD_DIR") + QStringLiteral("/bin/qrecord");
}

void tst_AlsaRecorder::cleanupTestCase()
{
    devices.reset();
    home.reset();
}

// The null PCM is not paced: the recording takes the file as fast as it is written, and the
// client stops it from the recorder's own duration report once the file's length is in.
void tst_AlsaRecorder::recordsBitExact()
{
    QAudioRecorder recorder;
    QVERIFY2(recorder.audioInputs().contains(QStringLiteral("ALSA ramp")),
             qPrintable(recorder.audioInputs().join(QLatin1Char(','))));
    recorder.setAudioInput(QStringLiteral("ALSA ramp"));
    recorder.setEncodingSettings(settings(48000, 2, 16), QVideoEncoderSettings(),
                                 QStringLiteral("audio/x-wav"));
    const QString path = home->filePath(QStringLiteral("ramp.wav"));
    recorder.setOutputLocation(QUrl::fromLocalFile(path));
    QSignalSpy errors(&recorder, QOverload<QMediaRecorder::Error>::of(&QMediaRecorder::error));
    const QByteArray expected = devices->ramp();
    const qint64 expectedMs = expected.size() / 4 * 1000 / 48000;
    connect(&recorder, &QMediaRecorder::durationChanged, &recorder, [&](qint64 duration) {
        if (duration > expectedMs)
            recorder.stop();
    });
    recorder.record();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.status(), QMediaRecorder::UnloadedStatus, 20000);
    QCOMPARE(errors.count(), 0);
    const QByteArray file = TestSupport::readFile(path);
    QVERIFY(file.size() >= 44 + expected.size());
    QCOMPARE(le32At(file, 24), quint32(48000));
    QCOMPARE(le32At(file, 40), quint32(file.size() - 44));
    QVERIFY(file.mid(44, expected.size()) == expected);
}

// A device unplugged mid-recording (the backend's test hook standing in): the recording ends
// as a device failure, finalised, every byte read before it in the file.
void tst_AlsaRecorder::deviceLostMidRecording()
{
    ALSA_TEST_HOOKS_NEEDED();
    qputenv("QTAUDIOCAPTURE_ALSA_FAIL_AFTER_BYTES", "192000");
    const auto restore = qScopeGuard([] { qunsetenv("QTAUDIOCAPTURE_ALSA_FAIL_AFTER_BYTES"); });
    QAudioRecorder recorder;
    recorder.setAudioInput(QStringLiteral("ALSA ramp"));
    recorder.setEncodingSettings(settings(48000, 2, 16), QVideoEncoderSettings(),
                                 QStringLiteral("audio/x-wav"));
    const QString path = home->filePath(QStringLiteral("lost.wav"));
    recorder.setOutputLocation(QUrl::fromLocalFile(path));
    QSignalSpy errors(&recorder, QOverload<QMediaRecorder::Error>::of(&QMediaRecorder::error));
    QTest::ignoreMessage(QtWarningMsg, "ramp: the capture lost its device: No such device");
    recorder.record();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.state(), QMediaRecorder::StoppedState, 20000);
    QCOMPARE(recorder.status(), QMediaRecorder::UnloadedStatus);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(recorder.error(), QMediaRecorder::ResourceError);
    QCOMPARE(recorder.errorString(), QStringLiteral("Audio input device failed"));
    const QByteArray file = TestSupport::readFile(path);
    QCOMPARE(le32At(file, 4), quint32(file.size() - 8));
    QCOMPARE(le32At(file, 40), quint32(file.size() - 44));
    QVERIFY(file.mid(44) == devices->ramp().left(192000));
}

// A listed PCM that cannot be opened supports no format at all; the stream is refused when it
// opens, and the recording fails through the framework's error path.
void tst_AlsaRecorder::missingDeviceFailsTheRecording()
{
    QAudioRecorder recorder;
    recorder.setAudioInput(QStringLiteral("Gone"));
    recorder.setEncodingSettings(settings(48000, 2, 16), QVideoEncoderSettings(),
                                 QStringLiteral("audio/x-wav"));
    const QString path = home->filePath(QStringLiteral("gone.wav"));
    recorder.setOutputLocation(QUrl::fromLocalFile(path));
    QSignalSpy errors(&recorder, QOverload<QMediaRecorder::Error>::of(&QMediaRecorder::error));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^gone: ")));
    recorder.record();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.state(), QMediaRecorder::StoppedState, 20000);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(recorder.error(), QMediaRecorder::ResourceError);
}

void tst_AlsaRecorder::noThreadForTheCapture_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QByteArray>("virtualDevices");
    QTest::addColumn<QString>("warning");
    QTest::newRow("ALSA") << QStringLiteral("ALSA ramp") << QByteArray("[]")
                          << QStringLiteral("^ramp: cannot start the capture thread: ");
    QTest::newRow("virtual, written from a thread of its own")
        << QStringLiteral("Worker ramp")
        << QByteArray(R"([{"name": "Worker ramp", "source": "ramp", "thread": "worker"}])")
        << QStringLiteral("^Worker ramp: cannot start the capture thread$");
}

// A process that may make no more threads (its user's process limit) gets a capture that fails
// to open, which the recorder reports, instead of an exception that ends the process. Root
// ignores the limit, so this runs as an ordinary user.
void tst_AlsaRecorder::noThreadForTheCapture()
{
    FAULTS_RUN_UNPRIVILEGED();
    QFETCH(QString, device);
    QFETCH(QByteArray, virtualDevices);
    QFETCH(QString, warning);
    TestSupport::setVirtualDevices(virtualDevices);
    const auto restoreDevices = qScopeGuard([] { TestSupport::setVirtualDevices("[]"); });
    QAudioDeviceInfo info;
    const QList<QAudioDeviceInfo> all = QAudioDeviceInfo::availableDevices(QAudio::AudioInput);
    for (const QAudioDeviceInfo &candidate : all) {
        if (candidate.deviceName() == device)
            info = candidate;
    }
    QVERIFY(!info.isNull());
    QVERIFY(info.isFormatSupported(info.preferredFormat()));

    rlimit saved = {};
    QCOMPARE(getrlimit(RLIMIT_NPROC, &saved), 0);
    rlimit limited = saved;
    limited.rlim_cur = 1; // this process itself already counts
    QCOMPARE(setrlimit(RLIMIT_NPROC, &limited), 0);
    const auto restoreLimit = qScopeGuard([&] { setrlimit(RLIMIT_NPROC, &saved); });

    const QRegularExpression expected(warning);
    QTest::ignoreMessage(QtWarningMsg, expected);
    QAudioInput input(info, info.preferredFormat());
    QBuffer buffer;
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    input.start(&buffer);
    QTRY_COMPARE(input.state(), QAudio::StoppedState);
    QCOMPARE(input.error(), QAudio::OpenError);

    QTest::ignoreMessage(QtWarningMsg, expected);
    QAudioRecorder recorder;
    recorder.setAudioInput(device);
    recorder.setOutputLocation(QUrl::fromLocalFile(home->filePath(QStringLiteral("nothread.wav"))));
    QSignalSpy errors(&recorder, QOverload<QMediaRecorder::Error>::of(&QMediaRecorder::error));
    recorder.record();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.status(), QMediaRecorder::UnloadedStatus, 20000);
    QCOMPARE(recorder.state(), QMediaRecorder::StoppedState);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(recorder.error(), QMediaRecorder::ResourceError);
}

// `qrecord -D <PCM description> -d 1` as a user records: a writer replays the counter into a
// FIFO at real-time pace, as a sound card would deliver it, and the file holds an unbroken
// run of it about a second long.
void tst_AlsaRecorder::qrecordFromPcm()
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        QSKIP("python3 is needed for the paced writer");
    const QString fifo = home->filePath(QStringLiteral("live.fifo"));
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString config = home->filePath(QStringLiteral("live.asoundrc"));
    {
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("pcm.live { type file; slave.pcm { type null }; file "
                                  "\"/dev/null\"; infile \"%1\"; format \"raw\";\n"
                                  "  hint { description \"ALSA live\" } }\n")
                       .arg(fifo)
                       .toUtf8());
    }
    // 20 ms of the counter (960 stereo 16-bit frames, one atomic pipe write) per 20 ms; every
    // reader that closes (the device listings open the PCM too) is waited for again.
    const QString writer = QStringLiteral(
        "import os, struct, sys, time\n"
        "frame = 0\n"
        "start = time.monotonic()\n"
        "while True:\n"
        "    fd = os.open(sys.argv[1], os.O_WRONLY)\n"
        "    try:\n"
        "        while True:\n"
        "            os.write(fd, b''.join(struct.pack('<I', frame + i) for i in range(960)))\n"
        "            frame += 960\n"
        "            time.sleep(max(0.0, start + frame / 48000 - time.monotonic()))\n"
        "    except BrokenPipeError:\n"
        "        os.close(fd)\n");
    QProcess player;
    player.start(python, { QStringLiteral("-c"), writer, fifo });
    QVERIFY(player.waitForStarted());
    const auto stopPlayer = qScopeGuard([&] {
        player.kill();
        player.waitForFinished();
    });

    const QString path = home->filePath(QStringLiteral("qrecord.wav"));
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ALSA_CONFIG_PATH"), config);
    environment.remove(QStringLiteral("VIRTUAL_AUDIO_DEVICES"));
    process.setProcessEnvironment(environment);
    process.start(qrecord,
                  { QStringLiteral("-D"), QStringLiteral("ALSA live"), QStringLiteral("-d"),
                    QStringLiteral("1"), QStringLiteral("-r"), QStringLiteral("48000"),
                    QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-b"),
                    QStringLiteral("16"), path });
    QVERIFY(process.waitForFinished(20000));
    const QByteArray err = process.readAllStandardError();
    QVERIFY2(process.exitCode() == 0, err.constData());
    QVERIFY2(!err.contains("Virtual"), err.constData());
    const QByteArray file = TestSupport::readFile(path);
    const int dataBytes = file.size() - 44;
    QCOMPARE(le32At(file, 40), quint32(dataBytes));
    QCOMPARE(dataBytes % 4, 0);
    QVERIFY2(dataBytes >= 48000 * 4 * 8 / 10 && dataBytes <= 48000 * 4 * 13 / 10,
             qPrintable(QString::number(dataBytes)));
    const quint32 first = le32At(file, 44);
    for (int at = 0; at < dataBytes; at += 4) {
        if (le32At(file, 44 + at) != first + quint32(at / 4))
            QFAIL(qPrintable(QStringLiteral("the counter breaks at byte %1").arg(at)));
    }
}

// `qrecord -D card:CARD=USB,DEV=0` as `arecord -D` takes it: a PCM that ALSA's hints do not
// list, named with arguments as hw and plughw are. The null PCM is not paced, so the half
// second is the start of the counter, unbroken.
void tst_AlsaRecorder::qrecordFromAlsaName()
{
    const QString path = home->filePath(QStringLiteral("byname.wav"));
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("VIRTUAL_AUDIO_DEVICES"));
    environment.remove(QStringLiteral("AUDIOCAPTURE_ALSA_DEVICES"));
    process.setProcessEnvironment(environment);
    process.start(qrecord,
                  { QStringLiteral("-D"), QStringLiteral("card:CARD=USB,DEV=0"),
                    QStringLiteral("-d"), QStringLiteral("0.5"), QStringLiteral("-r"),
                    QStringLiteral("48000"), QStringLiteral("-c"), QStringLiteral("2"),
                    QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("--verbose"),
                    path });
    QVERIFY(process.waitForFinished(20000));
    const QByteArray err = process.readAllStandardError();
    QVERIFY2(process.exitCode() == 0, err.constData());
    QVERIFY2(err.contains("input device \"card:CARD=USB,DEV=0\" (audiocapturealsa)"),
             err.constData());
    const QByteArray file = TestSupport::readFile(path);
    const int dataBytes = file.size() - 44;
    QCOMPARE(le32At(file, 40), quint32(dataBytes));
    QVERIFY2(dataBytes >= 48000 * 2 && dataBytes <= 96000 * 4,
             qPrintable(QString::number(dataBytes)));
    QVERIFY(file.mid(44) == devices->ramp().left(dataBytes));

    // A name that neither a backend lists nor ALSA defines fails as before, naming the inputs.
    QProcess unknown;
    unknown.setProcessEnvironment(environment);
    unknown.start(qrecord,
                  { QStringLiteral("-D"), QStringLiteral("nosuch:1,0"), QStringLiteral("-d"),
                    QStringLiteral("0.5"), home->filePath(QStringLiteral("nosuch.wav")) });
    QVERIFY(unknown.waitForFinished(20000));
    QCOMPARE(unknown.exitCode(), 1);
    QVERIFY(
        unknown.readAllStandardError().contains("qrecord: no input device is named \"nosuch:1,0\"; "
                                                "the input devices are \"Default ALSA\""));
}

QTEST_GUILESS_MAIN(tst_AlsaRecorder)
#include "tst_alsarecorder.moc"
