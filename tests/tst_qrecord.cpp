// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>
#include <QtTest>

#include <csignal>

// qrecord as its users run it: a subprocess with its own plugin lookup (no QT_PLUGIN_PATH, no
// preferred-plugin setting from outside), recording virtual ramp devices into a private home.
// Files are read back with soxi and byte by byte: every option must reach the file, every way
// of stopping must leave a finalised one, and every error must say what went wrong.
class tst_QRecord : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void oneSecondClip();
    void options_data();
    void options();
    void device_data();
    void device();
    void location_data();
    void location();
    void stopSignal_data();
    void stopSignal();
    void interactive();
    void errors_data();
    void errors();
    void resultLineUnwritable();
    void listDevices();
    void controlCodes_data();
    void controlCodes();

private:
    struct Result
    {
        int exitCode = -1;
        QString out;
        QString err;
    };

    QProcessEnvironment environment(const QString &home, const QByteArray &devices) const;
    Result run(const QStringList &args, const QString &home,
               const QByteArray &devices = QByteArray(), const QString &cwd = QString()) const;
    static QString soxi(const QString &flag, const QString &path);
    static bool waitForText(QProcess &process, const QString &text, QByteArray *seen);

    QString qrecord;
    QByteArray devices;
};

namespace {

constexpr int wavHeaderBytes = 44;
constexpr int timeoutMs = 20000;

// A finalised WAV file says how long it is: RIFF size N - 8, data size N - 44.
bool isFinalisedWav(const QByteArray &file)
{
    if (file.size() < wavHeaderBytes || !file.startsWith("RIFF"))
        return false;
    const auto *h = reinterpret_cast<const uchar *>(file.constData());
    return qFromLittleEndian<quint32>(h + 4) == quint32(file.size() - 8)
        && qFromLittleEndian<quint32>(h + 40) == quint32(file.size() - wavHeaderBytes);
}

// Test-table shorthands (the project builds without implicit conversions from char strings).
QString text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

QStringList words(const char *line)
{
    return text(line).split(QLatin1Char(' '));
}

QString shellQuoted(const QString &word)
{
    QString quoted = word;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

} // namespace

void tst_QRecord::initTestCase()
{
    qrecord = qEnvironmentVariable("AUDIOCAPTURE_BUILD_DIR") + QStringLiteral("/bin/qrecord");
    QVERIFY2(QFileInfo(qrecord).isExecutable(), qPrintable(qrecord));
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("soxi")).isEmpty(),
             "soxi (Debian package sox) reads the files back");

    // "ramp" takes the formats the options ask for; "second" is apart in every way.
    devices = '['
        + TestSupport::rampDevice(QStringLiteral("ramp"), 0,
                                  R"("sampleRates":[8000,22050,48000],"channelCounts":[1,2],)"
                                  R"("sampleSizes":[8,16],"sampleTypes":["signed","unsigned"])")
        + ','
        + TestSupport::rampDevice(QStringLiteral("second"), 100,
                                  R"("sampleRates":[44100],"channelCounts":[1],)"
                                  R"("preferred":{"sampleRate":44100,"channelCount":1})")
        + ']';
}

QProcessEnvironment tst_QRecord::environment(const QString &home, const QByteArray &devs) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_PLUGIN_PATH"));
    env.remove(QStringLiteral("QT_MULTIMEDIA_PREFERRED_PLUGINS"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("VIRTUAL_AUDIO_DEVICES"),
               QString::fromUtf8(devs.isEmpty() ? devices : devs));
    return env;
}

tst_QRecord::Result tst_QRecord::run(const QStringList &args, const QString &home,
                                     const QByteArray &devs, const QString &cwd) const
{
    QProcess process;
    process.setProcessEnvironment(environment(home, devs));
    process.setWorkingDirectory(cwd.isEmpty() ? home : cwd);
    process.start(qrecord, args);
    Result result;
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
        result.err = QStringLiteral("qrecord did not finish");
        return result;
    }
    result.exitCode = process.exitCode();
    result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

