// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "clipinfo.h"
#include "durationspec.h"
#include "filetype.h"
#include "formatspec.h"
#include "tagspec.h"
#include "testsupport.h"
#ifdef QRECORD_TEST_ALSA
#include "alsatestsupport.h"
#endif

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QMap>
#include <QMediaMetaData>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>
#include <QtTest>

#include <cmath>
#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

// qrecord as its users run it: a subprocess with its own plugin lookup (no QT_PLUGIN_PATH, no
// preferred-plugin setting from outside), recording virtual ramp devices into a private home.
// Files are read back with soxi and byte by byte: every option must reach the file, every way
// of stopping must leave a finalised one holding exactly the asked frames, and every error must
// say what went wrong. The parts without a recorder (durations, the file description) are
// tested directly.
class tst_QRecord : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs these slots in the order declared, with initTestCase() first: if that fails,
    // none of the others runs. A slot named X_data fills the table for X, which then runs once for
    // each row. The two names must stay a pair, and the columns added in the one must match the
    // QFETCH names and types in the other.
    void initTestCase();
    void oneSecondClip();
    void options_data();
    void options();
    void compressed_data();
    void compressed();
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
    void listDevices_data();
    void listDevices();
    void alsaNames_data();
    void alsaNames();
    void controlCodes_data();
    void controlCodes();
    void durationSyntax_data();
    void durationSyntax();
    void frameExact_data();
    void frameExact();
    void notRegularFile_data();
    void notRegularFile();
    void stalledReader_data();
    void stalledReader();
    void movedTake_data();
    void movedTake();
    void stoppedProcess_data();
    void stoppedProcess();
    void habits_data();
    void habits();
    void tags_data();
    void tags();
    void formatChange_data();
    void formatChange();
    void openFailureReason_data();
    void openFailureReason();
    void fallback_data();
    void fallback();
    void idleInput_data();
    void idleInput();
    void interactiveEndOfInput_data();
    void interactiveEndOfInput();
    void liveLine_data();
    void liveLine();
    void takeSummary();
    void stdoutTerminal();
    void stdoutAppending();
    void closedDescriptors_data();
    void closedDescriptors();
    void undecodableName_data();
    void undecodableName();
    void describeWav_data();
    void describeWav();
    void fileTypeOfName_data();
    void fileTypeOfName();
    void bitRateText_data();
    void bitRateText();
    void tagText_data();
    void tagText();
    void sampleFormatText_data();
    void sampleFormatText();
    void rateText_data();
    void rateText();
    void manPageAndCompletion();

private:
    // What one finished child process left behind. Both streams are decoded with the local 8-bit
    // codec, so patterns can be matched against them directly.
    struct Result
    {
        // Stays -1 when the process did not finish, a value no case expects. The comparison with
        // 0, 1 or 2 then fails, and `err` says why.
        int exitCode = -1;
        QString out;
        QString err;
    };

    // An empty `devices` stands for the two devices initTestCase() describes. A case that wants no
    // device at all passes the JSON text "[]" instead.
    QProcessEnvironment environment(const QString &home, const QByteArray &devices) const;
    // Runs `command` with sh -c, qrecord as $0 and `args` as $1...
    Result runShell(const QString &command, const QStringList &args, const QString &home,
                    const QByteArray &devices = QByteArray()) const;
    // `exitCode` is written only when script was found. On a null return it still holds what the
    // caller put there, so callers test for null first.
    QString runOnTerminal(const QStringList &args, const QString &home, int columns,
                          int *exitCode) const;
    // Starts qrecord directly, with no shell between: the arguments arrive as given, and nothing
    // expands $HOME or quotes. An empty `cwd` means `home`.
    Result run(const QStringList &args, const QString &home,
               const QByteArray &devices = QByteArray(), const QString &cwd = QString()) const;
    // Returns one trimmed value as text. When soxi cannot read the file the text comes back empty,
    // and the caller's comparison is what fails.
    static QString soxi(const QString &flag, const QString &path);
    // "codec,rate,channels" of the file's first audio stream, as ffprobe reads it.
    static QString ffprobe(const QString &path);
    // Reads stderr into `seen` until it holds `text`. What is read here is gone from the process,
    // so a caller that wants the whole of stderr must append the rest to the same array
    // afterwards.
    static bool waitForText(QProcess &process, const QString &text, QByteArray *seen);

    // Path of the built program, set once by initTestCase() and used by every way of starting it,
    // including as $0 of the shell commands.
    QString qrecord;
    // JSON array of the usual two devices, shared by the cases. A case that needs a variant must
    // change a copy, as listDevices() does.
    QByteArray devices;
};

