// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

// The recording process coming to an end it did not choose: killed outright (kill -9), or
// asked to end by SIGINT or SIGTERM, once or with a second SIGINT arriving while the file is
// being finalised. A killed recorder leaves a WAV file whose header still says "length
// unknown", which sox, python's wave module and libsndfile read to its end; a signalled one
// finalises its file. Either way every byte that reached the disk is there, unbroken.
//
// The recorders under test are qrecord, when it has been built, and a minimal recorder that
// this program becomes when started with --record PATH: a QAudioRecorder that stops on SIGINT
// or SIGTERM, as any application using the plugin would.

#include "testsupport.h"

#include <QAudioRecorder>
#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>
#include <QtTest>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

using namespace TestSupport;

namespace {

// --- The minimal recorder ------------------------------------------------------------------

int signalPipe[2] = { -1, -1 };

void onSignal(int number)
{
    const int saved = errno;
    const char byte = char(number);
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

// Records into `path` until SIGINT or SIGTERM, then stops and exits 0 once the file is
// finalised. Further signals while stopping change nothing.
int runRecorder(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return 2;
    struct sigaction action = {};
    action.sa_handler = onSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    QAudioRecorder recorder;
    QObject::connect(&recorder, QOverload<QMediaRecorder::Error>::of(&QMediaRecorder::error), [&] {
        std::fprintf(stderr, "recorder error: %s\n", qPrintable(recorder.errorString()));
        app.exit(1);
    });
    QObject::connect(&recorder, &QMediaRecorder::statusChanged, [&](QMediaRecorder::Status s) {
        if (s == QMediaRecorder::UnloadedStatus && recorder.state() == QMediaRecorder::StoppedState)
            app.quit();
    });
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        char bytes[64];
        while (::read(signalPipe[0], bytes, sizeof bytes) > 0) { }
        recorder.stop();
    });

    if (!recorder.setOutputLocation(QUrl::fromLocalFile(QFile::decodeName(argv[2]))))
        return 2;
    recorder.record();
    return app.exec();
}

// --- The test ------------------------------------------------------------------------------

QString qrecordPath()
{
    return QFile::decodeName(qgetenv("AUDIOCAPTURE_BUILD_DIR")) + QStringLiteral("/bin/qrecord");
}

// Waits until at least `bytes` of the file are on the disk.
bool waitForDiskSize(const QString &path, qint64 bytes, QProcess &process)
{
    return QTest::qWaitFor(
               [&] {
                   return QFileInfo(path).size() >= bytes
                       || process.state() == QProcess::NotRunning;
               },
               10000)
        && process.state() == QProcess::Running;
}

qint64 headerField(const QByteArray &file, int offset)
{
    return qFromLittleEndian<quint32>(file.constData() + offset);
}

// Output of a reader tool, or a null array (with a warning) when it failed.
QByteArray run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(program), process.readAllStandardError().constData());
        return QByteArray();
    }
    return process.readAllStandardOutput();
}

// The sample data python's wave module reads, in blocks until it runs out, as a reader of a
// header with the "unknown" sizes has to.
const char pythonReader[] = "import sys, wave\n"
                            "w = wave.open(sys.argv[1], 'rb')\n"
                            "while True:\n"
                            "    frames = w.readframes(65536)\n"
                            "    if not frames:\n"
                            "        break\n"
                            "    sys.stdout.buffer.write(frames)\n";

// Three independent readers get every whole frame of `frames` (`frameBytes` each) from the
// file at `path`.
void checkReaders(const QString &path, const QByteArray &frames, int frameBytes)
{
    const QByteArray python
        = run(QStringLiteral("python3"),
              { QStringLiteral("-c"), QString::fromLatin1(pythonReader), path });
    QCOMPARE(python.size(), frames.size());
    QVERIFY(python == frames);
    const QByteArray sox = run(QStringLiteral("sox"),
                               { QStringLiteral("-V1"), path, QStringLiteral("-t"),
                                 QStringLiteral("raw"), QStringLiteral("-") });
    QCOMPARE(sox.size(), frames.size());
    QVERIFY(sox == frames);
    const QString info = QString::fromLocal8Bit(run(QStringLiteral("sndfile-info"), { path }));
    QVERIFY2(QRegularExpression(QStringLiteral("^Frames\\s*: %1$").arg(frames.size() / frameBytes),
                                QRegularExpression::MultilineOption)
                 .match(info)
                 .hasMatch(),
             qPrintable(info));
}

void startRecorder(QProcess &process, const QString &recorder, const QString &path)
{
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (recorder == QLatin1String("qrecord"))
        process.start(qrecordPath(), { QStringLiteral("--quiet"), path });
    else
        process.start(QCoreApplication::applicationFilePath(),
                      { QStringLiteral("--record"), path });
}

} // namespace

class tst_FaultsProcess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void endedFromOutside_data();
    void endedFromOutside();
    void killedAtLowRate_data();
    void killedAtLowRate();
};

void tst_FaultsProcess::initTestCase()
{
    for (const char *tool : { "sox", "sndfile-info", "python3" }) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is needed to read the files back "
                                            "(scripts/install-deps.sh installs it)")
                                 .arg(QLatin1String(tool))));
    }
}

void tst_FaultsProcess::endedFromOutside_data()
{
    QTest::addColumn<QString>("recorder");
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<int>("repeat"); // further signals sent right after the first
    QTest::addColumn<bool>("finalised");

    for (const QString &recorder : { QStringLiteral("qrecord"), QStringLiteral("test recorder") }) {
        const QByteArray name = recorder.toUtf8();
        QTest::newRow(QByteArray(name + ", kill -9")) << recorder << SIGKILL << 0 << false;
        QTest::newRow(QByteArray(name + ", SIGINT")) << recorder << SIGINT << 0 << true;
        QTest::newRow(QByteArray(name + ", SIGTERM")) << recorder << SIGTERM << 0 << true;
        // A burst, so that some arrive while the file is being finalised.
        QTest::newRow(QByteArray(name + ", SIGINT again while finalising"))
            << recorder << SIGINT << 50 << true;
    }
}