QString tst_QRecord::soxi(const QString &flag, const QString &path)
{
    QProcess process;
    process.start(QStringLiteral("soxi"), { flag, path });
    process.waitForFinished(timeoutMs);
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

bool tst_QRecord::waitForText(QProcess &process, const QString &text, QByteArray *seen)
{
    QElapsedTimer timer;
    timer.start();
    while (!QString::fromLocal8Bit(*seen).contains(text)) {
        if (timer.elapsed() > timeoutMs || process.state() == QProcess::NotRunning)
            return false;
        process.waitForReadyRead(100);
        *seen += process.readAllStandardError();
    }
    return true;
}

void tst_QRecord::oneSecondClip()
{
    QTemporaryDir home;
    QVERIFY(QDir(home.path()).mkdir(QStringLiteral("Documents")));

    const Result r = run({ QStringLiteral("-d"), QStringLiteral("1") }, home.path());
    QCOMPARE(r.exitCode, 0);
    const QString path = home.filePath(QStringLiteral("Documents/clip_0001.wav"));
    const QRegularExpression summary(QStringLiteral("^%1: WAV, 16-bit signed, 48000 Hz, stereo, "
                                                    "1\\.0\\d s\\n$")
                                         .arg(QRegularExpression::escape(path)));
    QVERIFY2(summary.match(r.out).hasMatch(), qPrintable(r.out + r.err));

    QCOMPARE(soxi(QStringLiteral("-r"), path), QStringLiteral("48000"));
    QCOMPARE(soxi(QStringLiteral("-c"), path), QStringLiteral("2"));
    QCOMPARE(soxi(QStringLiteral("-b"), path), QStringLiteral("16"));
    const double seconds = soxi(QStringLiteral("-D"), path).toDouble();
    QVERIFY2(seconds >= 1.0 && seconds < 1.1, qPrintable(QString::number(seconds)));

    const QByteArray file = TestSupport::readFile(path);
    QVERIFY(isFinalisedWav(file));
    QCOMPARE(TestSupport::rampOffset(file.mid(wavHeaderBytes), 0), qint64(0));
}

void tst_QRecord::options_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("description");
    QTest::addColumn<bool>("silent");

    const QString stereo16 = QStringLiteral("WAV, 16-bit signed, 48000 Hz, stereo");
    QTest::newRow("rate") << words("-r 22050") << text("opt.wav")
                          << text("WAV, 16-bit signed, 22050 Hz, stereo") << false;
    QTest::newRow("channels") << words("--channels 1") << text("opt.wav")
                              << text("WAV, 16-bit signed, 48000 Hz, mono") << false;
    QTest::newRow("bits") << words("-b 8") << text("opt.wav")
                          << text("WAV, 8-bit unsigned, 48000 Hz, stereo") << false;
    QTest::newRow("quality") << words("-q very-low") << text("opt.wav")
                             << text("WAV, 8-bit unsigned, 8000 Hz, stereo") << false;
    QTest::newRow("quality and channels") << words("--quality low -c 1") << text("opt.wav")
                                          << text("WAV, 8-bit unsigned, 22050 Hz, mono") << false;
    QTest::newRow("raw") << words("-t raw") << text("opt.raw")
                         << text("raw PCM, 16-bit signed little-endian, 48000 Hz, stereo") << false;
    QTest::newRow("raw with rate and bits")
        << words("-t raw -r 8000 -b 8") << text("opt.raw")
        << text("raw PCM, 8-bit unsigned, 8000 Hz, stereo") << false;
    QTest::newRow("mute") << words("--mute") << text("opt.wav") << stereo16 << true;
    QTest::newRow("volume 0") << words("--volume 0") << text("opt.wav") << stereo16 << true;
}