namespace {

// RIFF header, a 16-byte fmt chunk and the data chunk's head: 12 + 24 + 8 bytes, so samples begin
// at offset 44. describeWav() builds the same layout by hand.
constexpr int wavHeaderBytes = 44;
// Limit for a single wait, not for a whole case. It is also shorter than the 30 s that idleInput()
// asks for, which that case relies on.
constexpr int timeoutMs = 20000;

// A finalised WAV file says how long it is: RIFF size N - 8, data size N - 44.
bool isFinalisedWav(const QByteArray &file)
{
    // The length must be checked first, since the fields read below reach up to byte 43. A file of
    // exactly 44 bytes passes: a take without samples is still a finalised one.
    if (file.size() < wavHeaderBytes || !file.startsWith("RIFF"))
        return false;
    // The fields are read byte-wise as little-endian, whatever the alignment of the buffer or the
    // byte order of the host.
    const auto *h = reinterpret_cast<const uchar *>(file.constData());
    // A stereo 16-bit take of 0.1 s at 48000 Hz has 4800 * 4 = 19200 data bytes. Its file is 19244
    // bytes long, with 19236 at offset 4 and 19200 at offset 40. A header left with placeholder
    // sizes fails both comparisons.
    return qFromLittleEndian<quint32>(h + 4) == quint32(file.size() - 8)
        && qFromLittleEndian<quint32>(h + 40) == quint32(file.size() - wavHeaderBytes);
}

// Test-table shorthands (the project builds without implicit conversions from char strings).
QString text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// Splits at each single blank and knows no quoting: two blanks in a row would give an empty
// argument. An argument with a blank in it needs a QStringList written out, as the "device named"
// row of fallback_data() has.
QStringList words(const char *line)
{
    return text(line).split(QLatin1Char(' '));
}

// Makes one shell word of any text. Inside single quotes only the quote itself is special, so each
// one closes the string, adds an escaped quote and opens the string again: it's becomes 'it'\''s'.
QString shellQuoted(const QString &word)
{
    QString quoted = word;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

} // namespace

// Finds the program and describes the devices that the other cases use. A missing program or soxi
// fails here, once, instead of in every case with a less telling message.
void tst_QRecord::initTestCase()
{
    // The variable has to come from whoever starts the test. Without it the path is /bin/qrecord,
    // and the check below prints the path it looked at.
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

// Builds on the environment of the test process as it is at the time of the call, so a variable a
// case sets with qputenv() before run() reaches the child too. alsaNames() depends on this.
QProcessEnvironment tst_QRecord::environment(const QString &home, const QByteArray &devs) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_PLUGIN_PATH"));
    env.remove(QStringLiteral("QT_MULTIMEDIA_PREFERRED_PLUGINS"));
    // A private home keeps takes out of the user's own. It also decides where a clip without a
    // name goes, and which paths the start line shortens to ~.
    env.insert(QStringLiteral("HOME"), home);
    // The variable is set in every environment made here. A case that needs it absent has to
    // remove it from the result, as fallback() does.
    env.insert(QStringLiteral("VIRTUAL_AUDIO_DEVICES"),
               QString::fromUtf8(devs.isEmpty() ? devices : devs));
    return env;
}

// Runs qrecord to its end and collects both streams. Use it where a take ends by itself; a case
// that has to act during the recording starts its own QProcess.
tst_QRecord::Result tst_QRecord::run(const QStringList &args, const QString &home,
                                     const QByteArray &devs, const QString &cwd) const
{
    QProcess process;
    process.setProcessEnvironment(environment(home, devs));
    // Relative locations and the numbered clip of a home without Documents land in this directory,
    // so it must exist before the start.
    process.setWorkingDirectory(cwd.isEmpty() ? home : cwd);
    process.start(qrecord, args);
    Result result;
    // A crash is treated like a timeout, because the exit code means nothing after one. The wait
    // also returns false when the program could not be started. Killing a process that has already
    // ended does nothing.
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

// For cases that need pipes, redirections or bytes that QProcess cannot pass on. A command that
// begins with exec turns the shell into qrecord, so the exit code is qrecord's own. In a pipeline
// it is that of the last command.
tst_QRecord::Result tst_QRecord::runShell(const QString &command, const QStringList &args,
                                          const QString &home, const QByteArray &devs) const
{
    QProcess process;
    process.setProcessEnvironment(environment(home, devs));
    process.setWorkingDirectory(home);
    // With sh -c the first word after the command becomes $0 and the rest $1 onwards, which is why
    // the program's path goes in front of the arguments.
    process.start(QStringLiteral("sh"),
                  QStringList { QStringLiteral("-c"), command, qrecord } + args);
    Result result;
    if (!process.waitForFinished(timeoutMs)) {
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

// qrecord on a pseudo-terminal of `columns` columns (script(1)); what it wrote there, or a
// null string when script is missing.
QString tst_QRecord::runOnTerminal(const QStringList &args, const QString &home, int columns,
                                   int *exitCode) const
{
    // The null string lets callers tell a machine without script(1), where they skip, from a run
    // that went wrong.
    const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
    if (script.isEmpty())
        return QString();
    // The width is set from inside the new terminal, before exec hands it to qrecord. The
    // arguments are quoted because script passes the joined text to a shell. The list hides the
    // helper words() for the rest of this method.
    QStringList words { QStringLiteral("stty cols %1 rows 24;").arg(columns),
                        QStringLiteral("exec"), shellQuoted(qrecord) };
    for (const QString &arg : args)
        words << shellQuoted(arg);
    QProcess process;
    process.setProcessEnvironment(environment(home, QByteArray()));
    process.setWorkingDirectory(home);
    // -q leaves out script's own messages, -e passes on the exit status of the command, and -c
    // names the command. The transcript goes to /dev/null, as the copy on standard output is the
    // one that is read.
    process.start(
        script,
        { QStringLiteral("-qec"), words.join(QLatin1Char(' ')), QStringLiteral("/dev/null") });
    // After a timeout the text seen so far is still returned, so that the caller's failure message
    // can show it.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
    }
    *exitCode = process.exitCode();
    // A terminal has one stream: what qrecord wrote to stdout and to stderr comes back here in the
    // order of writing. The terminal turns each newline into "\r\n", which callers have to look
    // for.
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

// The flags used by the cases are -r for the rate, -c for channels, -b for bits per sample, -s for
// samples per channel and -D for the length in seconds.
QString tst_QRecord::soxi(const QString &flag, const QString &path)
{
    QProcess process;
    process.start(QStringLiteral("soxi"), { flag, path });
    process.waitForFinished(timeoutMs);
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

// csv=p=0 leaves out the section name in front of the values, so a stereo FLAC file gives
// "flac,48000,2", the form of the `probed` column. A file ffprobe cannot read gives an empty text.
QString tst_QRecord::ffprobe(const QString &path)
{
    QProcess process;
    process.start(QStringLiteral("ffprobe"),
                  { QStringLiteral("-v"), QStringLiteral("error"),
                    QStringLiteral("-select_streams"), QStringLiteral("a:0"),
                    QStringLiteral("-show_entries"),
                    QStringLiteral("stream=codec_name,sample_rate,channels"), QStringLiteral("-of"),
                    QStringLiteral("csv=p=0"), path });
    process.waitForFinished(timeoutMs);
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

bool tst_QRecord::waitForText(QProcess &process, const QString &text, QByteArray *seen)
{
    QElapsedTimer timer;
    timer.start();
    // The text is looked for before the clock and the state are checked, so it counts even if the
    // process wrote it and ended during the last wait.
    while (!QString::fromLocal8Bit(*seen).contains(text)) {
        if (timer.elapsed() > timeoutMs || process.state() == QProcess::NotRunning)
            return false;
        // This wait ends early only for the current read channel, which is stdout by default,
        // while the text comes on stderr. The 100 ms is therefore the polling step at which new
        // stderr output is noticed.
        process.waitForReadyRead(100);
        *seen += process.readAllStandardError();
    }
    return true;
}

// The plain use: no name, no options but the duration. It ties together the numbered name under
// Documents, the result line, the header as soxi reads it and the samples themselves.
void tst_QRecord::oneSecondClip()
{
    QTemporaryDir home;
    // A clip without a name goes into Documents only if that directory exists; location() covers
    // the home without it.
    QVERIFY(QDir(home.path()).mkdir(QStringLiteral("Documents")));

    const Result r = run({ QStringLiteral("-d"), QStringLiteral("1") }, home.path());
    QCOMPARE(r.exitCode, 0);
    const QString path = home.filePath(QStringLiteral("Documents/clip_0001.wav"));
    // The path is escaped because its dots would match any character otherwise. The line allows
    // 1.00 to 1.09 s, the same span as the soxi check below; frameExact() is the case that asks
    // for the exact length.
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
    // Offset 0 means that the data begins at the ramp's first value and runs on unbroken to the
    // last byte. A lost, doubled or shifted block would give another result.
    QCOMPARE(TestSupport::rampOffset(file.mid(wavHeaderBytes), 0), qint64(0));
}

// Each row asks only for formats the "ramp" device of initTestCase() lists, so that the
// description can be fixed text. The location given is always "opt", and `fileName` tells which
// extension has to be added.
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
    // The presets are expected to set both rate and sample size here: very-low gives 8 bits at
    // 8000 Hz, low gives 8 bits at 22050 Hz. The channel count is left to -c.
    QTest::newRow("quality") << words("-Q very-low") << text("opt.wav")
                             << text("WAV, 8-bit unsigned, 8000 Hz, stereo") << false;
    QTest::newRow("quality and channels") << words("--quality low -c 1") << text("opt.wav")
                                          << text("WAV, 8-bit unsigned, 22050 Hz, mono") << false;
    QTest::newRow("raw") << words("-t raw") << text("opt.raw")
                         << text("raw PCM, 16-bit signed little-endian, 48000 Hz, stereo") << false;
    QTest::newRow("raw with rate and bits")
        << words("-t raw -r 8000 -b 8") << text("opt.raw")
        << text("raw PCM, 8-bit unsigned, 8000 Hz, stereo") << false;
    // Both silent rows keep the device's signed 16-bit samples, for which silence is all zero
    // bytes. In unsigned 8-bit samples silence is 128, so such a row would not fit the comparison
    // in options().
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
    // Only the start of the line is compared. The text stops after ", 0.1", so any duration from
    // 0.10 to 0.19 s passes.
    QVERIFY2(r.out.startsWith(path + QStringLiteral(": ") + description + QStringLiteral(", 0.1")),
             qPrintable(r.out + r.err));

    const QByteArray file = TestSupport::readFile(path);
    QByteArray data = file;
    if (fileName.endsWith(QLatin1String(".wav"))) {
        QVERIFY(isFinalisedWav(file));
        // The file says the same as qrecord: "WAV, <bits>-bit <type>, <rate> Hz, ...".
        const QStringList words = description.split(QRegularExpression(QStringLiteral("[ ,-]+")));
        // "WAV, 16-bit signed, 48000 Hz, stereo" splits into WAV, 16, bit, signed, 48000, Hz,
        // stereo: index 1 is the sample size and index 4 the rate. A description worded
        // differently would shift these.
        QCOMPARE(soxi(QStringLiteral("-b"), path), words.at(1));
        QCOMPARE(soxi(QStringLiteral("-r"), path), words.at(4));
        QCOMPARE(soxi(QStringLiteral("-c"), path),
                 description.endsWith(QLatin1String("mono")) ? QStringLiteral("1")
                                                             : QStringLiteral("2"));
        data = file.mid(wavHeaderBytes);
    } else {
        // A raw file has no header that soxi could read, so only the absence of one and the
        // samples are checked.
        QVERIFY(!file.startsWith("RIFF"));
    }
    // Needed before the comparison with zeros: an empty take equals an empty array and would pass
    // as silent.
    QVERIFY(!data.isEmpty());
    if (silent)
        QCOMPARE(data, QByteArray(data.size(), '\0'));
    else
        QCOMPARE(TestSupport::rampOffset(data, 0), qint64(0));
}

// The types with an encoder behind them. `description` is a regular expression, unlike in
// options_data(), because the bit rate in the line comes from the encoder and the file's length.
void tst_QRecord::compressed_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("fileName"); // under $HOME; "-": standard output into a pipe
    QTest::addColumn<QString>("description"); // a pattern, up to the duration
    QTest::addColumn<QString>("probed"); // what ffprobe reads: codec,rate,channels

    const QString kbits = QStringLiteral("\\d+ kbit/s, ");
    QTest::newRow("flac by name") << words("$HOME/x.flac") << text("x.flac")
                                  << text("FLAC, 16-bit, ") + kbits + text("48000 Hz, stereo")
                                  << text("flac,48000,2");
    QTest::newRow("flac by type") << words("-t flac $HOME/x") << text("x.flac")
                                  << text("FLAC, 16-bit, ") + kbits + text("48000 Hz, stereo")
                                  << text("flac,48000,2");
    // FLAC is lossless at each quality, so the preset must change neither the rate, as `probed`
    // shows, nor the samples, which compressed() decodes.
    QTest::newRow("flac, mono, most compressed")
        << words("-c 1 -Q very-high $HOME/x.flac") << text("x.flac")
        << text("FLAC, 16-bit, ") + kbits + text("48000 Hz, mono") << text("flac,48000,1");
    // The type given wins; the recorder adds its extension to the name.
    QTest::newRow("flac named .wav")
        << words("-t flac $HOME/x.wav") << text("x.wav.flac")
        << text("FLAC, 16-bit, ") + kbits + text("48000 Hz, stereo") << text("flac,48000,2");
    QTest::newRow("opus by name") << words("$HOME/x.opus") << text("x.opus")
                                  << text("Ogg Opus, ") + kbits + text("48000 Hz, stereo")
                                  << text("opus,48000,2");
    QTest::newRow("opus at 64 kbit/s")
        << words("-t opus -B 64 $HOME/x") << text("x.opus")
        << text("Ogg Opus, ") + kbits + text("48000 Hz, stereo") << text("opus,48000,2");
    QTest::newRow("vorbis by name")
        << words("$HOME/x.ogg") << text("x.ogg")
        << text("Ogg Vorbis, ") + kbits + text("48000 Hz, stereo") << text("vorbis,48000,2");
    QTest::newRow("vorbis as ogg, high quality")
        << words("-t ogg -Q high $HOME/x") << text("x.ogg")
        << text("Ogg Vorbis, ") + kbits + text("48000 Hz, stereo") << text("vorbis,48000,2");
    QTest::newRow("mp3 by name") << words("$HOME/x.mp3") << text("x.mp3")
                                 << text("MP3, ") + kbits + text("48000 Hz, stereo")
                                 << text("mp3,48000,2");
    QTest::newRow("mp3, mono 22050 Hz at 32 kbit/s")
        << words("-c 1 -r 22050 -B 32k $HOME/x.mp3") << text("x.mp3")
        << text("MP3, ") + kbits + text("22050 Hz, mono") << text("mp3,22050,1");
    // The only row here whose file lies in a subdirectory; compressed() then expects no file in
    // the home directory itself.
    QTest::newRow("numbered opus clip")
        << words("-t opus") << text("Documents/clip_0001.opus")
        << text("Ogg Opus, ") + kbits + text("48000 Hz, stereo") << text("opus,48000,2");
    // Into a pipe there is no file to read back, and so no bit rate: the probe's count.
    QTest::newRow("opus into a pipe") << words("-t opus -") << text("-")
                                      << text("Ogg Opus, 48000 Hz, stereo") << text("opus,48000,2");
}

// Records one short take, then checks it three ways: the result line against the pattern, the
// stream as ffprobe sees it, and for FLAC the decoded samples.
void tst_QRecord::compressed()
{
    QFETCH(QStringList, args);
    QFETCH(QString, fileName);
    QFETCH(QString, description);
    QFETCH(QString, probed);
    if (QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty())
        QFAIL("ffprobe (Debian package ffmpeg, scripts/install-deps.sh test) reads the files");

    QTemporaryDir home;
    QVERIFY(QDir(home.path()).mkdir(QStringLiteral("Documents")));
    // No shell sees these arguments in run(), so the $HOME of the table has to be put in here.
    for (QString &arg : args)
        arg.replace(QLatin1String("$HOME"), home.path());
    args << QStringLiteral("-d") << QStringLiteral("0.1");
    const bool toPipe = fileName == QLatin1String("-");
    const QString path = home.filePath(toPipe ? QStringLiteral("piped") : fileName);
    Result r;
    if (toPipe) {
        // The shell runs in the home directory, so "piped" is the file `path` names. The exit code
        // is cat's in this branch, and the result line matched below is what shows that qrecord
        // finished its take.
        r = runShell(QStringLiteral("\"$0\" \"$@\" | cat > piped"), args, home.path());
    } else {
        r = run(args, home.path());
    }
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    // A compressed file is not cut to the frame: it ends with the block (20 ms) that completed
    // the duration.
    const QRegularExpression line(
        QStringLiteral("^%1: %2, 0\\.1[0-2] s$")
            .arg(QRegularExpression::escape(toPipe ? QStringLiteral("-") : path), description),
        QRegularExpression::MultilineOption);
    // When the recording takes standard output, the result line moves to stderr, where the start
    // line and the summary stand too. The multiline option lets ^ and $ match that one line among
    // them.
    QVERIFY2(line.match(toPipe ? r.err : r.out).hasMatch(),
             qPrintable(line.pattern() + QLatin1Char('\n') + r.out + r.err));
    QCOMPARE(ffprobe(path), probed);
    // The one file asked for, nothing beside it.
    const QString top = toPipe ? QStringLiteral("piped") : fileName;
    // entryList() looks at the top directory only: the numbered clip under Documents is not in it,
    // so the list must be empty for that row.
    QCOMPARE(QDir(home.path()).entryList(QDir::Files),
             top.contains(QLatin1Char('/')) ? QStringList() : QStringList { top });

    if (probed.startsWith(QLatin1String("flac"))) {
        // Lossless: the ramp comes back byte for byte.
        QProcess flac;
        // Decodes to bare samples on standard output, with no header, in the signed little-endian
        // form of the device, so the result can be compared with the ramp directly.
        flac.start(QStringLiteral("flac"),
                   { QStringLiteral("-d"), QStringLiteral("-s"), QStringLiteral("-c"),
                     QStringLiteral("--force-raw-format"), QStringLiteral("--endian=little"),
                     QStringLiteral("--sign=signed"), path });
        QVERIFY(flac.waitForFinished(timeoutMs));
        QCOMPARE(flac.exitCode(), 0);
        const QByteArray data = flac.readAllStandardOutput();
        // 0.1 s at 48000 Hz is 4800 frames, and 2 bytes a frame is the mono row, the smallest.
        // Stereo takes hold at least twice that.
        QVERIFY(data.size() >= 4800 * 2);
        QCOMPARE(TestSupport::rampOffset(data, 0), qint64(0));
    }
}

// The ramp starts are those given to the two devices in initTestCase(): 0 for "ramp" and 100 for
// "second". They must be changed together.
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

// An empty `location` gives qrecord no name, and an empty `workingDirectory` means the home
// directory. Directories are made before the start, and `expected` is relative to the home
// directory.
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
    // A location that is an existing directory is filled with a numbered clip, while any other
    // name is taken as the file's own.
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

    // The working directory must be among the row's `directories`, because a process cannot be
    // started in one that does not exist.
    const Result r = run(args, home.path(), QByteArray(),
                         workingDirectory.isEmpty() ? QString() : home.filePath(workingDirectory));
    QCOMPARE(r.exitCode, 0);
    const QString path = home.filePath(expected);
    QVERIFY2(r.out.startsWith(path + QStringLiteral(": WAV")), qPrintable(r.out + r.err));
    QVERIFY(isFinalisedWav(TestSupport::readFile(path)));
}

// `count` is the number of signals sent. With one signal the case shows that it ends the take
// properly; with many, that repeated ones do not cut the finalising short.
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
    // By default these signals end a process at once. Waiting for the start line makes sure that
    // the recording has begun before the first one is sent.
    QVERIFY2(waitForText(process, QStringLiteral("Recording "), &err), err.constData());
    QTest::qWait(200);
    // The id is kept in a variable because processId() returns 0 once the process has ended, and
    // kill() with 0 would signal the test's own process group.
    const pid_t pid = pid_t(process.processId());
    QCOMPARE(::kill(pid, signalNumber), 0);
    // The first signal has to arrive; the others are sent without a check, since the process may
    // end at any moment. waitForFinished(0) only looks whether it has, and ends the burst then.
    for (int i = 1; i < count && !process.waitForFinished(0); ++i) {
        ::kill(pid, signalNumber);
        // 199 further signals at 200 microseconds or more apart spread the burst over at least 40
        // ms.
        QThread::usleep(200);
    }

    // waitForFinished() returns false for a process that has ended already, as it may have inside
    // the loop above, so the state is asked first.
    QVERIFY(process.state() == QProcess::NotRunning || process.waitForFinished(timeoutMs));
    // A process that died of the signal itself would be reported as a crash. Only one that caught
    // it and returned from its own run counts as a normal exit.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QVERIFY(QString::fromLocal8Bit(process.readAllStandardOutput())
                .startsWith(path + QLatin1Char(':')));

    const QByteArray file = TestSupport::readFile(path);
    QVERIFY(isFinalisedWav(file));
    const QByteArray data = file.mid(wavHeaderBytes);
    // 48000 * 4 / 10 is 19200 bytes, 0.1 s of stereo 16-bit audio. That is half of the 200 ms
    // waited, which leaves room for a slow start.
    QVERIFY2(data.size() >= 48000 * 4 / 10, qPrintable(QString::number(data.size())));
    QCOMPARE(TestSupport::rampOffset(data, 0), qint64(0));
}

// Drives a take by keys: a newline pauses, a space goes on, q stops. Each key is sent only after
// the answer to the one before has been seen, so no two of them arrive together.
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
    // `err` keeps everything read so far, so the newline on both sides is what makes this match a
    // whole line and not a part of another message.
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

// Exit code 2 stands for a command line that cannot be carried out as written, 1 for one that
// fails when it is tried. `message` only has to occur in stderr, so a row may give just the
// beginning of a long one.
void tst_QRecord::errors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("devices");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    // An empty JSON array, not an empty QByteArray: environment() would replace the latter with
    // the usual two devices.
    const QByteArray none("[]");
    QTest::newRow("unknown option")
        << words("--loud") << QByteArray() << 2 << text("qrecord: Unknown option 'loud'.");
    // Rows like this one spell out the accepted forms as the message lists them, so a form added
    // to qrecord has to be added here as well.
    QTest::newRow("bad rate") << words("-r fast") << QByteArray() << 2
                              << text("qrecord: --rate takes a sample rate in Hz or kHz (44100, "
                                      "44.1k), not 'fast'");
    QTest::newRow("rate of no whole Hz") << words("-r 44.1005k") << QByteArray() << 2
                                         << text("qrecord: --rate takes a sample rate in Hz");
    QTest::newRow("unknown sample format")
        << words("-f S8") << QByteArray() << 2
        << text("qrecord: --format takes U8, S16_LE, S24_LE, S24_3LE, S32_LE, FLOAT_LE, cd, dat, "
                "not 'S8'");
    QTest::newRow("format and bits disagree")
        << words("-f S16_LE -b 8") << QByteArray() << 2
        << text("qrecord: --format S16_LE is 16-bit, --bits says 8; give one");
    QTest::newRow("sample format for a lossy type")
        << words("-f S16_LE x.opus") << QByteArray() << 2
        << text("qrecord: --format is for wav, raw and flac; opus has no sample format");
    QTest::newRow("float for flac") << words("-f FLOAT_LE -t flac") << QByteArray() << 2
                                    << text("qrecord: --format FLOAT_LE is for wav and raw");
    QTest::newRow("bad bits") << words("-b 12") << QByteArray() << 2
                              << text("qrecord: --bits takes 8, 16, 24 or 32, not '12'");
    QTest::newRow("negative duration")
        << words("-d -1") << QByteArray() << 2 << text("qrecord: --duration takes a time");
    QTest::newRow("bad duration form") << words("-d 1:75") << QByteArray() << 2
                                       << text("qrecord: --duration takes a time (90, 1.5s, "
                                               "250ms, 1:30, 00:01:30.5; 0: no limit), not "
                                               "'1:75'");
    // -q is quiet, as in arecord and sox: a -d after it is an option again.
    QTest::newRow("-q is quiet") << words("-q -d 1 a.wav b.wav") << QByteArray() << 2
                                 << text("qrecord: only one LOCATION, not 2");
    QTest::newRow("bad type") << words("-t aac") << QByteArray() << 2
                              << text("qrecord: --type takes wav, raw, flac, opus, vorbis, mp3, "
                                      "not 'aac'");
    QTest::newRow("volume above 1") << words("--volume 1.5") << QByteArray() << 2
                                    << text("qrecord: --volume takes a gain from 0 to 1");
    // The two quality rows differ in how the type is found: wav is the default, raw comes from the
    // name's extension. The message must name the type that applies.
    QTest::newRow("quality with rate")
        << words("-Q high -r 8000") << QByteArray() << 2
        << text("qrecord: --quality sets the rate and bits of wav itself");
    QTest::newRow("quality with bits, raw by name")
        << words("-Q high -b 8 x.raw") << QByteArray() << 2
        << text("qrecord: --quality sets the rate and bits of raw itself");
    QTest::newRow("bit rate for wav") << words("-B 64") << QByteArray() << 2
                                      << text("qrecord: --bit-rate is for opus, vorbis and mp3, "
                                              "not wav");
    QTest::newRow("bit rate for flac by name")
        << words("-B 64 x.flac") << QByteArray() << 2
        << text("qrecord: --bit-rate is for opus, vorbis and mp3, not flac");
    QTest::newRow("bit rate unreadable")
        << words("-t opus -B fast") << QByteArray() << 2
        << text("qrecord: --bit-rate takes 6 to 512 kbit/s (64, 64k or 64000), not 'fast'");
    // The limits from both sides and in both notations: 5 is read as 5 kbit/s, 600000 as bit/s,
    // that is 600 kbit/s, and the range is 6 to 512.
    QTest::newRow("bit rate too low") << words("-B 5 x.mp3") << QByteArray() << 2
                                      << text("qrecord: --bit-rate takes 6 to 512 kbit/s");
    QTest::newRow("bit rate too high") << words("-B 600000 x.ogg") << QByteArray() << 2
                                       << text("qrecord: --bit-rate takes 6 to 512 kbit/s");
    QTest::newRow("bit rate with quality")
        << words("-t vorbis -Q high -B 128") << QByteArray() << 2
        << text("qrecord: --quality and --bit-rate are two ways to set the same; give one");
    QTest::newRow("bits for a lossy type")
        << words("-b 16 x.opus") << QByteArray() << 2
        << text("qrecord: --bits is for wav, raw and flac; opus has no sample size");
    // The type given wins over the name's extension.
    QTest::newRow("bit rate for wav named .mp3")
        << words("-t wav -B 64 x.mp3") << QByteArray() << 2
        << text("qrecord: --bit-rate is for opus, vorbis and mp3, not wav");
    QTest::newRow("tag without a value") << words("--tag TITLE") << QByteArray() << 2
                                         << text("qrecord: --tag takes KEY=VALUE, not 'TITLE'");
    QTest::newRow("unknown tag") << words("--tag MOOD=calm") << QByteArray() << 2
                                 << text("qrecord: --tag knows no tag 'MOOD'; it knows TITLE, ");
    QTest::newRow("track number not a number")
        << words("--tag tracknumber=two") << QByteArray() << 2
        << text("qrecord: --tag TRACKNUMBER takes a number, not 'two'");
    QTest::newRow("json without a listing")
        << words("--json") << QByteArray() << 2 << text("qrecord: --json is for --list-devices");
    QTest::newRow("two locations")
        << words("a.wav b.wav") << QByteArray() << 2 << text("qrecord: only one LOCATION, not 2");
    // "missing" is never created, so opening fails. openFailureReason() checks the reason given in
    // brackets after this message.
    QTest::newRow("unwritable location")
        << words("-d 1 $HOME/missing/x.wav") << QByteArray() << 1
        << text("qrecord: $HOME/missing/x.wav: Can't open output location");
    QTest::newRow("full disk") << words("-d 1 full.wav") << QByteArray() << 1
                               << text("qrecord: $HOME/full.wav: Can't write to output location");
    // A device is written as named: no /dev/full.wav beside it.
    QTest::newRow("full device by its name")
        << words("-d 1 /dev/full") << QByteArray() << 1
        << text("qrecord: /dev/full: Can't write to output location");
    // The message lists the devices that do exist, in the order they are described in, so this row
    // depends on initTestCase().
    QTest::newRow("unknown device")
        << words("-D third") << QByteArray() << 1
        << text("qrecord: no input device is named \"third\"; the input devices are \"ramp\", "
                "\"second\"");
    // An alias no backend here resolves (no sound server) is named as such, not tried as a PCM.
    QTest::newRow("alias nobody resolves")
        << words("-D @DEFAULT_MONITOR@") << QByteArray() << 1
        << text("qrecord: no input device is named \"@DEFAULT_MONITOR@\"; the input devices are "
                "\"ramp\", \"second\"");
    QTest::newRow("no input device")
        << words("-d 1") << none << 1 << text("qrecord: No input device available.");
    QTest::newRow("list without devices")
        << words("-l") << none << 1 << text("qrecord: no input devices");
}