void tst_FaultsProcess::endedFromOutside()
{
    QFETCH(QString, recorder);
    QFETCH(int, signalNumber);
    QFETCH(int, repeat);
    QFETCH(bool, finalised);

    setVirtualDevices('[' + rampDevice() + ']');
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("take.wav"));

    QProcess process;
    if (recorder == QLatin1String("qrecord") && !QFileInfo(qrecordPath()).isExecutable())
        QSKIP("qrecord is not built in this tree");
    startRecorder(process, recorder, path);
    QVERIFY(process.waitForStarted());

    // Well into the recording: several of the file's buffer flushes have reached the disk.
    QVERIFY(waitForDiskSize(path, 64 * 1024, process));
    const qint64 before = QFileInfo(path).size();
    const pid_t pid = pid_t(process.processId());
    QCOMPARE(::kill(pid, signalNumber), 0);
    for (int i = 0; i < repeat && process.state() == QProcess::Running; ++i) {
        ::kill(pid, SIGINT);
        QThread::usleep(200);
    }
    QVERIFY(process.waitForFinished(10000));

    const QByteArray file = readFile(path);
    QVERIFY(file.size() >= before);
    QVERIFY(file.startsWith("RIFF"));
    const qint64 data = file.size() - 44;
    if (finalised) {
        QCOMPARE(headerField(file, 4), file.size() - 8);
        QCOMPARE(headerField(file, 40), data);
    } else {
        QCOMPARE(headerField(file, 4), qint64(0xFFFFFFFF));
        QCOMPARE(headerField(file, 40), qint64(0xFFFFFFFF));
    }
    QCOMPARE(rampOffset(file.mid(44), 0), qint64(0));

    // Three independent readers get every whole frame that is there (stereo 16-bit: 4 bytes).
    checkReaders(path, file.mid(44, int(data / 4 * 4)), 4);
    if (QTest::currentTestFailed())
        return;

    // The recording succeeded, so the process must say so, also when more signals came while
    // it was ending: a recorder that puts the default handlers back on its way out dies of
    // them after its file is finished, and a script then takes the take for lost.
    if (finalised) {
        QVERIFY2(process.exitStatus() == QProcess::NormalExit,
                 "file intact, but the recorder was killed by a signal that came after it");
        QCOMPARE(process.exitCode(), 0);
    } else {
        QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    }
}

void tst_FaultsProcess::killedAtLowRate_data()
{
    QTest::addColumn<QString>("recorder");
    QTest::addColumn<int>("audioBytes"); // what the device delivers before it goes idle

    // 8 kHz mono 8-bit: 8000 bytes a second, so a 64 KiB span would hold 8 s of audio.
    for (const QString &recorder : { QStringLiteral("qrecord"), QStringLiteral("test recorder") }) {
        const QByteArray name = recorder.toUtf8();
        QTest::newRow(QByteArray(name + ", before any audio")) << recorder << 0;
        QTest::newRow(QByteArray(name + ", after 2.6 s of audio")) << recorder << 20800;
    }
}

void tst_FaultsProcess::killedAtLowRate()
{
    // Killed at a low byte rate: the header is on the disk from the start, and at most a
    // quarter of a second of the audio delivered is lost.
    QFETCH(QString, recorder);
    QFETCH(int, audioBytes);

    if (recorder == QLatin1String("qrecord") && !QFileInfo(qrecordPath()).isExecutable())
        QSKIP("qrecord is not built in this tree");
    setVirtualDevices('['
                      + rampDevice(QStringLiteral("ramp"), 0,
                                   "\"sampleRates\":[8000],\"channelCounts\":[1],"
                                   "\"sampleSizes\":[8],\"sampleTypes\":[\"unsigned\"],"
                                   "\"idleAfterBytes\":"
                                       + QByteArray::number(audioBytes))
                      + ']');
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("take.wav"));
    const int lossBound = 8000 / 4;

    QProcess process;
    startRecorder(process, recorder, path);
    QVERIFY(process.waitForStarted());
    // The device delivers in real time and then nothing more: waiting is for the audio to be
    // delivered, and whatever has not reached the disk by then never will before the kill.
    const qint64 expected = 44 + qMax(0, audioBytes - lossBound);
    QVERIFY(QTest::qWaitFor(
        [&] {
            return QFileInfo(path).size() >= expected || process.state() == QProcess::NotRunning;
        },
        30000));
    QCOMPARE(process.state(), QProcess::Running);
    QCOMPARE(::kill(pid_t(process.processId()), SIGKILL), 0);
    QVERIFY(process.waitForFinished(10000));

    const QByteArray file = readFile(path);
    QVERIFY(file.size() >= expected);
    QVERIFY(file.size() <= 44 + audioBytes);
    QVERIFY(file.startsWith("RIFF"));
    QCOMPARE(headerField(file, 4), qint64(0xFFFFFFFF));
    QCOMPARE(headerField(file, 40), qint64(0xFFFFFFFF));
    QCOMPARE(headerField(file, 24), qint64(8000));
    QCOMPARE(file.mid(44), rampBytes(0, 0, file.size() - 44));
    checkReaders(path, file.mid(44), 1);
}

int main(int argc, char **argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--record") == 0)
        return runRecorder(argc, argv);
    QCoreApplication app(argc, argv);
    tst_FaultsProcess test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_faultsprocess.moc"