void tst_QRecord::options()
{
    QFETCH(QStringList, args);
    QFETCH(QString, fileName);
    QFETCH(QString, description);
    QFETCH(bool, silent);

    QTemporaryDir home;
    const Result r = run(args << QStringLiteral("-d") << QStringLiteral("0.1")
                              << home.filePath(QStringLiteral("opt")),
                         home.path());
    QCOMPARE(r.exitCode, 0);
    const QString path = home.filePath(fileName);
    QVERIFY2(r.out.startsWith(path + QStringLiteral(": ") + description + QStringLiteral(", 0.1")),
             qPrintable(r.out + r.err));

    const QByteArray file = TestSupport::readFile(path);
    QByteArray data = file;
    if (fileName.endsWith(QLatin1String(".wav"))) {
        QVERIFY(isFinalisedWav(file));
        // The file says the same as qrecord: "WAV, <bits>-bit <type>, <rate> Hz, ...".
        const QStringList words = description.split(QRegularExpression(QStringLiteral("[ ,-]+")));
        QCOMPARE(soxi(QStringLiteral("-b"), path), words.at(1));
        QCOMPARE(soxi(QStringLiteral("-r"), path), words.at(4));
        QCOMPARE(soxi(QStringLiteral("-c"), path),
                 description.endsWith(QLatin1String("mono")) ? QStringLiteral("1")
                                                             : QStringLiteral("2"));
        data = file.mid(wavHeaderBytes);
    } else {
        QVERIFY(!file.startsWith("RIFF"));
    }
    QVERIFY(!data.isEmpty());
    if (silent)
        QCOMPARE(data, QByteArray(data.size(), '\0'));
    else
        QCOMPARE(TestSupport::rampOffset(data, 0), qint64(0));
}

void tst_QRecord::device_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("rampStart");
    QTest::addColumn<QString>("rate");

    QTest::newRow("default device") << QStringList() << 0 << text("48000");
    QTest::newRow("second device") << words("-D second") << 100 << text("44100");
}

void tst_QRecord::device()
{
    QFETCH(QStringList, args);
    QFETCH(int, rampStart);
    QFETCH(QString, rate);

    QTemporaryDir home;
    const QString path = home.filePath(QStringLiteral("dev.wav"));
    const Result r
        = run(args << QStringLiteral("-d") << QStringLiteral("0.1") << path, home.path());
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(soxi(QStringLiteral("-r"), path), rate);
    // Each device's stream begins at its own ramp start, so the first byte names the device.
    const QByteArray data = TestSupport::readFile(path).mid(wavHeaderBytes);
    QVERIFY(!data.isEmpty());
    QCOMPARE(TestSupport::rampOffset(data, rampStart), qint64(0));
}

void tst_QRecord::location_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<QStringList>("directories");
    QTest::addColumn<QString>("workingDirectory");
    QTest::addColumn<QString>("expected");

    QTest::newRow("nothing, with Documents")
        << QString() << words("Documents") << QString() << text("Documents/clip_0001.wav");
    QTest::newRow("nothing, no Documents")
        << QString() << QStringList() << QString() << text("clip_0001.wav");
    QTest::newRow("relative name")
        << text("take") << words("Documents work") << text("work") << text("work/take.wav");
    QTest::newRow("existing directory")
        << text("$HOME/takes") << words("takes") << QString() << text("takes/clip_0001.wav");
    QTest::newRow("file") << text("$HOME/a/b.wav") << words("a") << QString() << text("a/b.wav");
}

void tst_QRecord::location()
{
    QFETCH(QString, location);
    QFETCH(QStringList, directories);
    QFETCH(QString, workingDirectory);
    QFETCH(QString, expected);

    QTemporaryDir home;
    for (const QString &dir : qAsConst(directories))
        QVERIFY(QDir(home.path()).mkpath(dir));
    QStringList args { QStringLiteral("-d"), QStringLiteral("0.1") };
    if (!location.isEmpty())
        args << location.replace(QLatin1String("$HOME"), home.path());

    const Result r = run(args, home.path(), QByteArray(),
                         workingDirectory.isEmpty() ? QString() : home.filePath(workingDirectory));
    QCOMPARE(r.exitCode, 0);
    const QString path = home.filePath(expected);
    QVERIFY2(r.out.startsWith(path + QStringLiteral(": WAV")), qPrintable(r.out + r.err));
    QVERIFY(isFinalisedWav(TestSupport::readFile(path)));
}

void tst_QRecord::stopSignal_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<int>("count");

    QTest::newRow("SIGINT") << SIGINT << 1;
    QTest::newRow("SIGTERM") << SIGTERM << 1;
    QTest::newRow("SIGHUP") << SIGHUP << 1;
    // A burst: some arrive while the file is being finalised, some after it is done.
    QTest::newRow("SIGINT burst") << SIGINT << 200;
}