// Each failing command must say why on stderr, print nothing on stdout and leave no numbered clip.
void tst_QRecord::errors()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, devices);
    QFETCH(int, exitCode);
    QFETCH(QString, message);

    QTemporaryDir home;
    // Writes to /dev/full fail with ENOSPC, as on a full disk.
    QVERIFY(QFile::link(QStringLiteral("/dev/full"), home.filePath(QStringLiteral("full.wav"))));
    // $HOME is replaced in the arguments here and in the message further down, because the
    // messages show the full path.
    for (QString &arg : args)
        arg.replace(QLatin1String("$HOME"), home.path());

    const Result r = run(args, home.path(), devices);
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2(r.err.contains(message.replace(QLatin1String("$HOME"), home.path())),
             qPrintable(r.err));
    QVERIFY(r.out.isEmpty());
    // The home has no Documents here, so this is where a clip would go if an option were refused
    // only after the recording had begun.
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
    // Every write to /dev/full fails for lack of space, so the result line is lost while the take
    // goes to an ordinary file.
    process.setStandardOutputFile(QStringLiteral("/dev/full"));
    process.start(qrecord, words("-d 0.2 take.wav"));
    QVERIFY(process.waitForFinished(timeoutMs));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // Not 0, so a script that takes the line from stdout does not go on with an empty name.
    QCOMPARE(process.exitCode(), 1);
    QVERIFY(isFinalisedWav(TestSupport::readFile(home.filePath(QStringLiteral("take.wav")))));
}

void tst_QRecord::listDevices_data()
{
    QTest::addColumn<bool>("json");

    QTest::newRow("one line per device") << false;
    QTest::newRow("json") << true;
}

void tst_QRecord::listDevices()
{
    QFETCH(bool, json);

    QTemporaryDir home;
    // Works on a copy, since replace() changes the array in place and the other cases share
    // `devices`. The second device is made the default so that the mark cannot just be on the
    // first one. The text searched for must match the way rampDevice() writes the name.
    const QByteArray secondDefault = QByteArray(devices).replace(
        "\"name\":\"second\"", "\"name\":\"second\",\"default\":true");
    QStringList args { QStringLiteral("--list-devices") };
    if (json)
        args << QStringLiteral("--json");
    const Result r = run(args, home.path(), secondDefault);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.err, QString());
    if (!json) {
        // The default mark, the name, the kind and the device's own format.
        QCOMPARE(r.out,
                 QStringLiteral("  ramp: test signal, 48000 Hz, 2 ch, s16\n"
                                "* second (default): test signal, 44100 Hz, 1 ch, s16\n"));
        return;
    }
    QJsonParseError error;
    // Text that is not JSON gives an empty array here without complaint; the next line looks at
    // the parse error and shows the output.
    const QJsonArray list = QJsonDocument::fromJson(r.out.toUtf8(), &error).array();
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(r.out));
    QCOMPARE(list.size(), 2);
    const QJsonObject ramp = list.at(0).toObject();
    const QJsonObject second = list.at(1).toObject();
    QCOMPARE(ramp.value(QLatin1String("name")).toString(), QStringLiteral("ramp"));
    QCOMPARE(ramp.value(QLatin1String("default")).toBool(), false);
    QCOMPARE(second.value(QLatin1String("default")).toBool(), true);
    QCOMPARE(ramp.value(QLatin1String("kind")).toString(), QStringLiteral("test signal"));
    QCOMPARE(ramp.value(QLatin1String("backend")).toString(), QStringLiteral("virtualaudio"));
    QCOMPARE(second.value(QLatin1String("sampleRate")).toInt(), 44100);
    QCOMPARE(second.value(QLatin1String("channelCount")).toInt(), 1);
    QCOMPARE(second.value(QLatin1String("sampleFormat")).toString(), QStringLiteral("s16"));
    // The full record: every rate and channel count the device takes.
    QCOMPARE(ramp.value(QLatin1String("sampleRates")).toArray(),
             QJsonArray({ 8000, 22050, 48000 }));
    QCOMPARE(ramp.value(QLatin1String("channelCounts")).toArray(), QJsonArray({ 1, 2 }));
    QCOMPARE(ramp.value(QLatin1String("sampleTypes")).toArray(),
             QJsonArray({ QStringLiteral("signed"), QStringLiteral("unsigned") }));
}

// Patterns instead of fixed text, because the rate, the channels and the sample format in the
// listing are whatever the ALSA backend reports.
void tst_QRecord::alsaNames_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("out"); // a pattern over the lines of stdout
    QTest::addColumn<QString>("err"); // a pattern over the lines of stderr

    // The kind, the backend's own format and the PCM's own name come from the backend.
    QTest::newRow("listing") << words("-l")
                             << text("^  ALSA ramp: ALSA PCM, \\d+ Hz, \\d+ ch, [suf]\\d+ "
                                     "\\(-D ramp\\)$")
                             << QString();
    // The PCM's own name records the device of that description, not a second one of the name.
    QTest::newRow("-D by the PCM's name")
        << words("-D ramp -d 0.1 $HOME/x.wav") << text("^\\S+/x\\.wav: WAV, ")
        << text("^Recording ~/x.wav from \"ALSA ramp\" for");
}

void tst_QRecord::alsaNames()
{
#ifndef QRECORD_TEST_ALSA
    QSKIP("built without the ALSA backend");
#else
    QFETCH(QStringList, args);
    QFETCH(QString, out);
    QFETCH(QString, err);

    // The ALSA test configuration is this process's for the case only: the other cases see
    // no PCM.
    const QByteArray savedConfig = qgetenv("ALSA_CONFIG_PATH");
    // Locals are destroyed in reverse order, so with the guard made before `alsa` the old value is
    // put back last, after `alsa` is gone. It also runs when a check fails, since the QVERIFY
    // macros return from the method.
    const auto restore = qScopeGuard([&savedConfig] { qputenv("ALSA_CONFIG_PATH", savedConfig); });
    AlsaTestSupport::Devices alsa;
    QTemporaryDir home;
    for (QString &arg : args)
        arg.replace(QLatin1String("$HOME"), home.path());
    // A virtual device is offered beside the PCM, so -D has two backends to choose from and the
    // patterns must pick out the ALSA one.
    const Result r
        = run(args, home.path(),
              '[' + TestSupport::rampDevice(QStringLiteral("virtual"), 0, QByteArray()) + ']');
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    const QRegularExpression::PatternOption lines = QRegularExpression::MultilineOption;
    QVERIFY2(QRegularExpression(out, lines).match(r.out).hasMatch(), qPrintable(r.out));
    if (!err.isEmpty())
        QVERIFY2(QRegularExpression(err, lines).match(r.err).hasMatch(), qPrintable(r.err));
#endif
}

void tst_QRecord::controlCodes_data()
{
    QTest::addColumn<bool>("terminal");

    QTest::newRow("pipe") << false;
    QTest::newRow("terminal") << true;
}

// The same command twice, into pipes and onto a terminal. Pipes must get plain lines that a script
// can read; the terminal gets a line that is redrawn in place.
void tst_QRecord::controlCodes()
{
    QFETCH(bool, terminal);

    QTemporaryDir home;
    const QString path = home.filePath(QStringLiteral("cc.wav"));
    const QStringList args { QStringLiteral("-d"), QStringLiteral("0.3"), path };
    if (!terminal) {
        const Result r = run(args, home.path());
        QCOMPARE(r.exitCode, 0);
        // One line at the start, the take's summary at the end, and nothing else.
        QVERIFY2(QRegularExpression(QStringLiteral("^Recording ~/cc.wav from \"ramp\" for 0.3 s\n"
                                                   "Peak \\S+ dBFS, RMS \\S+ dBFS, 0 clipped "
                                                   "samples\n$"))
                     .match(r.err)
                     .hasMatch(),
                 qPrintable(r.err));
        QVERIFY(r.out.startsWith(path + QStringLiteral(": WAV")));
        QCOMPARE(r.out.count(QLatin1Char('\n')), 1);
        // A carriage return or an escape character would be a piece of the live line that had
        // found its way into a stream read by programs.
        QVERIFY(!r.out.contains(QLatin1Char('\r')) && !r.out.contains(QLatin1Char('\x1b')));
        return;
    }

    // script(1) runs qrecord on a pseudo-terminal and copies what it writes there.
    const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
    if (script.isEmpty())
        QSKIP("script (util-linux) is needed for a terminal");
    // Quoted by hand because script takes the whole command as one text for a shell. The
    // terminal's width is not set here, as this case looks only at the control codes.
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
    // "\r" goes back to the first column and "\x1b[K" clears to the end of the line: the mark in
    // front of each redrawing, by which liveLine() also splits its text.
    QVERIFY2(seen.contains(QStringLiteral("\r\x1b[KRecording 00:00.")), qPrintable(seen));
    QVERIFY(seen.contains(QStringLiteral("\r\x1b[KPeak ")));
    // Both streams share the terminal, so this also shows the order: the summary ends its line
    // before the result line begins. "\r\n" is the terminal's form of the newline.
    QVERIFY(seen.contains(QStringLiteral("clipped samples\r\n") + path + QStringLiteral(": WAV")));
    // The live line takes the place of the start line.
    QVERIFY(!seen.contains(QStringLiteral("from \"ramp\"")));
}

