// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "pulsetestsupport.h"
#include "testsupport.h"

#include <QAudioRecorder>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtEndian>
#include <QtTest>

#include <memory>
#include <unistd.h>

// End to end with a real server: QAudioRecorder with our media-service plugin recording a
// server source through our audio backend, and qrecord doing the same as a user would. The
// signal is a frame counter played into a null sink; files are checked byte for byte.
class tst_PulseRecorder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void recordsMonitorBitExact_data();
    void recordsMonitorBitExact();
    void serverDiesMidRecording_data();
    void serverDiesMidRecording();
    void qrecordFromSource_data();
    void qrecordFromSource();
    void qrecordListsSources();
    void qrecordOnADesktopServer_data();
    void qrecordOnADesktopServer();
    void userWithoutHomeWarnedOnce();

private:
    std::unique_ptr<TestSupport::ScopedHome> home;
    QString qrecord;
};

namespace {

quint32 le32At(const QByteArray &file, int offset)
{
    return qFromLittleEndian<quint32>(file.constData() + offset);
}

QAudioEncoderSettings stereo16()
{
    QAudioEncoderSettings settings;
    settings.setCodec(QStringLiteral("audio/pcm"));
    settings.setEncodingMode(QMultimedia::ConstantBitRateEncoding);
    settings.setChannelCount(2);
    settings.setSampleRate(48000);
    settings.setBitRate(2 * 16 * 48000);
    return settings;
}

bool waitForFileData(const QString &path, qint64 bytes)
{
    return QTest::qWaitFor([&] { return QFileInfo(path).size() >= 44 + bytes; }, 10000);
}

} // namespace

void tst_PulseRecorder::initTestCase()
{
    home = std::make_unique<TestSupport::ScopedHome>();
    TestSupport::setVirtualDevices("[]");
    qrecord = qEnvironmentVariable("AUDIOCAPTURE_BUILD_DIR") + QStringLiteral("/bin/qrecord");
    PulseTestSupport::startServers();
}

void tst_PulseRecorder::cleanupTestCase()
{
    PulseTestSupport::stopServers();
    home.reset();
}

void tst_PulseRecorder::recordsMonitorBitExact_data()
{
    PulseTestSupport::addServerRows();
}

void tst_PulseRecorder::recordsMonitorBitExact()
{
    PULSE_SERVER_FOR_ROW(server);
    QAudioRecorder recorder;
    QVERIFY2(recorder.audioInputs().contains(QStringLiteral("Monitor of Null")),
             qPrintable(recorder.audioInputs().join(QLatin1Char(','))));
    recorder.setAudioInput(QStringLiteral("Monitor of Null"));
    recorder.setEncodingSettings(stereo16(), QVideoEncoderSettings(),
                                 QStringLiteral("audio/x-wav"));
    QSignalSpy errors(&recorder, QOverload<QMediaRecorder::Error>::of(&QMediaRecorder::error));
    const QByteArray signal = PulseTestSupport::frameCounter(48000);
    // PipeWire on a loaded machine now and then breaks the player's own signal (other frames
    // in the middle of it, from the player's side of its graph); such a take is made again,
    // twice at most, and says so. PulseAudio gets one go.
    const int attempts = server->kind() == PulseServer::Kind::PipeWire ? 3 : 1;
    QByteArray file;
    QByteArray data;
    qint64 duration = -1;
    int at = -1;
    for (int attempt = 1;; ++attempt) {
        const QString path = home->filePath(QStringLiteral("monitor-%1.wav").arg(attempt));
        recorder.setOutputLocation(QUrl::fromLocalFile(path));
        recorder.record();
        QTRY_COMPARE(recorder.status(), QMediaRecorder::RecordingStatus);
        QVERIFY(waitForFileData(path, 0));
        QTest::qWait(300);

        std::unique_ptr<QProcess> player
            = server->play(QStringLiteral("null"), signal, QStringLiteral("s16le"), 48000, 2);
        QVERIFY(player);
        // The event loop keeps running meanwhile: the input writes on this thread.
        QTRY_COMPARE_WITH_TIMEOUT(player->state(), QProcess::NotRunning, 20000);
        QCOMPARE(player->exitCode(), 0);
        QTest::qWait(300);
        duration = recorder.duration();
        recorder.stop();
        QCOMPARE(recorder.status(), QMediaRecorder::UnloadedStatus);
        QCOMPARE(errors.count(), 0);

        file = TestSupport::readFile(path);
        data = file.mid(44);
        at = data.indexOf(signal);
        if (at >= 0 || attempt == attempts)
            break;
        qWarning("attempt %d: %s; played again", attempt,
                 qPrintable(PulseTestSupport::describeCounter(data)));
    }
    QVERIFY(file.size() > 44);
    QCOMPARE(le32At(file, 40), quint32(file.size() - 44));
    QCOMPARE(le32At(file, 24), quint32(48000));
    QVERIFY2(at >= 0, qPrintable(PulseTestSupport::describeCounter(data)));
    QCOMPARE(data.left(at), QByteArray(at, '\0'));
    // The recorder's duration follows the samples in the file (the last few periods reach it
    // at the stop).
    const qint64 fileMs = qint64(data.size()) / 4 * 1000 / 48000;
    QVERIFY2(duration <= fileMs && duration >= fileMs - 200,
             qPrintable(QStringLiteral("duration %1 ms, file %2 ms").arg(duration).arg(fileMs)));
}