void tst_QRecord::stopSignal()
{
    QFETCH(int, signalNumber);
    QFETCH(int, count);

    QTemporaryDir home;
    const QString path = home.filePath(QStringLiteral("sig.wav"));
    QProcess process;
    process.setProcessEnvironment(environment(home.path(), QByteArray()));
    process.start(qrecord, { path });
    QByteArray err;
    QVERIFY2(waitForText(process, QStringLiteral("Recording "), &err), err.constData());
    QTest::qWait(200);
    const pid_t pid = pid_t(process.processId());
    QCOMPARE(::kill(pid, signalNumber), 0);
    for (int i = 1; i < count && !process.waitForFinished(0); ++i) {
        ::kill(pid, signalNumber);
        QThread::usleep(200);
    }

    QVERIFY(process.state() == QProcess::NotRunning || process.waitForFinished(timeoutMs));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QVERIFY(QString::fromLocal8Bit(process.readAllStandardOutput())
                .startsWith(path + QLatin1Char(':')));

    const QByteArray file = TestSupport::readFile(path);
    QVERIFY(isFinalisedWav(file));
    const QByteArray data = file.mid(wavHeaderBytes);
    QVERIFY2(data.size() >= 48000 * 4 / 10, qPrintable(QString::number(data.size())));
    QCOMPARE(TestSupport::rampOffset(data, 0), qint64(0));
}

void tst_QRecord::interactive()
{
    QTemporaryDir home;
    const QString path = home.filePath(QStringLiteral("keys.wav"));
    QProcess process;
    process.setProcessEnvironment(environment(home.path(), QByteArray()));
    process.start(qrecord, { QStringLiteral("-i"), path });
    QByteArray err;
    QVERIFY2(waitForText(process, QStringLiteral("Recording "), &err), err.constData());
    process.write("\n");
    QVERIFY2(waitForText(process, QStringLiteral("\nPaused\n"), &err), err.constData());
    process.write(" ");
    QVERIFY2(waitForText(process, QStringLiteral("\nRecording again\n"), &err), err.constData());
    process.write("q");

    QVERIFY(process.waitForFinished(timeoutMs));
    QCOMPARE(process.exitCode(), 0);
    const QByteArray file = TestSupport::readFile(path);
    QVERIFY(isFinalisedWav(file));
    // Pausing loses nothing and adds nothing: the ramp runs on unbroken.
    QCOMPARE(TestSupport::rampOffset(file.mid(wavHeaderBytes), 0), qint64(0));
}

void tst_QRecord::errors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("devices");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    const QByteArray none("[]");
    QTest::newRow("unknown option")
        << words("--loud") << QByteArray() << 2 << text("qrecord: Unknown option 'loud'.");
    QTest::newRow("bad rate") << words("-r fast") << QByteArray() << 2
                              << text("qrecord: --rate takes a sample rate in Hz, not 'fast'");
    QTest::newRow("bad bits") << words("-b 12") << QByteArray() << 2
                              << text("qrecord: --bits takes 8, 16, 24 or 32, not '12'");
    QTest::newRow("bad duration") << words("-d 0") << QByteArray() << 2
                                  << text("qrecord: --duration takes a number of seconds above 0");
    QTest::newRow("bad type") << words("-t mp3") << QByteArray() << 2
                              << text("qrecord: --type takes wav or raw, not 'mp3'");
    QTest::newRow("volume above 1") << words("--volume 1.5") << QByteArray() << 2
                                    << text("qrecord: --volume takes a gain from 0 to 1");
    QTest::newRow("quality with rate") << words("-q high -r 8000") << QByteArray() << 2
                                       << text("qrecord: --quality sets the rate and bits itself");
    QTest::newRow("two locations")
        << words("a.wav b.wav") << QByteArray() << 2 << text("qrecord: only one LOCATION, not 2");
    QTest::newRow("unwritable location")
        << words("-d 1 $HOME/missing/x.wav") << QByteArray() << 1
        << text("qrecord: $HOME/missing/x.wav: Can't open output location");
    QTest::newRow("full disk") << words("-d 1 full.wav") << QByteArray() << 1
                               << text("qrecord: $HOME/full.wav: Can't write to output location");
    QTest::newRow("unknown device")
        << words("-D third") << QByteArray() << 1
        << text("qrecord: no input device is named \"third\"; the input devices are \"ramp\", "
                "\"second\"");
    QTest::newRow("no input device")
        << words("-d 1") << none << 1 << text("qrecord: No input device available.");
    QTest::newRow("list without devices")
        << words("-l") << none << 1 << text("qrecord: no input devices");
}