// Colons separate hours, minutes and seconds. Only the first field may go over 59: 90:00 is 90 *
// 60 = 5400 s, and 00:01:30.5 is 60 + 30.5 = 90.5 s, while 1:75 and 1:60:00 are refused. A unit
// goes with a plain number only.
void tst_QRecord::durationSyntax_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<double>("seconds");

    QTest::newRow("seconds") << text("90") << true << 90.0;
    QTest::newRow("decimals") << text("1.5") << true << 1.5;
    QTest::newRow("leading point") << text(".25") << true << 0.25;
    QTest::newRow("unit s") << text("1.5s") << true << 1.5;
    QTest::newRow("unit ms") << text("250ms") << true << 0.25;
    QTest::newRow("minutes") << text("1:30") << true << 90.0;
    QTest::newRow("hours") << text("00:01:30.5") << true << 90.5;
    QTest::newRow("many minutes") << text("90:00") << true << 5400.0;
    QTest::newRow("seconds over 59 after a colon") << text("1:75") << false << 0.0;
    QTest::newRow("minutes over 59 after hours") << text("1:60:00") << false << 0.0;
    QTest::newRow("four fields") << text("1:2:3:4") << false << 0.0;
    QTest::newRow("unit with a clock") << text("1:30s") << false << 0.0;
    QTest::newRow("negative") << text("-1") << false << 0.0;
    QTest::newRow("exponent") << text("1e3") << false << 0.0;
    QTest::newRow("unknown unit") << text("3h") << false << 0.0;
    QTest::newRow("empty") << QString() << false << 0.0;
    QTest::newRow("blank") << text(" 1") << false << 0.0;
}

void tst_QRecord::durationSyntax()
{
    // The fetched variable hides the helper text() in this method and in the later parser cases
    // that fetch a column of the same name.
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(double, seconds);

    // A value no row expects, so a parser that returned true without setting the result would be
    // noticed.
    double parsed = -1;
    QCOMPARE(DurationSpec::parse(text, &parsed), valid);
    if (valid)
        QCOMPARE(parsed, seconds);
}

// `frames` is the duration times the rate, rounded to a whole frame: 0.123 s * 48000 = 5904, and
// 0.1234 s * 22050 = 2720.97, hence 2721. `frameBytes` is channels times bytes per sample: 4 for
// stereo 16-bit, 1 for mono 8-bit.
void tst_QRecord::frameExact_data()
{
    QTest::addColumn<QByteArray>("device");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<qint64>("frames");
    QTest::addColumn<int>("frameBytes");

    // Describes one device named "d". `extra` is put among its JSON fields, so it has to be
    // written as "key":value pairs without braces.
    const auto ramp = [](const char *extra) -> QByteArray {
        return '[' + TestSupport::rampDevice(QStringLiteral("d"), 0, QByteArray(extra)) + ']';
    };
    QTest::newRow("realtime, a quarter second")
        << ramp("") << words("-d 0.25") << qint64(12000) << 4;
    QTest::newRow("realtime, not whole blocks")
        << ramp("") << words("-d 0.123") << qint64(5904) << 4;
    QTest::newRow("realtime, 22050 Hz mono 8-bit")
        << ramp(R"("sampleRates":[22050],"channelCounts":[1],"sampleSizes":[8],)"
                R"("sampleTypes":["unsigned"])")
        << words("-d 0.1234") << qint64(2721) << 1;
    // 1001 is no multiple of the 4-byte frame, so blocks end in the middle of a frame. The file
    // must still end on a whole one, at 4800 frames.
    QTest::newRow("realtime, 1001-byte blocks")
        << ramp(R"("blockBytes":1001)") << words("-d 0.1") << qint64(4800) << 4;
    QTest::newRow("realtime, worker thread")
        << ramp(R"("thread":"worker")") << words("-d 0.2") << qint64(9600) << 4;
    // Without real-time pacing the source delivers far more than asked before the stop takes
    // effect, so the length can only be right if the surplus is kept out or cut away.
    QTest::newRow("fast, input thread")
        << ramp(R"("pacing":"fast")") << words("-d 1") << qint64(48000) << 4;
    // Its probe buffers arrive queued, far behind the file.
    QTest::newRow("fast, worker thread")
        << ramp(R"("pacing":"fast","thread":"worker")") << words("-d 1") << qint64(48000) << 4;
    QTest::newRow("fast, worker thread, clock syntax")
        << ramp(R"("pacing":"fast","thread":"worker")") << words("-d 0:02.5") << qint64(120000)
        << 4;
    QTest::newRow("fast, worker thread, raw") << ramp(R"("pacing":"fast","thread":"worker")")
                                              << words("-t raw -d 1.5s") << qint64(72000) << 4;
}

void tst_QRecord::frameExact()
{
    QFETCH(QByteArray, device);
    QFETCH(QStringList, args);
    QFETCH(qint64, frames);
    QFETCH(int, frameBytes);

    QTemporaryDir home;
    const bool raw = args.contains(QStringLiteral("raw"));
    const QString path
        = home.filePath(raw ? QStringLiteral("exact.raw") : QStringLiteral("exact.wav"));
    const Result r = run(args << path, home.path(), device);
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    const QByteArray file = TestSupport::readFile(path);
    const QByteArray data = raw ? file : file.mid(wavHeaderBytes);
    if (!raw) {
        QVERIFY(isFinalisedWav(file));
        // soxi -s counts samples per channel, which is the number of frames, whatever the number
        // of channels.
        QCOMPARE(soxi(QStringLiteral("-s"), path), QString::number(frames));
    }
    QCOMPARE(qint64(data.size()), frames * frameBytes);
    QCOMPARE(TestSupport::rampOffset(data, 0), qint64(0));
    // The rate is taken from the frame size: 1 byte stands for the one row at 22050 Hz, the others
    // run at 48000 Hz. A new row with another pairing needs a column of its own. 2721 frames at
    // 22050 Hz print as 0.12 s.
    QVERIFY2(
        r.out.contains(QStringLiteral(", %1 s\n")
                           .arg(double(frames) / (frameBytes == 1 ? 22050 : 48000), 0, 'f', 2)),
        qPrintable(r.out));
}

// `kind` decides how notRegularFile() sets up the target and where it reads the bytes back. The
// rows into standard output have no name, as nothing may appear in the home directory for them.
void tst_QRecord::notRegularFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name"); // of the link or the FIFO, under $HOME
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("device"); // empty: the usual ones

    const QByteArray fastWorker = '['
        + TestSupport::rampDevice(QStringLiteral("fast"), 0, R"("pacing":"fast","thread":"worker")")
        + ']';
    QTest::newRow("/dev/null symlink")
        << text("null") << text("take.wav") << words("-d 0.3") << QByteArray();
    // Written as named, with no extension added: no sink.wav beside it.
    QTest::newRow("/dev/null symlink without an extension")
        << text("null") << text("sink") << words("-d 0.3") << QByteArray();
    QTest::newRow("FIFO with a reader")
        << text("fifo") << text("take.wav") << words("-d 0.3") << QByteArray();
    QTest::newRow("FIFO without an extension")
        << text("fifo") << text("stream") << words("-d 0.3") << QByteArray();
    QTest::newRow("/dev/stdout into a pipe")
        << text("dev stdout") << QString() << words("-d 0.3") << QByteArray();
    QTest::newRow("standard output, WAV into a pipe")
        << text("stdout") << QString() << words("-d 0.3") << QByteArray();
    QTest::newRow("standard output, raw into a pipe")
        << text("stdout") << QString() << words("-t raw -d 0.3") << QByteArray();
    // The probe's buffers come long after the file's: the result line tells what went in.
    QTest::newRow("standard output, a fast source on a worker thread")
        << text("stdout") << QString() << words("-d 1") << fastWorker;
    QTest::newRow("standard output, a regular file")
        << text("stdout file") << QString() << words("-d 0.3") << QByteArray();
    QTest::newRow("standard output, quiet")
        << text("stdout") << QString() << words("-q -d 0.3") << QByteArray();
}

// Targets that cannot be cut, or that must not be replaced by a file of a similar name. The case
// checks the stream the result line goes to, the bytes that went in, and that the two agree.
void tst_QRecord::notRegularFile()
{
    QFETCH(QString, kind);
    QFETCH(QString, name);
    QFETCH(QStringList, args);
    QFETCH(QByteArray, device);

    QTemporaryDir home;
    const bool raw = args.contains(QStringLiteral("raw"));
    const QString path = home.filePath(name);
    const QString copy = home.filePath(QStringLiteral("copy"));
    QProcess reader;
    QProcess process;
    process.setProcessEnvironment(environment(home.path(), device));
    process.setWorkingDirectory(home.path());
    if (kind == QLatin1String("null")) {
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), path));
        args << path;
    } else if (kind == QLatin1String("fifo")) {
        // The FIFO needs its reader before qrecord starts: without one, opening it fails, as
        // openFailureReason() shows. cat copies what comes through into a regular file that can be
        // examined later.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        reader.setStandardOutputFile(copy);
        reader.start(QStringLiteral("cat"), { path });
        QVERIFY(reader.waitForStarted());
        args << path;
    } else if (kind == QLatin1String("dev stdout")) {
        args << QStringLiteral("/dev/stdout");
    } else {
        // With a file behind it, standard output can be rewound and shortened like a named file;
        // the plain "stdout" kind stays a pipe to this process.
        if (kind == QLatin1String("stdout file"))
            process.setStandardOutputFile(copy);
        args << QStringLiteral("-");
    }
    process.start(qrecord, args);
    const bool finished = process.waitForFinished(timeoutMs);
    // The process is ended before the check below reports the hang, so that none is left running
    // when the method returns.
    if (!finished) {
        process.kill();
        process.waitForFinished();
    }
    QVERIFY2(finished, "qrecord hangs after the recording");
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    QVERIFY2(process.exitCode() == 0, qPrintable(err));
    const QString type
        = raw ? text("raw PCM, 16-bit signed little-endian") : text("WAV, 16-bit signed");
    // True for "stdout", "stdout file" and "dev stdout", as each of the three holds the word.
    const bool intoStdout = kind.contains(QLatin1String("stdout"));
    const QString where = kind == QLatin1String("dev stdout") ? QStringLiteral("/dev/stdout")
        : intoStdout                                          ? QStringLiteral("-")
                                                              : path;
    // The fixed part is escaped and the duration is captured, since its value is needed twice:
    // against the time asked for and against the bytes counted.
    const QString result = QRegularExpression::escape(where + QStringLiteral(": ") + type)
        + QStringLiteral(", 48000 Hz, stereo, (\\d+\\.\\d\\d) s\\n");
    // The result line goes where the recording does not.
    const QString resultStream
        = intoStdout ? err : QString::fromLocal8Bit(process.readAllStandardOutput());
    const QRegularExpressionMatch line = QRegularExpression(result).match(resultStream);
    QVERIFY2(line.hasMatch(), qPrintable(resultStream));
    // Only a regular file is cut to the duration. A pipe, a FIFO or /dev/null gets the block
    // that completed it too, and a process kept off the processor for a while gets all that
    // came in meanwhile as that block: the take can be longer by as much as it waited.
    const double reported = line.captured(1).toDouble();
    if (kind == QLatin1String("stdout file"))
        QCOMPARE(line.captured(1), QStringLiteral("0.30"));
    else
        QVERIFY2(reported >= 0.3, qPrintable(resultStream));
    // Quiet: the result line is all there is.
    if (args.contains(QStringLiteral("-q")))
        QVERIFY2(
            QRegularExpression(QLatin1Char('^') + result + QLatin1Char('$')).match(err).hasMatch(),
            qPrintable(err));

    QByteArray written;
    if (kind == QLatin1String("fifo")) {
        // cat ends when the last writer closes the FIFO. Only then is the copy complete.
        QVERIFY(reader.waitForFinished(timeoutMs));
        written = TestSupport::readFile(copy);
    } else if (kind == QLatin1String("stdout") || kind == QLatin1String("dev stdout")) {
        written = process.readAllStandardOutput();
    } else if (kind == QLatin1String("stdout file")) {
        // A regular file behind stdout is finalised and cut like any other.
        written = TestSupport::readFile(copy);
        QVERIFY(isFinalisedWav(written));
        // 0.3 s * 48000 = 14400 frames of 4 bytes; with the header that is 57644 bytes exactly.
        QCOMPARE(written.size(), wavHeaderBytes + 14400 * 4);
    }
    // Nothing beside what the test made.
    QStringList entries
        = QDir(home.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    // The copy is the test's own. What remains may only be the link or the FIFO under its own
    // name, or nothing for the rows into standard output.
    entries.removeAll(QStringLiteral("copy"));
    QCOMPARE(entries, name.isEmpty() ? QStringList() : QStringList { name });
    // The name an added extension would give /dev/stdout, which lies outside the home directory
    // and so would not show in the list above.
    QVERIFY(!QFile::exists(QStringLiteral("/dev/stdout.wav")));
    if (kind == QLatin1String("null"))
        return;
    QByteArray data = written;
    if (!raw) {
        QVERIFY(written.startsWith("RIFF"));
        const auto *h = reinterpret_cast<const uchar *>(written.constData());
        if (kind != QLatin1String("stdout file")) {
            // Nobody can go back into a pipe to write the sizes.
            QCOMPARE(qFromLittleEndian<quint32>(h + 4), quint32(0xFFFFFFFF));
            QCOMPARE(qFromLittleEndian<quint32>(h + 40), quint32(0xFFFFFFFF));
        }
        data = written.mid(wavHeaderBytes);
    }
    // A pipe may get more than the duration but not less: 14400 frames * 4 bytes = 57600.
    QVERIFY(data.size() >= 14400 * 4);
    QCOMPARE(TestSupport::rampOffset(data, 0), qint64(0));
    // The line tells what went in, to its last digit.
    QVERIFY2(std::fabs(reported - data.size() / 192000.0) <= 0.01,
             qPrintable(resultStream + QString::number(data.size() / 192000.0)));
}