void tst_PulseRecorder::serverDiesMidRecording_data()
{
    QTest::addColumn<bool>("killServer");
    QTest::newRow("daemon killed") << true;
    QTest::newRow("source unloaded") << false;
}

// The recording ends as a device failure: finalised, every byte captured kept.
void tst_PulseRecorder::serverDiesMidRecording()
{
    QFETCH(bool, killServer);
    if (!PulseServer::missing(PulseServer::Kind::PulseAudio).isEmpty())
        QSKIP(qPrintable(PulseServer::missing(PulseServer::Kind::PulseAudio)));
    PulseServer own;
    QString why;
    QVERIFY2(own.start(&why), qPrintable(why));
    own.use();
    const int module = own.loadNullSink(QStringLiteral("doomed"), QStringLiteral("s16le"), 48000, 2,
                                        QStringLiteral("Doomed"));
    QVERIFY(module >= 0);

    QAudioRecorder recorder;
    recorder.setAudioInput(QStringLiteral("Monitor of Doomed"));
    recorder.setEncodingSettings(stereo16(), QVideoEncoderSettings(),
                                 QStringLiteral("audio/x-wav"));
    const QString path = home->filePath(QStringLiteral("doomed.wav"));
    recorder.setOutputLocation(QUrl::fromLocalFile(path));
    QSignalSpy errors(&recorder, QOverload<QMediaRecorder::Error>::of(&QMediaRecorder::error));
    recorder.record();
    QTRY_COMPARE(recorder.status(), QMediaRecorder::RecordingStatus);
    // More than one 64 KiB span, so some of it is on disk before the failure.
    QVERIFY(waitForFileData(path, 96000));
    if (killServer)
        own.kill();
    else
        QVERIFY(own.unloadModule(module));
    QTRY_COMPARE(recorder.state(), QMediaRecorder::StoppedState);
    QCOMPARE(recorder.status(), QMediaRecorder::UnloadedStatus);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(recorder.error(), QMediaRecorder::ResourceError);
    QCOMPARE(recorder.errorString(), QStringLiteral("Audio input device failed"));

    const QByteArray file = TestSupport::readFile(path);
    QVERIFY(file.size() >= 44 + 96000);
    QCOMPARE(le32At(file, 4), quint32(file.size() - 8));
    QCOMPARE(le32At(file, 40), quint32(file.size() - 44));
    QCOMPARE((file.size() - 44) % 4, 0);
}

void tst_PulseRecorder::qrecordFromSource_data()
{
    PulseTestSupport::addServerRows();
}