void tst_QRecord::errors()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, devices);
    QFETCH(int, exitCode);
    QFETCH(QString, message);

    QTemporaryDir home;
    // Writes to /dev/full fail with ENOSPC, as on a full disk.
    QVERIFY(QFile::link(QStringLiteral("/dev/full"), home.filePath(QStringLiteral("full.wav"))));
    for (QString &arg : args)
        arg.replace(QLatin1String("$HOME"), home.path());

    const Result r = run(args, home.path(), devices);
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2(r.err.contains(message.replace(QLatin1String("$HOME"), home.path())),
             qPrintable(r.err));
    QVERIFY(r.out.isEmpty());
    QVERIFY(!QFile::exists(home.filePath(QStringLiteral("clip_0001.wav"))));
}

void tst_QRecord::resultLineUnwritable()
{
    // Scripts read the result line: a recording whose line cannot be written has not succeeded,
    // although the file itself is complete.
    QTemporaryDir home;
    QProcess process;
    process.setProcessEnvironment(environment(home.path(), devices));
    process.setWorkingDirectory(home.path());
    process.setStandardOutputFile(QStringLiteral("/dev/full"));
    process.start(qrecord, words("-d 0.2 take.wav"));
    QVERIFY(process.waitForFinished(timeoutMs));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    QVERIFY(isFinalisedWav(TestSupport::readFile(home.filePath(QStringLiteral("take.wav")))));
}

void tst_QRecord::listDevices()
{
    QTemporaryDir home;
    const QByteArray secondDefault = QByteArray(devices).replace(
        "\"name\":\"second\"", "\"name\":\"second\",\"default\":true");
    const Result r = run({ QStringLiteral("--list-devices") }, home.path(), secondDefault);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out,
             QStringLiteral("  ramp: 8000, 22050, 48000 Hz; 1, 2 channels\n"
                            "* second (default): 44100 Hz; 1 channel\n"));
    QCOMPARE(r.err, QString());
}

void tst_QRecord::controlCodes_data()
{
    QTest::addColumn<bool>("terminal");

    QTest::newRow("pipe") << false;
    QTest::newRow("terminal") << true;
}

void tst_QRecord::controlCodes()
{
    QFETCH(bool, terminal);

    QTemporaryDir home;
    const QString path = home.filePath(QStringLiteral("cc.wav"));
    const QStringList args { QStringLiteral("-d"), QStringLiteral("0.3"), path };
    if (!terminal) {
        const Result r = run(args, home.path());
        QCOMPARE(r.exitCode, 0);
        // One line at the start, one at the end, and nothing else.
        QCOMPARE(r.err, QStringLiteral("Recording ~/cc.wav from \"ramp\" for 0.3 s\n"));
        QVERIFY(r.out.startsWith(path + QStringLiteral(": WAV")));
        QCOMPARE(r.out.count(QLatin1Char('\n')), 1);
        QVERIFY(!r.out.contains(QLatin1Char('\r')) && !r.out.contains(QLatin1Char('\x1b')));
        return;
    }

    // script(1) runs qrecord on a pseudo-terminal and copies what it writes there.
    const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
    if (script.isEmpty())
        QSKIP("script (util-linux) is needed for a terminal");
    QStringList words { shellQuoted(qrecord) };
    for (const QString &arg : args)
        words << shellQuoted(arg);
    QProcess process;
    process.setProcessEnvironment(environment(home.path(), QByteArray()));
    process.start(
        script,
        { QStringLiteral("-qec"), words.join(QLatin1Char(' ')), QStringLiteral("/dev/null") });
    QVERIFY(process.waitForFinished(timeoutMs));
    QCOMPARE(process.exitCode(), 0);
    const QString seen = QString::fromLocal8Bit(process.readAllStandardOutput());
    QVERIFY2(seen.contains(QStringLiteral("\r\x1b[KRecording 00:00.")), qPrintable(seen));
    QVERIFY(seen.contains(QStringLiteral("\r\x1b[K") + path + QStringLiteral(": WAV")));
    // The live line takes the place of the start line.
    QVERIFY(!seen.contains(QStringLiteral("from \"ramp\"")));
}

QTEST_GUILESS_MAIN(tst_QRecord)
#include "tst_qrecord.moc"