// sh receives qrecord as $0 and the FIFO as $1. The exec matters: the shell's process becomes
// qrecord, so the signal the case sends reaches the recorder itself.
void tst_QRecord::stalledReader_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("signalNumber"); // 0: the duration stops it

    QTest::newRow("FIFO, duration") << text("exec \"$0\" -d 1 \"$1\"") << 0;
    QTest::newRow("FIFO, SIGTERM") << text("exec \"$0\" \"$1\"") << int(SIGTERM);
    QTest::newRow("standard output into a FIFO, SIGINT")
        << text("exec \"$0\" - >\"$1\"") << int(SIGINT);
    QTest::newRow("standard output into a FIFO, duration")
        << text("exec \"$0\" -t raw -d 1 - >\"$1\"") << 0;
}

void tst_QRecord::stalledReader()
{
#if defined(__SANITIZE_THREAD__)
    // qrecord leaves here with its main thread still blocked in write(2), and under load
    // ThreadSanitizer's exit handling then gave the sanitizer's status (66) for qrecord's own.
    QSKIP("ends the process with a thread blocked in write(2), which ThreadSanitizer's exit "
          "handling may report");
#endif
    QFETCH(QString, command);
    QFETCH(int, signalNumber);

    // The FIFO's reader takes a little and then sleeps (SIGSTOP): the pipe fills within a
    // third of a second, and every write of the recording blocks from then on.
    QTemporaryDir home;
    const QString fifo = home.filePath(QStringLiteral("stream"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QProcess reader;
    reader.setStandardOutputFile(home.filePath(QStringLiteral("copy")));
    reader.start(QStringLiteral("cat"), { fifo });
    QVERIFY(reader.waitForStarted());
    // A stopped reader would be left behind if a check failed, since a failing check returns at
    // once. The guard runs on each way out, and before `reader` is destroyed because it was
    // declared after it.
    const auto cleanup = qScopeGuard([&reader] {
        ::kill(pid_t(reader.processId()), SIGCONT);
        reader.kill();
        reader.waitForFinished();
    });

    QProcess process;
    process.setProcessEnvironment(environment(home.path(), QByteArray()));
    process.setWorkingDirectory(home.path());
    process.start(QStringLiteral("sh"), { QStringLiteral("-c"), command, qrecord, fifo });
    QByteArray err;
    QVERIFY2(waitForText(process, QStringLiteral("Recording "), &err), err.constData());
    // Only after the start line: by then the FIFO is open at both ends. Stopping cat earlier could
    // leave qrecord waiting for a reader at the opening.
    QCOMPARE(::kill(pid_t(reader.processId()), SIGSTOP), 0);
    QTest::qWait(1000);
    if (signalNumber != 0)
        QCOMPARE(::kill(pid_t(process.processId()), signalNumber), 0);
    // Shorter than the usual limit, yet well over the 2 s after which qrecord is to give up on the
    // reader.
    const bool finished = process.waitForFinished(10000);
    if (!finished) {
        process.kill();
        process.waitForFinished();
    }
    err += process.readAllStandardError();
    QVERIFY2(finished, "a stalled reader holds off the stop");
    QCOMPARE(process.exitCode(), 1);
    // A lone "-" between blanks marks the rows that record to standard output, for which the
    // message has no path to name.
    const QString name = command.contains(QLatin1String(" - ")) ? text("standard output") : fifo;
    QVERIFY2(QString::fromLocal8Bit(err).contains(
                 QStringLiteral("qrecord: %1: its reader took nothing for 2 s when the recording "
                                "was to stop; stopped without it, and what it did not read is "
                                "lost\n")
                     .arg(name)),
             err.constData());
    // Written as named: no stream.wav beside the FIFO.
    QCOMPARE(QDir(home.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
             QStringList({ QStringLiteral("copy"), QStringLiteral("stream") }));
}

// `action` is what happens to the file during the recording. In the "replace" row a foreign file
// stands at the old path when qrecord comes to finish its take.
void tst_QRecord::movedTake_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("type");

    QTest::newRow("moved, another file in its place") << text("replace") << text("wav");
    QTest::newRow("moved, raw") << text("move") << text("raw");
    QTest::newRow("deleted") << text("delete") << text("wav");
}

// The take must be finished by the file that was opened, not by its name. Cutting or patching
// whatever stands at the old path would damage another file.
void tst_QRecord::movedTake()
{
    QFETCH(QString, action);
    QFETCH(QString, type);

    QTemporaryDir home;
    const QString path = home.filePath(QStringLiteral("take.") + type);
    const QString moved = home.filePath(QStringLiteral("moved.") + type);
    QProcess process;
    process.setProcessEnvironment(environment(home.path(), QByteArray()));
    process.start(qrecord, { QStringLiteral("-d"), QStringLiteral("1.5"), path });
    QByteArray err;
    QVERIFY2(waitForText(process, QStringLiteral("Recording "), &err), err.constData());
    // A third of the 1.5 s asked for, so the file is moved while samples are still being written
    // to it.
    QTest::qWait(500);
    // Another take of its own, longer than the duration, that nothing may cut.
    const QByteArray other = QByteArray(44, 'h') + QByteArray(4 * 48000 * 3, 'x');
    if (action == QLatin1String("delete")) {
        QVERIFY(QFile::remove(path));
    } else {
        // A rename within one directory leaves the file itself in place, so the descriptor qrecord
        // holds goes on writing to it under the new name.
        QVERIFY(QFile::rename(path, moved));
        if (action == QLatin1String("replace")) {
            // Closed at the end of this block, so its content is on disk before the recording ends
            // and is compared.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(other), qint64(other.size()));
        }
    }
    QVERIFY(process.waitForFinished(timeoutMs));
    err += process.readAllStandardError();
    QCOMPARE(process.exitCode(), 1);
    // No result line: it would name a path at which the take no longer is.
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
    const QString said = QString::fromLocal8Bit(err);
    if (action == QLatin1String("delete")) {
        QVERIFY2(said.contains(QStringLiteral("qrecord: %1: the file was deleted during the "
                                              "recording; the take is lost\n")
                                   .arg(path)),
                 err.constData());
        return;
    }
    // The text ends at the opening bracket because the duration follows there. Both the old and
    // the new path have to be named.
    QVERIFY2(said.contains(QStringLiteral("qrecord: %1: the file was moved to %2 during the "
                                          "recording (")
                               .arg(path, moved)),
             err.constData());
    if (action == QLatin1String("replace"))
        QCOMPARE(TestSupport::readFile(path), other);
    // The take itself is finished where it went: cut to the duration, sizes patched.
    const QByteArray take = TestSupport::readFile(moved);
    const int header = type == QLatin1String("wav") ? wavHeaderBytes : 0;
    // 1.5 s * 48000 = 72000 frames of 4 bytes: 288044 bytes for wav and 288000 for raw, which has
    // no header.
    QCOMPARE(take.size(), header + 72000 * 4);
    if (header)
        QVERIFY(isFinalisedWav(take));
    QCOMPARE(TestSupport::rampOffset(take.mid(header), 0), qint64(0));
}

// SIGSTOP cannot be caught. SIGTSTP can, so the second row also covers a program that reacts to it
// itself.
void tst_QRecord::stoppedProcess_data()
{
    QTest::addColumn<int>("signalNumber");

    QTest::newRow("SIGSTOP") << int(SIGSTOP);
    // Ctrl-Z, then fg.
    QTest::newRow("SIGTSTP") << int(SIGTSTP);
}

void tst_QRecord::stoppedProcess()
{
    QFETCH(int, signalNumber);

    // A source with half-second periods: after the process continues, audio comes up to half
    // a second later, and the 2.5 s it was stopped must not count as an idle input.
    QTemporaryDir home;
    const QString path = home.filePath(QStringLiteral("stopped.wav"));
    const QByteArray device
        = '[' + TestSupport::rampDevice(QStringLiteral("slow"), 0, R"("periodMs":500)") + ']';
    QProcess process;
    process.setProcessEnvironment(environment(home.path(), device));
    process.start(qrecord, { QStringLiteral("-d"), QStringLiteral("4"), path });
    QByteArray err;
    QVERIFY2(waitForText(process, QStringLiteral("Recording "), &err), err.constData());
    // With half-second periods, this lets one period of audio arrive before the process is
    // stopped.
    QTest::qWait(700);
    const pid_t pid = pid_t(process.processId());
    QCOMPARE(::kill(pid, signalNumber), 0);
    // Longer than the 2 s without audio after which qrecord calls an input idle; see idleInput().
    QThread::msleep(2500);
    QCOMPARE(::kill(pid, SIGCONT), 0);
    QVERIFY(process.waitForFinished(timeoutMs));
    err += process.readAllStandardError();
    QVERIFY2(process.exitCode() == 0, err.constData());
    // The probe's buffers that waited meanwhile feed only the meter: nothing of the take is
    // lost, and no warning says otherwise.
    QVERIFY2(!err.contains("qtaudiocapture.probe"), err.constData());
    const QByteArray file = TestSupport::readFile(path);
    QVERIFY(isFinalisedWav(file));
    // The full 4 s asked for, 192000 frames * 4 bytes plus the header: 768044 bytes. The time
    // spent stopped must neither shorten the take nor count towards it.
    QCOMPARE(file.size(), wavHeaderBytes + 4 * 48000 * 4);
}

// Options and names as users of arecord and sox write them. `description` and `warning` are
// regular expressions, so special characters in them need a backslash.
void tst_QRecord::habits_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("fileName"); // what is written, under $HOME
    QTest::addColumn<QString>("description"); // a pattern, up to the duration
    QTest::addColumn<QString>("warning"); // a pattern; empty: none

    const QString kbits = QStringLiteral("\\d+ kbit/s, ");
    QTest::newRow("-f S16_LE") << words("-f S16_LE h") << text("h.wav")
                               << text("WAV, 16-bit signed, 48000 Hz, stereo") << QString();
    QTest::newRow("-f u8, any case") << words("-f u8 h") << text("h.wav")
                                     << text("WAV, 8-bit unsigned, 48000 Hz, stereo") << QString();
    QTest::newRow("-f S24_LE") << words("-f S24_LE h") << text("h.wav")
                               << text("WAV, 24-bit signed, 48000 Hz, stereo") << QString();
    QTest::newRow("-f S32_LE, raw") << words("-t raw -f S32_LE h") << text("h.raw")
                                    << text("raw PCM, 32-bit signed little-endian, 48000 Hz, "
                                            "stereo")
                                    << QString();
    // The recorder's settings name a sample size, not a type: the device's 32-bit integer
    // stands, and qrecord says so.
    QTest::newRow("-f FLOAT_LE") << words("-f FLOAT_LE h") << text("h.wav")
                                 << text("WAV, 32-bit signed, 48000 Hz, stereo")
                                 << text("qrecord: warning: the device records 32-bit, not "
                                         "32-bit float as asked\\n");
    QTest::newRow("-f cd") << words("-f cd h") << text("h.wav")
                           << text("WAV, 16-bit signed, 44100 Hz, stereo") << QString();
    // "dat" and "cd" are shorthands for size, rate and channels together. An option given beside
    // them replaces just its own part: here the two channels of dat, in the next row the 44100 Hz
    // of cd.
    QTest::newRow("-f dat, mono given") << words("-f dat -c 1 h") << text("h.wav")
                                        << text("WAV, 16-bit signed, 48000 Hz, mono") << QString();
    QTest::newRow("-f cd -r 48k") << words("-f cd -r 48k h") << text("h.wav")
                                  << text("WAV, 16-bit signed, 48000 Hz, stereo") << QString();
    QTest::newRow("-r 44.1k") << words("-r 44.1k h") << text("h.wav")
                              << text("WAV, 16-bit signed, 44100 Hz, stereo") << QString();
    // Without -q's help a lossy type would refuse a sample format, as errors_data() shows; the
    // shorthand is accepted because its rate and channels still apply.
    QTest::newRow("-f cd for mp3: rate and channels")
        << words("-f cd h.mp3") << text("h.mp3") << text("MP3, ") + kbits + text("44100 Hz, stereo")
        << QString();
    QTest::newRow("name without an extension")
        << words("keywav") << text("keywav.wav") << text("WAV, 16-bit signed, 48000 Hz, stereo")
        << QString();
    QTest::newRow("-t flac, name without one")
        << words("-t flac myflac") << text("myflac.flac")
        << text("FLAC, 16-bit, ") + kbits + text("48000 Hz, stereo") << QString();
    // The name's own extension belongs to another type, so the one for raw is added behind it
    // instead of replacing it.
    QTest::newRow("another type's suffix") << words("-t raw x.wav") << text("x.wav.raw")
                                           << text("raw PCM, 16-bit signed little-endian, 48000 "
                                                   "Hz, stereo")
                                           << QString();
    QTest::newRow("-d 0 is no limit") << words("-d 0 h") << text("h.wav")
                                      << text("WAV, 16-bit signed, 48000 Hz, stereo") << QString();
}

// The shorthands have to reach the file, not only the command line: the result line, the file's
// name and the format read back must agree.
void tst_QRecord::habits()
{
    QFETCH(QStringList, args);
    QFETCH(QString, fileName);
    QFETCH(QString, description);
    QFETCH(QString, warning);

    // A device that takes what arecord's formats and sox's rates ask for.
    const QByteArray device = '['
        + TestSupport::rampDevice(QStringLiteral("wide"), 0,
                                  R"("sampleRates":[44100,48000],"channelCounts":[1,2],)"
                                  R"("sampleSizes":[8,16,24,32],"sampleTypes":["signed",)"
                                  R"("unsigned"],"preferred":{"sampleRate":48000,)"
                                  R"("channelCount":2,"sampleSize":16,"sampleType":"signed"})")
        + ']';
    QTemporaryDir home;
    // Recognised by an argument that is exactly "0"; a row using that word for something else
    // would be taken for the unlimited one.
    const bool untimed = args.contains(QStringLiteral("0"));
    Result r;
    if (untimed) {
        // No limit: it records until stopped.
        QProcess process;
        process.setProcessEnvironment(environment(home.path(), device));
        process.setWorkingDirectory(home.path());
        process.start(qrecord, args);
        QByteArray err;
        QVERIFY2(waitForText(process, QStringLiteral("Recording "), &err), err.constData());
        QTest::qWait(300);
        QCOMPARE(::kill(pid_t(process.processId()), SIGINT), 0);
        QVERIFY(process.waitForFinished(timeoutMs));
        r.exitCode = process.exitCode();
        r.out = QString::fromLocal8Bit(process.readAllStandardOutput());
        // waitForText() has already taken the first part of stderr from the process, so the two
        // parts are joined again.
        r.err = QString::fromLocal8Bit(err + process.readAllStandardError());
    } else {
        // The fixed options go in front of the row's own. The untimed branch leaves out -q because
        // it waits for the start line.
        r = run(QStringList { QStringLiteral("-q"), QStringLiteral("-d"), QStringLiteral("0.1") }
                    + args,
                home.path(), device);
    }
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    const QString path = home.filePath(fileName);
    const QRegularExpression line(QStringLiteral("^%1: %2, (\\d+\\.\\d\\d) s\\n$")
                                      .arg(QRegularExpression::escape(path), description));
    const QRegularExpressionMatch match = line.match(r.out);
    QVERIFY2(match.hasMatch(), qPrintable(line.pattern() + QLatin1Char('\n') + r.out + r.err));
    // The signal came 300 ms after the start line was seen, so a duration of 0 taken literally
    // would show here as a shorter take.
    if (untimed)
        QVERIFY2(match.captured(1).toDouble() >= 0.3, qPrintable(r.out));
    if (warning.isEmpty())
        QVERIFY2(!r.err.contains(QLatin1String("warning")), qPrintable(r.err));
    else
        QVERIFY2(QRegularExpression(warning).match(r.err).hasMatch(), qPrintable(r.err));
    // The one file named, nothing beside it.
    QCOMPARE(QDir(home.path()).entryList(QDir::Files), QStringList { fileName });
    if (fileName.endsWith(QLatin1String(".wav"))) {
        const QStringList words = description.split(QRegularExpression(QStringLiteral("[ ,-]+")));
        // The words are counted as in options(): index 1 is the sample size and index 4 the rate.
        QCOMPARE(soxi(QStringLiteral("-b"), path), words.at(1));
        QCOMPARE(soxi(QStringLiteral("-r"), path), words.at(4));
    } else if (!fileName.endsWith(QLatin1String(".raw"))) {
        // The compressed rows record at either 44100 or 48000 Hz, so looking for the one number in
        // ffprobe's line is enough.
        QVERIFY(ffprobe(path).contains(description.contains(QLatin1String("44100"))
                                           ? QLatin1String("44100")
                                           : QLatin1String("48000")));
    }
}

void tst_QRecord::tags_data()
{
    QTest::addColumn<QString>("fileName");

    QTest::newRow("flac") << text("t.flac");
    QTest::newRow("opus") << text("t.opus");
    QTest::newRow("vorbis") << text("t.ogg");
    QTest::newRow("mp3") << text("t.mp3");
    QTest::newRow("wav") << text("t.wav");
}

// Writes the same tags into each type and reads them back with ffprobe, so that a key the
// container stores under another name still has to come out as the user gave it.
void tst_QRecord::tags()
{
    QFETCH(QString, fileName);
    if (QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty())
        QFAIL("ffprobe (Debian package ffmpeg, scripts/install-deps.sh test) reads the tags");

    QTemporaryDir home;
    const QString path = home.filePath(fileName);
    // UTF-8 with two-byte and four-byte sequences. The last character lies outside the 16-bit
    // range and takes two QChars, so a conversion to Latin-1 or a cut between the two would be
    // seen.
    const QString title = text(
        "Interview \xc3\xa0 l'\xc3\xa9t\xc3\xa9 \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xf0\x9f\x8e\x99");
    const Result r
        = run({ QStringLiteral("-q"), QStringLiteral("-d"), QStringLiteral("0.2"),
                QStringLiteral("--title"), title, QStringLiteral("--artist"), text("Ann Example"),
                QStringLiteral("--comment"), text("take one"), QStringLiteral("--date"),
                text("2026-12-21"), QStringLiteral("--tag"), text("genre=Speech"), path },
              home.path());
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));

    QProcess probe;
    // The flat form prints one line per tag, with the section and the key joined by underscores,
    // such as format_tags_title="..." or streams_stream_0_tags_TITLE="...".
    probe.start(QStringLiteral("ffprobe"),
                { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                  QStringLiteral("format_tags:stream_tags"), QStringLiteral("-of"),
                  QStringLiteral("flat=s=_"), path });
    QVERIFY(probe.waitForFinished(timeoutMs));
    // Ogg keeps its comments with the stream, the others with the file; names as each format
    // has them (TITLE, title): compared without case.
    QMap<QString, QString> found;
    const QStringList lines
        = QString::fromUtf8(probe.readAllStandardOutput()).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        // The first equals sign ends the key, so a value may hold more of them. The search for
        // "tags_" goes backwards from there and finds the one directly before the key, never one
        // in the value.
        const int equals = line.indexOf(QLatin1Char('='));
        const int tag = line.lastIndexOf(QLatin1String("tags_"), equals);
        if (equals < 0 || tag < 0)
            continue;
        QString value = line.mid(equals + 1);
        if (value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        // The key runs from behind the five characters of "tags_" to the equals sign:
        // streams_stream_0_tags_TITLE gives "title".
        found.insert(line.mid(tag + 5, equals - tag - 5).toLower(), value);
    }
    QCOMPARE(found.value(QStringLiteral("title")), title);
    QCOMPARE(found.value(QStringLiteral("artist")), text("Ann Example"));
    QCOMPARE(found.value(QStringLiteral("comment")), text("take one"));
    // Only the day is compared, in case a format's date comes back with a time behind it.
    QCOMPARE(found.value(QStringLiteral("date")).left(10), text("2026-12-21"));
    QCOMPARE(found.value(QStringLiteral("genre")), text("Speech"));
}