// `qrecord -D <source> -d 1` records the real source, no fallback tone and no fallback line:
// the signal arrives unbroken. qrecord's -d is a timer started when the recording starts, so
// the length is a second of the server's audio give or take what the server hands over at
// the start (PipeWire sends a burst of its buffered audio first).
void tst_PulseRecorder::qrecordFromSource()
{
    PULSE_SERVER_FOR_ROW(server);
    const QString path = home->filePath(
        QStringLiteral("qrecord-%1.wav").arg(QLatin1String(QTest::currentDataTag())));
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PULSE_SERVER"), server->address());
    environment.remove(QStringLiteral("VIRTUAL_AUDIO_DEVICES"));
    process.setProcessEnvironment(environment);
    process.start(qrecord,
                  { QStringLiteral("-D"), QStringLiteral("Monitor of Null"), QStringLiteral("-d"),
                    QStringLiteral("1"), QStringLiteral("-r"), QStringLiteral("48000"),
                    QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-b"),
                    QStringLiteral("16"), path });
    QVERIFY(process.waitForStarted());
    QVERIFY(waitForFileData(path, 0));
    const QByteArray signal = PulseTestSupport::frameCounter(4800);
    QTest::qWait(300);
    std::unique_ptr<QProcess> player
        = server->play(QStringLiteral("null"), signal, QStringLiteral("s16le"), 48000, 2);
    QVERIFY(player);
    QVERIFY(process.waitForFinished(20000));
    const QByteArray err = process.readAllStandardError();
    QCOMPARE(process.exitCode(), 0);
    QVERIFY2(!err.contains("Virtual"), err.constData());
    QVERIFY(player->waitForFinished(20000));
    const QByteArray file = TestSupport::readFile(path);
    const int dataBytes = file.size() - 44;
    QCOMPARE(le32At(file, 40), quint32(dataBytes));
    QCOMPARE(dataBytes % 4, 0);
    QVERIFY2(dataBytes >= 48000 * 4 * 9 / 10 && dataBytes <= 48000 * 4 * 13 / 10,
             qPrintable(QString::number(dataBytes)));
    QVERIFY2(file.mid(44).contains(signal), "the signal did not reach qrecord's file unbroken");
}

void tst_PulseRecorder::qrecordListsSources()
{
    QString why;
    PulseServer *server = PulseTestSupport::server("pulseaudio", &why);
    QVERIFY2(server, qPrintable(why));
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PULSE_SERVER"), server->address());
    process.setProcessEnvironment(environment);
    process.start(qrecord, { QStringLiteral("-l") });
    QVERIFY(process.waitForFinished(20000));
    QCOMPARE(process.exitCode(), 0);
    const QByteArray out = process.readAllStandardOutput();
    QVERIFY2(out.contains("Monitor of Null"), out.constData());
}

void tst_PulseRecorder::qrecordOnADesktopServer_data()
{
    PulseTestSupport::addServerColumn();
    QTest::addColumn<QStringList>("arguments"); // the output file is added, but to -l
    QTest::addColumn<int>("channels"); // what python's wave reads; 0: a listing
    QTest::addColumn<int>("rate");
    const QStringList fromDefault { QStringLiteral("-d"), QStringLiteral("1") };
    const QStringList fromMonitor { QStringLiteral("-D"), QStringLiteral("Monitor of Null Output"),
                                    QStringLiteral("-d"), QStringLiteral("1") };
    // PulseAudio's default source is a mono float sine; PipeWire's the float monitor of its
    // null sink.
    PulseTestSupport::serverRow("pulseaudio", "pulseaudio: the default source")
        << fromDefault << 1 << 48000;
    PulseTestSupport::serverRow("pulseaudio", "pulseaudio: a 44.1 kHz stereo monitor")
        << fromMonitor << 2 << 44100;
    PulseTestSupport::serverRow("pulseaudio", "pulseaudio: the listing")
        << QStringList { QStringLiteral("-l") } << 0 << 0;
    PulseTestSupport::serverRow("pipewire", "pipewire: the default source")
        << fromDefault << 2 << 48000;
    PulseTestSupport::serverRow("pipewire", "pipewire: a 44.1 kHz stereo monitor")
        << fromMonitor << 2 << 44100;
    PulseTestSupport::serverRow("pipewire", "pipewire: the listing")
        << QStringList { QStringLiteral("-l") } << 0 << 0;
}