// The usual "ramp" device offers 8000, 22050 and 48000 Hz with one or two channels, so 200000 Hz,
// 96000 Hz and 3 channels cannot be met. The captured group is what the device gave instead.
void tst_QRecord::formatChange_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message"); // a pattern; empty: no warning at all

    QTest::newRow("rate as asked") << words("-r 22050") << 0 << QString();
    QTest::newRow("rate changed") << words("-r 200000") << 0
                                  << text("qrecord: warning: the device records (\\d+) Hz, not "
                                          "200000 Hz as asked\\n");
    QTest::newRow("channels changed")
        << words("-c 3") << 0
        << text("qrecord: warning: the device records (mono|stereo), not 3 channels as asked\\n");
    QTest::newRow("quality preset changed") << words("-Q very-high") << 0
                                            << text("qrecord: warning: the device records "
                                                    "(\\d+) Hz, not 96000 Hz as asked\\n");
    QTest::newRow("strict, as asked") << words("--strict -r 8000 -c 1") << 0 << QString();
    QTest::newRow("strict, rate changed")
        << words("--strict -r 200000") << 1
        << text("qrecord: \\S+: the device records \\d+ Hz, not 200000 Hz as asked "
                "\\(--strict\\); no file kept\\n");
    QTest::newRow("strict, into a pipe")
        << words("--strict -r 200000 -") << 1
        << text("qrecord: standard output: the device records \\d+ Hz, not 200000 Hz as asked "
                "\\(--strict\\)\\n");
}

void tst_QRecord::formatChange()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, message);

    QTemporaryDir home;
    const QString path = home.filePath(QStringLiteral("fmt.wav"));
    // The row into a pipe has its location already. The options added below may follow the
    // location.
    if (!args.contains(QStringLiteral("-")))
        args << path;
    const Result r = run(
        args << QStringLiteral("-q") << QStringLiteral("-d") << QStringLiteral("0.1"), home.path());
    QCOMPARE(r.exitCode, exitCode);
    if (message.isEmpty()) {
        // All of stderr has to be empty, not just free of warnings; -q has removed the start line
        // and the summary.
        QCOMPARE(r.err, QString());
        return;
    }
    const QRegularExpressionMatch match = QRegularExpression(message).match(r.err);
    QVERIFY2(match.hasMatch(), qPrintable(r.err));
    if (exitCode != 0) {
        QVERIFY(!QFile::exists(path));
        // Into a pipe, bytes may have gone out before the format was refused, and they cannot be
        // taken back. For a named file, stdout must be empty.
        if (!args.contains(QStringLiteral("-")))
            QVERIFY(r.out.isEmpty());
        return;
    }
    // The warning tells what the result line, and the file, then say.
    const QString given = match.captured(1);
    // The captured text is either a word, mono or stereo, both ending in "o", or a bare number
    // such as 48000, which the result line writes as "48000 Hz".
    QVERIFY2(r.out.contains(given.endsWith(QLatin1String("o")) ? given : given + text(" Hz")),
             qPrintable(r.out));
    QVERIFY(isFinalisedWav(TestSupport::readFile(path)));
}

// `setup` names the obstacle that openFailureReason() builds. Each reason must be more exact than
// the general message, which is the same for all rows.
void tst_QRecord::openFailureReason_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("reason");

    QTest::newRow("no such directory")
        << text("") << text("$HOME/missing/x.wav") << text("(no such directory: $HOME/missing)");
    QTest::newRow("parent is a file")
        << text("file") << text("$HOME/file/x.wav") << text("(not a directory: $HOME/file)");
    QTest::newRow("not a regular file")
        << text("socket") << text("$HOME/sock.wav") << text("(not a regular file)");
    QTest::newRow("permission denied")
        << text("unprivileged") << text("$HOME/locked/x.wav") << text("(permission denied)");
    QTest::newRow("read-only file system")
        << text("read-only") << text("$HOME/ro/x.wav") << text("(read-only file system)");
    QTest::newRow("FIFO with no reader")
        << text("fifo") << text("$HOME/pipe.wav") << text("(a FIFO with no reader)");
}

void tst_QRecord::openFailureReason()
{
    QFETCH(QString, setup);
    QFETCH(QString, location);
    QFETCH(QString, reason);

    QTemporaryDir home;
    location.replace(QLatin1String("$HOME"), home.path());
    reason.replace(QLatin1String("$HOME"), home.path());
    // Declared out here because the socket has to exist until qrecord has run; the server removes
    // it when it is destroyed.
    QLocalServer server;
    // The command for most rows. The two that need other rights or another file system replace it
    // further down.
    QString command = QStringLiteral("exec \"$0\" -d 1 \"$1\"");
    if (setup == QLatin1String("file")) {
        QFile file(home.filePath(QStringLiteral("file")));
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (setup == QLatin1String("socket")) {
        QVERIFY(server.listen(location));
    } else if (setup == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(location).constData(), 0600), 0);
    } else if (setup == QLatin1String("unprivileged")) {
        // Root is needed to become another user. Running as root throughout would not do either,
        // since root may write to directories closed to others.
        if (geteuid() != 0)
            QSKIP("needs root to switch to an unprivileged user");
        QVERIFY(QDir(home.path()).mkdir(QStringLiteral("locked")));
        // A temporary directory is closed to everyone but its owner. Others get read and search
        // rights here, so the unprivileged process can walk through it to "locked" and is refused
        // only there, where it may not write.
        QVERIFY(QFile::setPermissions(home.path(),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                          | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                          | QFileDevice::ExeOther));
        // The supplementary groups are dropped as well, as they could still grant what the new
        // user id is denied.
        command = QStringLiteral("exec setpriv --reuid=65534 --regid=65534 --clear-groups -- "
                                 "\"$0\" -d 1 \"$1\"");
    } else if (setup == QLatin1String("read-only")) {
        QVERIFY(QDir(home.path()).mkdir(QStringLiteral("ro")));
        // A trial run, as mounting needs rights that containers often lack. runShell() puts
        // qrecord in $0 and the directory in $1; the inner shell gets that directory as its own
        // $0. The mount lives in a private namespace and ends with it.
        const Result mounted = runShell(
            QStringLiteral("unshare -m sh -c 'mount -t tmpfs -o ro tmpfs \"$0\"' \"$1\""),
            { home.filePath(QStringLiteral("ro")) }, home.path());
        if (mounted.exitCode != 0)
            QSKIP(qPrintable(QStringLiteral("cannot mount a read-only file system here: ")
                             + mounted.err.trimmed()));
        // The mount has to be made again, in the same namespace qrecord then runs in, because the
        // trial's is gone. Inside, $0 is qrecord and $1 the location, whose directory is what gets
        // mounted over.
        command = QStringLiteral("exec unshare -m sh -c 'mount -t tmpfs -o ro tmpfs \"$(dirname "
                                 "\"$1\")\" && exec \"$0\" -d 1 \"$1\"' \"$0\" \"$1\"");
    }
    const Result r = runShell(command, { location }, home.path());
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(QStringLiteral("qrecord: ") + location
                            + QStringLiteral(": Can't open output location ") + reason
                            + QLatin1Char('\n')),
             qPrintable(r.err));
    QVERIFY(r.out.isEmpty());
}

// `note` says whether the line about recording the test signal must appear. Quiet does not
// suppress it. It must be absent where the device was asked for by name, where nothing is
// recorded, and where the command fails.
void tst_QRecord::fallback_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("note");
    QTest::addColumn<QString>("message");

    QTest::newRow("recording") << words("-d 0.1 fb.wav") << 0 << true << QString();
    QTest::newRow("quiet") << words("-q -d 0.1 fb.wav") << 0 << true << QString();
    QTest::newRow("no fallback")
        << words("--no-fallback -d 0.1 fb.wav") << 1 << false
        << text("qrecord: no audio input device found (--no-fallback: the virtual test signal is "
                "not recorded)\n");
    QTest::newRow("device named") << QStringList {
        QStringLiteral("-D"), QStringLiteral("Virtual Audio Input"), QStringLiteral("-d"),
        QStringLiteral("0.1"), QStringLiteral("fb.wav")
    } << 0 << false << QString();
    QTest::newRow("listing") << words("-l") << 0 << false << QString();
    QTest::newRow("unrelated error")
        << words("-d 0.1 missing/fb.wav") << 1 << false << text("Can't open output location");
    QTest::newRow("bad option") << words("-d 0.1 -r x fb.wav") << 2 << false
                                << text("--rate takes");
}

void tst_QRecord::fallback()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(bool, note);
    QFETCH(QString, message);

    // No device described: the build tree's virtual backend offers its test tone, and nothing
    // else offers any input.
    QTemporaryDir home;
    QProcessEnvironment env = environment(home.path(), QByteArray());
    // environment() sets this variable even when no devices are passed, so it has to be taken out
    // afterwards.
    env.remove(QStringLiteral("VIRTUAL_AUDIO_DEVICES"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(home.path());
    process.start(qrecord, args);
    QVERIFY(process.waitForFinished(timeoutMs));
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
    QVERIFY2(process.exitCode() == exitCode, qPrintable(err));
    const QString line = QStringLiteral("qrecord: no audio input device found; recording the "
                                        "virtual test signal \"Virtual Audio Input\" instead\n");
    // Comparing with `note` checks both directions: the line is there when it should be and absent
    // when it should not.
    QVERIFY2(err.contains(line) == note, qPrintable(err));
    if (!message.isEmpty())
        QVERIFY2(err.contains(message), qPrintable(err));
    if (exitCode != 0)
        QVERIFY(!QFile::exists(home.filePath(QStringLiteral("fb.wav"))));
    else if (!args.contains(QStringLiteral("-l")))
        QVERIFY(isFinalisedWav(TestSupport::readFile(home.filePath(QStringLiteral("fb.wav")))));
    else
        QVERIFY(out.contains(QStringLiteral("Virtual Audio Input")));
}

// At 48000 Hz, stereo, 16-bit, a second is 192000 bytes, so 38400 bytes are 0.2 s. With 0 the
// device opens but never delivers a sample.
void tst_QRecord::idleInput_data()
{
    QTest::addColumn<int>("idleAfterBytes");
    QTest::addColumn<QString>("thread");

    QTest::newRow("idle at once") << 0 << text("input");
    QTest::newRow("idle after 0.2 s") << 38400 << text("input");
    QTest::newRow("idle after 0.2 s, worker thread") << 38400 << text("worker");
}

void tst_QRecord::idleInput()
{
    QFETCH(int, idleAfterBytes);
    QFETCH(QString, thread);

    QTemporaryDir home;
    const QString path = home.filePath(QStringLiteral("idle.wav"));
    const QByteArray device = '['
        + TestSupport::rampDevice(QStringLiteral("idle"), 0,
                                  QStringLiteral(R"("idleAfterBytes":%1,"thread":"%2")")
                                      .arg(idleAfterBytes)
                                      .arg(thread)
                                      .toUtf8())
        + ']';
    // 30 s is more than run() waits, so the case can pass only if qrecord ends the take on its own
    // because of the idle input.
    const Result r = run({ QStringLiteral("-d"), QStringLiteral("30"), path }, home.path(), device);
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(QStringLiteral("qrecord: %1: no audio from \"idle\" for 2 s: the input "
                                           "went idle after %2 s of the 30 s asked; the file is "
                                           "finalised\n")
                                .arg(path)
                                .arg(idleAfterBytes / 192000.0, 0, 'f', 2)),
             qPrintable(r.err));
    const QByteArray file = TestSupport::readFile(path);
    QVERIFY(isFinalisedWav(file));
    // All that the device delivered and nothing more: 38444 bytes, or in the first row the 44 of a
    // header alone.
    QCOMPARE(file.size(), wavHeaderBytes + idleAfterBytes);
}

// Once stdin ends, no key can come any more. A paused take could never go on and has to stop; a
// running one with a duration still has its own end.
void tst_QRecord::interactiveEndOfInput_data()
{
    QTest::addColumn<QByteArray>("keys");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");

    QTest::newRow("while paused") << QByteArray("\n") << words("-i")
                                  << text("\nPaused\nqrecord: end of input while paused; "
                                          "stopping\n");
    QTest::newRow("while recording, timed")
        << QByteArray() << words("-i -d 0.5")
        << text("qrecord: end of input; the keys no longer work\n");
}

void tst_QRecord::interactiveEndOfInput()
{
    QFETCH(QByteArray, keys);
    QFETCH(QStringList, args);
    QFETCH(QString, message);

    QTemporaryDir home;
    const QString path = home.filePath(QStringLiteral("eof.wav"));
    QProcess process;
    process.setProcessEnvironment(environment(home.path(), QByteArray()));
    process.start(qrecord, args << path);
    QByteArray err;
    QVERIFY2(waitForText(process, QStringLiteral("Recording "), &err), err.constData());
    if (!keys.isEmpty()) {
        process.write(keys);
        QVERIFY2(waitForText(process, QStringLiteral("\nPaused\n"), &err), err.constData());
    }
    // Gives qrecord the end of its input. In the first row this must come after the pause has been
    // confirmed, or the end could arrive while it is still recording.
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(timeoutMs));
    err += process.readAllStandardError();
    QCOMPARE(process.exitCode(), 0);
    QVERIFY2(QString::fromLocal8Bit(err).contains(message), err.constData());
    QVERIFY(isFinalisedWav(TestSupport::readFile(path)));
}

// `minimumBar` is the least width of the first meter bar, checked from 80 columns on. On the
// narrowest terminal just the length and the number of redrawings are checked.
void tst_QRecord::liveLine_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("minimumBar");

    QTest::newRow("40 columns") << 40 << 3;
    QTest::newRow("80 columns") << 80 << 3;
    QTest::newRow("200 columns") << 200 << 30;
}

void tst_QRecord::liveLine()
{
    QFETCH(int, columns);
    QFETCH(int, minimumBar);

    QTemporaryDir home;
    const QString path = home.filePath(QStringLiteral("live.wav"));
    int exitCode = -1;
    const QString seen = runOnTerminal({ QStringLiteral("-d"), QStringLiteral("1"), path },
                                       home.path(), columns, &exitCode);
    if (seen.isNull())
        QSKIP("script (util-linux) is needed for a terminal");
    QCOMPARE(exitCode, 0);
    // Empty parts need no skipping: only the lines that start with "Recording " are looked at.
    const QStringList lines = seen.split(QStringLiteral("\r\x1b[K"));
    int live = 0;
    for (const QString &line : lines) {
        if (!line.startsWith(QLatin1String("Recording ")))
            continue;
        ++live;
        // Never wider than the terminal less its last column.
        QVERIFY2(line.size() <= columns - 1, qPrintable(line));
    }
    // Three redrawings within a second of recording, so that a line drawn once and left standing
    // does not pass.
    QVERIFY(live >= 3);
    // The last line with the meter: peak in dB, clip count, time left, the bars' width. It
    // can be drawn once the whole second has been recorded, just before the stop.
    QString line;
    // Runs through all the lines without a break, so the last match stays. The opening bracket
    // leaves out lines that have no meter yet.
    for (const QString &candidate : lines) {
        if (candidate.startsWith(QLatin1String("Recording "))
            && candidate.contains(QLatin1Char('[')))
            line = candidate;
    }
    QVERIFY2(!line.isEmpty(), qPrintable(seen));
    if (columns >= 80) {
        // Clock, one bar for each of the two channels, peak, clip count and time left. The group
        // takes the first bar without its brackets, so its size is the bar's width.
        const QRegularExpressionMatch match
            = QRegularExpression(
                  QStringLiteral("^Recording 00:0[01]\\.\\d  \\[([-#|]+)\\] \\[[-#|]+\\]"
                                 "  +-?\\d+\\.\\d dB  Clip:0  left 00:00\\.\\d"))
                  .match(line);
        QVERIFY2(match.hasMatch(), qPrintable(line));
        QVERIFY2(match.captured(1).size() >= minimumBar, qPrintable(line));
        // The ramp's peaks are near full scale: the bar is nearly full.
        QVERIFY2(match.captured(1).count(QLatin1Char('#')) >= match.captured(1).size() - 1,
                 qPrintable(line));
        // Together with the limit above, the line must be 190 to 199 characters long: a wide
        // terminal is to be used, not left half empty.
        if (columns == 200)
            QVERIFY2(line.size() >= 190, qPrintable(line));
    }
}

// Works out peak, RMS and clipping from the samples in the file, independently of qrecord's meter,
// and compares them to the digit with the summary line.
void tst_QRecord::takeSummary()
{
    // 8-bit unsigned ramp: the bytes 0 and 255 are at full scale, one each in every 256.
    QTemporaryDir home;
    const QString path = home.filePath(QStringLiteral("sum.wav"));
    const Result r = run(words("-b 8 -c 1 -r 8000 -d 0.5") << path, home.path());
    QCOMPARE(r.exitCode, 0);
    const QByteArray data = TestSupport::readFile(path).mid(wavHeaderBytes);
    // 0.5 s * 8000 Hz in one-byte mono frames.
    QCOMPARE(data.size(), 4000);
    qint64 clipped = 0;
    double squares = 0;
    for (const char byte : data) {
        // Unsigned 8-bit samples have their middle at 128. The byte 0 gives 128 / 128 = 1.0, which
        // is the peak of 0.00 dBFS, while 255 gives only 127 / 128, though it too is the end of
        // the range and counts as clipped.
        const double level = std::fabs(double(uchar(byte)) - 128.0) / 128.0;
        squares += level * level;
        clipped += uchar(byte) == 0 || uchar(byte) == 255;
    }
    const double rms = 20.0 * std::log10(std::sqrt(squares / data.size()));
    QVERIFY2(r.err.contains(QStringLiteral("Peak 0.00 dBFS, RMS %1 dBFS, %2 clipped samples\n")
                                .arg(rms, 0, 'f', 2)
                                .arg(clipped)),
             qPrintable(r.err));
    // Makes sure that the comparison above was not one of 0 with 0.
    QVERIFY(clipped > 0);
}

void tst_QRecord::stdoutTerminal()
{
    // Samples on a terminal help nobody: "-" wants a file or a pipe there.
    QTemporaryDir home;
    int exitCode = -1;
    const QString seen
        = runOnTerminal({ QStringLiteral("-d"), QStringLiteral("0.1"), QStringLiteral("-") },
                        home.path(), 80, &exitCode);
    if (seen.isNull())
        QSKIP("script (util-linux) is needed for a terminal");
    // The code for a command line that cannot be carried out: qrecord has to refuse before it
    // records.
    QCOMPARE(exitCode, 2);
    QVERIFY2(seen.contains(QStringLiteral("qrecord: standard output is a terminal; redirect it to "
                                          "a file or a pipe")),
             qPrintable(seen));
}

void tst_QRecord::stdoutAppending()
{
    // The recorder opens its location from the start: what the file held would be lost.
    QTemporaryDir home;
    const QString log = home.filePath(QStringLiteral("takes.raw"));
    QFile file(log);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write("earlier take"), qint64(12));
    // Closed so that the earlier text is in the file before qrecord looks at it.
    file.close();
    // The shell opens the file in append mode with >>. qrecord has to recognise that on a
    // descriptor it did not open itself.
    const Result r
        = runShell(QStringLiteral("exec \"$0\" -t raw -d 0.1 - >>\"$1\""), { log }, home.path());
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.startsWith(QStringLiteral("qrecord: standard output appends to a file, which "
                                             "the recording would replace; use > or name the "
                                             "file\n")),
             qPrintable(r.err));
    QCOMPARE(TestSupport::readFile(log), QByteArray("earlier take"));
}

// A newly opened file gets the lowest free descriptor. With 0, 1 or 2 closed at the start, the
// take or another file could land there, and text meant for stdout or stderr would be written into
// it.
void tst_QRecord::closedDescriptors_data()
{
    QTest::addColumn<QString>("redirections");
    QTest::addColumn<bool>("resultShown");

    QTest::newRow("0, 1 and 2 closed") << text("<&- >&- 2>&-") << false;
    QTest::newRow("stderr closed") << text("2>&-") << true;
    QTest::newRow("stdin and stdout closed") << text("<&- >&-") << false;
}

void tst_QRecord::closedDescriptors()
{
    QFETCH(QString, redirections);
    QFETCH(bool, resultShown);

    QTemporaryDir home;
    const QString path = home.filePath(QStringLiteral("fds.wav"));
    // The redirections stand at the end of the exec command, so they apply to qrecord itself and
    // the descriptors are closed from its first moment.
    const Result r = runShell(QStringLiteral("exec \"$0\" -d 0.5 \"$1\" ") + redirections, { path },
                              home.path());
    QCOMPARE(r.exitCode, 0);
    // With stdout closed the result line has nowhere to go and `out` stays empty, yet the take
    // still counts as a success.
    QCOMPARE(r.out.startsWith(path + QStringLiteral(": WAV")), resultShown);
    // The status line did not end the recording early: the file holds all of it.
    const QByteArray file = TestSupport::readFile(path);
    QVERIFY(isFinalisedWav(file));
    // 0.5 s * 48000 = 24000 frames of 4 bytes plus the header: 96044 bytes. Stray text in the take
    // would change the size.
    QCOMPARE(file.size(), wavHeaderBytes + 24000 * 4);
}

// `shown` is how the message has to write the name: readable characters as they are, undecodable
// bytes as \x and two hex digits, all in quotes.
void tst_QRecord::undecodableName_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("shown");

    QTest::newRow("0xff") << QByteArray("\xff") << text("'\\xff'");
    QTest::newRow("0xfe") << QByteArray("\xfe.wav") << text("'\\xfe.wav'");
    QTest::newRow("cut-off sequence") << QByteArray("take\xc3") << text("'take\\xc3'");
    QTest::newRow("as a directory") << QByteArray("d\xff/x.wav") << text("'d\\xff/x.wav'");
}

void tst_QRecord::undecodableName()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, shown);

    QTemporaryDir home;
    // The name goes through the shell as bytes: QProcess would encode it as text.
    QString octal;
    // Three octal digits for each byte, padded with zeros: 0xff becomes \377. printf in the shell
    // turns them back into the original bytes.
    for (const char byte : name)
        octal += QStringLiteral("\\%1").arg(uchar(byte), 3, 8, QLatin1Char('0'));
    QProcessEnvironment env = environment(home.path(), QByteArray());
    // What counts as valid depends on the locale's encoding. Setting it here keeps the outcome the
    // same whatever locale the test is started in.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(home.path());
    process.start(QStringLiteral("sh"),
                  { QStringLiteral("-c"),
                    QStringLiteral("exec \"$0\" -d 0.1 \"$(printf '%1')\"").arg(octal), qrecord });
    QVERIFY(process.waitForFinished(timeoutMs));
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    QCOMPARE(process.exitCode(), 2);
    QVERIFY2(err.startsWith(QStringLiteral("qrecord: ") + shown
                            + QStringLiteral(" is not valid UTF-8 text; qrecord takes only names "
                                             "it can keep apart")),
             qPrintable(err));
    // Refused before anything was opened: neither a file nor a directory of a similar name may be
    // left.
    QCOMPARE(QDir(home.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
             QStringList());
}