// With no settings, as a user would start it on a desktop's server: integer PCM that python's
// wave reads, in the chosen source's own rate and channels; a listing of the server's sources
// and no test device beside them.
void tst_PulseRecorder::qrecordOnADesktopServer()
{
    PULSE_SERVER_FOR_ROW(server);
    QFETCH(QStringList, arguments);
    QFETCH(int, channels);
    QFETCH(int, rate);
    const int module = server->loadNullSink(QStringLiteral("output"), QStringLiteral("s16le"),
                                            44100, 2, QStringLiteral("Null Output"));
    QVERIFY(module >= 0);
    const auto unload = qScopeGuard([&] { server->unloadModule(module); });
    const QString source = server->kind() == PulseServer::Kind::PulseAudio
        ? QStringLiteral("sine")
        : QStringLiteral("null.monitor");
    QVERIFY(!server->pactl({ QStringLiteral("set-default-source"), source }).isNull());
    const QString path = home->filePath(
        QStringLiteral("desktop-%1.wav").arg(QString::number(qHash(QTest::currentDataTag()))));
    if (channels > 0)
        arguments << path;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PULSE_SERVER"), server->address());
    environment.remove(QStringLiteral("VIRTUAL_AUDIO_DEVICES")); // the virtual backend's own
    process.setProcessEnvironment(environment);
    process.start(qrecord, arguments);
    QVERIFY(process.waitForFinished(20000));
    const QByteArray out = process.readAllStandardOutput();
    const QByteArray err = process.readAllStandardError();
    QVERIFY2(process.exitCode() == 0, err.constData());
    if (channels == 0) {
        QVERIFY2(out.contains("Monitor of Null Output"), out.constData());
        QVERIFY2(!out.contains("Virtual"), out.constData());
        return;
    }
    QProcess python;
    python.start(QStringLiteral("python3"),
                 { QStringLiteral("-c"),
                   QStringLiteral("import sys, wave\n"
                                  "w = wave.open(sys.argv[1])\n"
                                  "print(w.getnchannels(), w.getframerate(), w.getsampwidth())"),
                   path });
    QVERIFY(python.waitForFinished(10000));
    const QByteArray read = python.readAllStandardOutput().trimmed();
    QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
    QCOMPARE(read, QByteArray::number(channels) + ' ' + QByteArray::number(rate) + " 2");
}

// libpulse complains of a home it cannot make its directory in on every connection attempt;
// a process makes one.
void tst_PulseRecorder::userWithoutHomeWarnedOnce()
{
    QStringList command { qrecord, QStringLiteral("-l") };
    QString program = QStringLiteral("env");
    if (::geteuid() == 0) {
        // Root could make any home; the user nobody cannot.
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (setpriv.isEmpty())
            QSKIP("setpriv (util-linux) is missing");
        program = setpriv;
        command = QStringList { QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                QStringLiteral("--clear-groups"), QStringLiteral("env") }
            + command;
    }
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), QStringLiteral("/nonexistent/qtaudiocapture-home"));
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    environment.remove(QStringLiteral("PULSE_SERVER"));
    environment.remove(QStringLiteral("XDG_CONFIG_HOME"));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(QStringLiteral("/"));
    process.start(program, command);
    QVERIFY(process.waitForFinished(20000));
    const QByteArray err = process.readAllStandardError();
    QVERIFY2(err.count("Failed to create secure directory") <= 1, err.constData());
    QVERIFY2(process.exitStatus() == QProcess::NormalExit, err.constData());
}

QTEST_GUILESS_MAIN(tst_PulseRecorder)
#include "tst_pulserecorder.moc"