// `dataField` is the size the header claims, `dataBytes` the size that must be reported. When the
// claim is more than the file holds, the file's length decides: 1044 bytes with a claim of 192000
// hold 1000.
void tst_QRecord::describeWav_data()
{
    QTest::addColumn<qint64>("fileSize");
    QTest::addColumn<quint32>("dataField");
    QTest::addColumn<qint64>("dataBytes");

    const qint64 big = qint64(5) << 30;
    QTest::newRow("finalised") << qint64(44 + 192000) << quint32(192000) << qint64(192000);
    QTest::newRow("cut short") << qint64(44 + 1000) << quint32(192000) << qint64(1000);
    QTest::newRow("sizes unknown") << qint64(44 + 4000) << quint32(0xFFFFFFFF) << qint64(4000);
    // The size fields end at 4 GiB; the file's length says the rest.
    QTest::newRow("over 4 GiB") << big << quint32(0xFFFFFFFF) << big - 44;
}

void tst_QRecord::describeWav()
{
    QFETCH(qint64, fileSize);
    QFETCH(quint32, dataField);
    QFETCH(qint64, dataBytes);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("d.wav"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Zeroed first, then filled field by field at the fixed offsets of a 44-byte header, so that
    // the case does not depend on qrecord's own writer.
    uchar header[44] = {};
    const auto put = [&header](int at, const char *text) {
        std::memcpy(header + at, text, 4);
    };
    put(0, "RIFF");
    put(8, "WAVE");
    put(12, "fmt ");
    put(36, "data");
    qToLittleEndian<quint32>(16, header + 16);
    qToLittleEndian<quint16>(1, header + 20); // PCM
    qToLittleEndian<quint16>(2, header + 22);
    qToLittleEndian<quint32>(48000, header + 24);
    // Bytes per second: 48000 frames * 2 channels * 2 bytes. It has to agree with the rate, the
    // channels, the frame size and the bits around it.
    qToLittleEndian<quint32>(192000, header + 28);
    qToLittleEndian<quint16>(4, header + 32);
    qToLittleEndian<quint16>(16, header + 34);
    // The RIFF size covers everything after its own 8 bytes, so it is the data size plus 36. The
    // mark for an unknown size is written as it is, since adding 36 to it would wrap round to 35.
    qToLittleEndian<quint32>(dataField == 0xFFFFFFFF ? dataField : dataField + 36, header + 4);
    qToLittleEndian<quint32>(dataField, header + 40);
    QCOMPARE(file.write(reinterpret_cast<const char *>(header), 44), qint64(44));
    // Sparse: the length without the disk space.
    QVERIFY(file.resize(fileSize));
    file.close();

    ClipInfo info;
    QVERIFY(ClipInfo::readWav(path, &info));
    QCOMPARE(info.dataBytes, dataBytes);
    QCOMPARE(info.describe(),
             QStringLiteral("WAV, 16-bit signed, 48000 Hz, stereo, %1 s")
                 .arg(double(dataBytes) / 192000.0, 0, 'f', 2));
}

// Only the last extension of the file name counts, in lower case and after a dot. An extension
// that is unknown or belongs to a directory gives no type.
void tst_QRecord::fileTypeOfName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("type"); // empty: none

    QTest::newRow("flac") << text("take.flac") << text("flac");
    QTest::newRow("opus") << text("take.opus") << text("opus");
    QTest::newRow("ogg is vorbis") << text("take.ogg") << text("vorbis");
    QTest::newRow("mp3") << text("/a/b/take.mp3") << text("mp3");
    QTest::newRow("raw") << text("take.raw") << text("raw");
    QTest::newRow("last extension counts") << text("take.flac.wav") << text("wav");
    QTest::newRow("no extension") << text("take") << QString();
    QTest::newRow("other extension") << text("take.aac") << QString();
    // The recorder keeps only these exact names; "TAKE.FLAC" becomes "TAKE.FLAC.wav".
    QTest::newRow("upper case") << text("TAKE.FLAC") << QString();
    QTest::newRow("no dot") << text("takeflac") << QString();
    QTest::newRow("directory's extension") << text("takes.flac/take") << QString();
}

void tst_QRecord::fileTypeOfName()
{
    QFETCH(QString, name);
    QFETCH(QString, type);

    const FileType *found = FileType::forFileName(name);
    // A null pointer means that no type was found and is compared as the empty string of the
    // table.
    QCOMPARE(found ? QString::fromLatin1(found->name) : QString(), type);
    if (found)
        QVERIFY(name.endsWith(QLatin1Char('.') + QLatin1String(found->extension)));
}

// A small plain number is read as kbit/s, a large one as bit/s: 64 and 64000 both give 64000.
// After the conversion the range is 6000 to 512000, both ends included, so 5 and 513000 are
// refused.
void tst_QRecord::bitRateText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("bitRate"); // 0: refused

    QTest::newRow("kbit/s plain") << text("64") << 64000;
    QTest::newRow("k") << text("64k") << 64000;
    QTest::newRow("K") << text("128K") << 128000;
    QTest::newRow("kbit") << text("96kbit") << 96000;
    QTest::newRow("fraction") << text("22.5k") << 22500;
    QTest::newRow("bit/s") << text("64000") << 64000;
    QTest::newRow("lowest") << text("6") << 6000;
    QTest::newRow("highest") << text("512k") << 512000;
    QTest::newRow("too low") << text("5") << 0;
    QTest::newRow("too high") << text("513000") << 0;
    QTest::newRow("999 bit/s is no kbit/s figure") << text("999000") << 0;
    QTest::newRow("negative") << text("-64") << 0;
    QTest::newRow("other unit") << text("64kb") << 0;
    QTest::newRow("empty") << QString() << 0;
}

void tst_QRecord::bitRateText()
{
    QFETCH(QString, text);
    QFETCH(int, bitRate);

    QCOMPARE(FileType::parseBitRate(text), bitRate);
}

// Keys are taken in any case and mapped to the framework's names. The first equals sign separates
// key and value, so "COMMENT=a=b" has the value "a=b", and nothing behind the sign is a valid,
// empty value.
void tst_QRecord::tagText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key"); // a QMediaMetaData key
    QTest::addColumn<QVariant>("value");

    QTest::newRow("title") << text("TITLE=Interview") << QMediaMetaData::Title
                           << QVariant(text("Interview"));
    QTest::newRow("artist performs")
        << text("artist=Ann") << QMediaMetaData::ContributingArtist << QVariant(text("Ann"));
    QTest::newRow("album") << text("Album=Field notes") << QMediaMetaData::AlbumTitle
                           << QVariant(text("Field notes"));
    QTest::newRow("the framework's own name")
        << text("AlbumArtist=Band") << QMediaMetaData::AlbumArtist << QVariant(text("Band"));
    QTest::newRow("year is a number")
        << text("YEAR=2026") << QMediaMetaData::Year << QVariant(2026);
    QTest::newRow("value with =") << text("COMMENT=a=b") << QMediaMetaData::Comment
                                  << QVariant(text("a=b"));
    QTest::newRow("empty value") << text("GENRE=") << QMediaMetaData::Genre << QVariant(QString());
}

void tst_QRecord::tagText()
{
    QFETCH(QString, text);
    QFETCH(QString, key);
    QFETCH(QVariant, value);

    TagSpec tag;
    QString error;
    QVERIFY2(TagSpec::parse(text, &tag, &error), qPrintable(error));
    QCOMPARE(tag.key, key);
    QCOMPARE(tag.value, value);
}

// A rate or a channel count of 0 says that the format leaves it open; only the shorthands cd and
// dat set them. Both 24-bit spellings give 24, as packing is not part of the result.
void tst_QRecord::sampleFormatText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("bits");
    QTest::addColumn<bool>("isFloat");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");

    QTest::newRow("S16_LE") << text("S16_LE") << true << 16 << false << 0 << 0;
    QTest::newRow("lower case") << text("s24_le") << true << 24 << false << 0 << 0;
    QTest::newRow("packed 24") << text("S24_3LE") << true << 24 << false << 0 << 0;
    QTest::newRow("FLOAT_LE") << text("FLOAT_LE") << true << 32 << true << 0 << 0;
    QTest::newRow("U8") << text("U8") << true << 8 << false << 0 << 0;
    QTest::newRow("cd") << text("cd") << true << 16 << false << 44100 << 2;
    QTest::newRow("dat") << text("DAT") << true << 16 << false << 48000 << 2;
    QTest::newRow("big-endian") << text("S16_BE") << false << 0 << false << 0 << 0;
    QTest::newRow("no size") << text("S") << false << 0 << false << 0 << 0;
    QTest::newRow("empty") << QString() << false << 0 << false << 0 << 0;
}

void tst_QRecord::sampleFormatText()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, bits);
    QFETCH(bool, isFloat);
    QFETCH(int, rate);
    QFETCH(int, channels);

    FormatSpec parsed;
    QCOMPARE(FormatSpec::parse(text, &parsed), valid);
    // After a refusal the case makes no claim about what `parsed` holds.
    if (!valid)
        return;
    QCOMPARE(parsed.bits, bits);
    QCOMPARE(parsed.sampleType == QAudioFormat::Float, isFloat);
    QCOMPARE(parsed.rate, rate);
    QCOMPARE(parsed.channels, channels);
}

// The result must be a whole number of Hz: 44.1k is 44100, but 44.1005k would be 44100.5 and is
// refused, as is 8000.5. The only unit is k, in either case, and 1001k is above the limit.
void tst_QRecord::rateText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("rate"); // 0: refused

    QTest::newRow("Hz") << text("44100") << 44100;
    QTest::newRow("k") << text("48k") << 48000;
    QTest::newRow("fraction of k") << text("44.1k") << 44100;
    QTest::newRow("K") << text("22.05K") << 22050;
    QTest::newRow("no whole Hz") << text("44.1005k") << 0;
    QTest::newRow("fraction of Hz") << text("8000.5") << 0;
    QTest::newRow("zero") << text("0") << 0;
    QTest::newRow("over a MHz") << text("1001k") << 0;
    QTest::newRow("other unit") << text("48kHz") << 0;
    QTest::newRow("negative") << text("-8000") << 0;
}

void tst_QRecord::rateText()
{
    QFETCH(QString, text);
    QFETCH(int, rate);

    QCOMPARE(FormatSpec::parseRate(text), rate);
}

// Takes the list of options from the program itself, so an option added to qrecord fails here
// until the man page and the completion know it too.
void tst_QRecord::manPageAndCompletion()
{
    // Every option of --help is in the man page and in the completion, and both are installed.
    QTemporaryDir home;
    const Result help = run({ QStringLiteral("--help") }, home.path());
    QCOMPARE(help.exitCode, 0);
    QStringList options;
    // An option's line in the help begins with two blanks, then a short form if there is one, then
    // the long one: "  -d, --duration" gives -d and --duration. Continuation lines are indented
    // further and do not match.
    const QRegularExpression option(QStringLiteral("^  (?:-(\\w), )?--([\\w-]+)"),
                                    QRegularExpression::MultilineOption);
    QRegularExpressionMatchIterator it = option.globalMatch(help.out);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        if (!match.captured(1).isEmpty())
            options << QLatin1Char('-') + match.captured(1);
        options << QStringLiteral("--") + match.captured(2);
    }
    // If the layout of the help changed and the pattern found nothing, the loop below would have
    // nothing to check and would pass. One known option guards against that.
    QVERIFY(options.contains(QStringLiteral("--no-fallback")));

    const QString source = qEnvironmentVariable("AUDIOCAPTURE_SOURCE_DIR");
    const QString man = QString::fromUtf8(
        TestSupport::readFile(source + QStringLiteral("/tools/qrecord/qrecord.1")));
    const QString completion = QString::fromUtf8(
        TestSupport::readFile(source + QStringLiteral("/tools/qrecord/qrecord.bash-completion")));
    for (const QString &name : qAsConst(options)) {
        // Roff writes a minus as \-.
        QString roff = name;
        roff.replace(QLatin1Char('-'), QLatin1String("\\-"));
        QVERIFY2(man.contains(roff), qPrintable(name));
        // The blanks on both sides keep a short name from being found inside a longer one. They
        // also mean that each option in the completion script needs a blank before and after it,
        // even at the end of a line.
        QVERIFY2(completion.contains(QLatin1Char(' ') + name + QLatin1Char(' ')), qPrintable(name));
    }

    QProcess bash;
    // -n makes bash read the script without running it, so this finds syntax errors only.
    bash.start(QStringLiteral("bash"),
               { QStringLiteral("-n"),
                 source + QStringLiteral("/tools/qrecord/qrecord.bash-completion") });
    QVERIFY(bash.waitForFinished(timeoutMs));
    QCOMPARE(bash.exitCode(), 0);
    // groff is optional, unlike soxi and ffprobe. With all warnings on and the formatted output
    // left out, anything it says on stderr is a complaint about the page.
    if (!QStandardPaths::findExecutable(QStringLiteral("groff")).isEmpty()) {
        QProcess groff;
        groff.start(QStringLiteral("groff"),
                    { QStringLiteral("-man"), QStringLiteral("-ww"), QStringLiteral("-z"),
                      source + QStringLiteral("/tools/qrecord/qrecord.1") });
        QVERIFY(groff.waitForFinished(timeoutMs));
        QCOMPARE(groff.readAllStandardError(), QByteArray());
    }

    QTemporaryDir prefix;
    QProcess install;
    // Installs the build tree into a temporary prefix, so nothing on the machine is touched. The
    // variable must name a tree that has been configured and built.
    install.start(QStringLiteral("cmake"),
                  { QStringLiteral("--install"), qEnvironmentVariable("AUDIOCAPTURE_BUILD_DIR"),
                    QStringLiteral("--prefix"), prefix.path() });
    // Copying the whole project can take longer than one recording, so it has a limit of its own.
    QVERIFY(install.waitForFinished(120000));
    QVERIFY2(install.exitCode() == 0, install.readAllStandardError().constData());
    // Compared with the content of the source files, so neither a missing nor an outdated
    // installed file passes.
    QCOMPARE(TestSupport::readFile(prefix.filePath(QStringLiteral("share/man/man1/qrecord.1"))),
             man.toUtf8());
    QCOMPARE(TestSupport::readFile(
                 prefix.filePath(QStringLiteral("share/bash-completion/completions/qrecord"))),
             completion.toUtf8());
}

// A core application without a GUI is enough, as the recording happens in the child processes, so
// the test needs no display. The moc output is included because the class with Q_OBJECT is
// declared in this source file.
QTEST_GUILESS_MAIN(tst_QRecord)
#include "tst_qrecord.moc"
