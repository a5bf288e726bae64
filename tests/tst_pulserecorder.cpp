// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "pulsetestsupport.h"
#include "testsupport.h"

#include <QAudioRecorder>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtEndian>
#include <QtTest>

#include <cmath>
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
    void qrecordRecordsTypedSource_data();
    void qrecordRecordsTypedSource();
    void qrecordListingMatchesServer_data();
    void qrecordListingMatchesServer();
    void userWithoutHomeWarnedOnce();

private:
    // Created in initTestCase() and released in cleanupTestCase(). The recordings are all written
    // under it through filePath(), so their names have to differ between tests, rows and attempts.
    std::unique_ptr<TestSupport::ScopedHome> home;
    // Full path of the command-line recorder under the build directory. With
    // AUDIOCAPTURE_BUILD_DIR unset the prefix is empty and this becomes /bin/qrecord.
    QString qrecord;
};

namespace {

// Reads a little-endian field of the WAV header on a host of either byte order. In the 44-byte
// header the tests expect, offset 4 holds the RIFF size, 24 the sample rate and 40 the size of the
// data. There is no bounds check, so four bytes must exist at the offset.
quint32 le32At(const QByteArray &file, int offset)
{
    return qFromLittleEndian<quint32>(file.constData() + offset);
}

// The same format as the frame counter is played in, so a recording can be compared byte for byte
// without a conversion in between. A frame is 2 channels * 2 bytes = 4 bytes, and a second is
// 192000 bytes; the tests' size limits rest on these numbers.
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

// Waits up to ten seconds for the 44-byte header plus `bytes` of audio; 0 asks for the header
// alone. A file that does not exist yet has size 0 and is simply waited for. QFileInfo caches what
// it reads, so each poll makes a new one. qWaitFor() keeps the event loop running, which a
// recorder in this process needs in order to write.
bool waitForFileData(const QString &path, qint64 bytes)
{
    return QTest::qWaitFor([&] { return QFileInfo(path).size() >= 44 + bytes; }, 10000);
}

// A sine of `frequency` Hz, s16le, the same in every channel.
QByteArray sineSignal(int frequency, int rate, int channels, int frames)
{
    // Two bytes for each sample of each channel: six seconds of 44.1 kHz stereo are 264600 frames,
    // or 1058400 bytes. The buffer starts uninitialised, and the loops below fill all of it.
    QByteArray data(frames * channels * 2, Qt::Uninitialized);
    auto *samples = reinterpret_cast<qint16 *>(data.data());
    for (int frame = 0; frame < frames; ++frame) {
        // The phase is computed from the frame number instead of being summed up, so rounding
        // errors do not accumulate. M_PI stands early in the product to make it a double before
        // the frequency and frame are multiplied in. The peak of 12000 stays well inside the
        // 16-bit range.
        const auto value = qint16(12000 * std::sin(2 * M_PI * frequency * frame / rate));
        for (int channel = 0; channel < channels; ++channel)
            samples[frame * channels + channel] = qToLittleEndian(value);
    }
    return data;
}

// Two null sinks with tones of their own playing, the higher one's monitor the default source
// where the server has no sine source for it; the lower one the default sink.
struct TonedSinks
{
    // The sinks are loaded before the players, which name them as their targets. Each tone lasts
    // six seconds, to outlast a one-second qrecord run and its start-up. A failed step does not
    // stop the constructor, so callers check ready() before they use the object.
    explicit TonedSinks(PulseServer *server)
        : server(server)
    {
        low = server->loadNullSink(QStringLiteral("lowsink"), QStringLiteral("s16le"), 44100, 2);
        high = server->loadNullSink(QStringLiteral("highsink"), QStringLiteral("s16le"), 32000, 1);
        lowPlayer = server->play(QStringLiteral("lowsink"), sineSignal(500, 44100, 2, 44100 * 6),
                                 QStringLiteral("s16le"), 44100, 2);
        highPlayer = server->play(QStringLiteral("highsink"), sineSignal(3000, 32000, 1, 32000 * 6),
                                  QStringLiteral("s16le"), 32000, 1);
    }
    // Runs on a failed QVERIFY too, since that returns from the test function, so the sinks do not
    // stay behind for the next row on the same server. The players are ended first, while their
    // sinks still exist.
    ~TonedSinks()
    {
        for (QProcess *player : { lowPlayer.get(), highPlayer.get() }) {
            if (player) {
                player->kill();
                player->waitForFinished(5000);
            }
        }
        if (tone >= 0)
            server->unloadModule(tone);
        server->unloadModule(high);
        server->unloadModule(low);
    }
    // Leaves `tone` out, because only one test loads a sine source, and does so after this check.
    bool ready() const { return low >= 0 && high >= 0 && lowPlayer && highPlayer; }

    // Not owned; it has to outlive this object, whose destructor still unloads modules through it.
    PulseServer *server;
    int low = -1;
    int high = -1;
    // Module index of the sine source, stored here by qrecordRecordsTypedSource() on PulseAudio so
    // that the destructor unloads it. At -1 none was loaded and the unloading is skipped.
    int tone = -1;
    std::unique_ptr<QProcess> lowPlayer;
    std::unique_ptr<QProcess> highPlayer;
};

// Environment for a qrecord child process; that of the test itself is not changed. PULSE_SERVER
// points the child at the given server, and removing VIRTUAL_AUDIO_DEVICES keeps a value set in
// this process from being inherited.
QProcessEnvironment qrecordEnvironment(const PulseServer &server)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PULSE_SERVER"), server.address());
    environment.remove(QStringLiteral("VIRTUAL_AUDIO_DEVICES"));
    return environment;
}

} // namespace

// QtTest calls this once before the first test. The home comes before the servers, and
// cleanupTestCase() goes the other way round, so the servers start and stop while the home exists.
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

// Records the null sink's monitor in this process while a player feeds the sink one second of
// frame counter, then searches the file for exactly those bytes. A single lost, repeated or
// altered frame within the signal makes the search fail, which a check of length or loudness would
// not notice.
void tst_PulseRecorder::recordsMonitorBitExact()
{
    PULSE_SERVER_FOR_ROW(server);
    QAudioRecorder recorder;
    QVERIFY2(recorder.audioInputs().contains(QStringLiteral("Monitor of Null")),
             qPrintable(recorder.audioInputs().join(QLatin1Char(','))));
    recorder.setAudioInput(QStringLiteral("Monitor of Null"));
    recorder.setEncodingSettings(stereo16(), QVideoEncoderSettings(),
                                 QStringLiteral("audio/x-wav"));
    // Connected before the first record(), so an error during the start is counted too. The spy
    // lives across the attempts, so an error in any of them fails the test. QOverload is needed
    // because error is both a getter and a signal.
    QSignalSpy errors(&recorder, QOverload<QMediaRecorder::Error>::of(&QMediaRecorder::error));
    const QByteArray signal = PulseTestSupport::frameCounter(48000);
    // PipeWire on a loaded machine now and then breaks the player's own signal (other frames
    // in the middle of it, from the player's side of its graph); such a take is made again,
    // twice at most, and says so. PulseAudio gets one go.
    const int attempts = server->kind() == PulseServer::Kind::PipeWire ? 3 : 1;
    // Declared outside the loop because the checks after it look at the last take, whether or not
    // the signal was found in it.
    QByteArray file;
    QByteArray data;
    qint64 duration = -1;
    int at = -1;
    // Each attempt records to a file of its own. The loop ends at the first take that holds the
    // signal or after the last attempt allowed; with one attempt it always ends after the first
    // pass. Only a missing signal leads to another take, since the checks inside the loop fail the
    // test at once.
    for (int attempt = 1;; ++attempt) {
        const QString path = home->filePath(QStringLiteral("monitor-%1.wav").arg(attempt));
        recorder.setOutputLocation(QUrl::fromLocalFile(path));
        recorder.record();
        QTRY_COMPARE(recorder.status(), QMediaRecorder::RecordingStatus);
        // The header on disk shows that the output is open. The pause after it lets the capture
        // run before the player starts, so the beginning of the signal is not missed; the silence
        // recorded meanwhile is checked further down.
        QVERIFY(waitForFileData(path, 0));
        QTest::qWait(300);

        std::unique_ptr<QProcess> player
            = server->play(QStringLiteral("null"), signal, QStringLiteral("s16le"), 48000, 2);
        QVERIFY(player);
        // The event loop keeps running meanwhile: the input writes on this thread.
        QTRY_COMPARE_WITH_TIMEOUT(player->state(), QProcess::NotRunning, 20000);
        QCOMPARE(player->exitCode(), 0);
        // The player can exit while its last audio is still on the way through the server and the
        // capture. Stopping at once could cut off the end of the signal.
        QTest::qWait(300);
        // Read before stop(), so it may trail the finished file by the audio that is written only
        // at the stop. The comparison at the end allows for that.
        duration = recorder.duration();
        recorder.stop();
        // A plain comparison without waiting: stop() has to be finished, with the recorder
        // unloaded, by the time it returns, because the file is read right after it.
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
    // Comes before the header reads, which do no bounds check of their own, and also makes sure
    // that there is some audio after the header.
    QVERIFY(file.size() > 44);
    QCOMPARE(le32At(file, 40), quint32(file.size() - 44));
    QCOMPARE(le32At(file, 24), quint32(48000));
    QVERIFY2(at >= 0, qPrintable(PulseTestSupport::describeCounter(data)));
    // Everything recorded before the signal must be digital silence, so stray samples at the start
    // fail as well.
    QCOMPARE(data.left(at), QByteArray(at, '\0'));
    // The recorder's duration follows the samples in the file (the last few periods reach it
    // at the stop).
    const qint64 fileMs = qint64(data.size()) / 4 * 1000 / 48000;
    // At 4 bytes a frame, 384000 bytes of audio are 96000 frames or 2000 ms, and a duration from
    // 1800 to 2000 ms passes. It may lag behind the file but never exceed it.
    QVERIFY2(duration <= fileMs && duration >= fileMs - 200,
             qPrintable(QStringLiteral("duration %1 ms, file %2 ms").arg(duration).arg(fileMs)));
}

void tst_PulseRecorder::serverDiesMidRecording_data()
{
    // Two ways to lose the device: the whole server goes away, or the server lives on and only the
    // recorded source disappears. Both have to end in the same state and the same error.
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
    // A server for this row alone, because the test kills it or takes its source away, and the
    // other tests still need theirs. It is declared before the recorder, so the recorder is
    // destroyed first.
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
    // Nothing below calls stop(). The recorder has to notice the loss and end the recording by
    // itself.
    if (killServer)
        own.kill();
    else
        QVERIFY(own.unloadModule(module));
    // The failure arrives through the event loop, so the state is waited for. Once it is stopped,
    // the recorder must already be unloaded and have reported one error, not one for each place
    // that notices the loss.
    QTRY_COMPARE(recorder.state(), QMediaRecorder::StoppedState);
    QCOMPARE(recorder.status(), QMediaRecorder::UnloadedStatus);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(recorder.error(), QMediaRecorder::ResourceError);
    QCOMPARE(recorder.errorString(), QStringLiteral("Audio input device failed"));

    const QByteArray file = TestSupport::readFile(path);
    QVERIFY(file.size() >= 44 + 96000);
    // The size at offset 4 counts all that follows the first 8 bytes, the one at 40 all that
    // follows the header. Both are known only at the end, so matching values show that the header
    // was completed on the failure path too.
    QCOMPARE(le32At(file, 4), quint32(file.size() - 8));
    QCOMPARE(le32At(file, 40), quint32(file.size() - 44));
    // Only whole 4-byte frames may be in the file, even though the capture was cut off at an
    // arbitrary moment.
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
    // Rate, channels and sample size are given explicitly to match the signal played below, so its
    // bytes can be looked for unchanged in the file.
    process.start(qrecord,
                  { QStringLiteral("-D"), QStringLiteral("Monitor of Null"), QStringLiteral("-d"),
                    QStringLiteral("1"), QStringLiteral("-r"), QStringLiteral("48000"),
                    QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-b"),
                    QStringLiteral("16"), path });
    QVERIFY(process.waitForStarted());
    // Playing starts only once qrecord has its file open; played earlier, the signal could be over
    // before the recording begins.
    QVERIFY(waitForFileData(path, 0));
    // 4800 frames last 0.1 s, short enough to fit into the one-second recording after the 300 ms
    // pause and the player's own start-up.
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
    // One second is 192000 bytes; from 172800 (90 %) to 249600 (130 %) is accepted. The margin is
    // wider at the top for the burst at the start.
    QVERIFY2(dataBytes >= 48000 * 4 * 9 / 10 && dataBytes <= 48000 * 4 * 13 / 10,
             qPrintable(QString::number(dataBytes)));
    QVERIFY2(file.mid(44).contains(signal), "the signal did not reach qrecord's file unbroken");
}

// Runs against the PulseAudio server only, and fails with the reason if there is none.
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
    // The 2 channels and 44100 Hz expected here are those the test gives its Null Output sink when
    // it loads it.
    PulseTestSupport::serverRow("pulseaudio", "pulseaudio: a 44.1 kHz stereo monitor")
        << fromMonitor << 2 << 44100;
    // Zero channels make the test take its listing branch: no output file is passed and no WAV
    // file is read back.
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
    // Loaded for every row, as the listing has to show its monitor. Its 44100 Hz differ from the
    // 48000 Hz expected of the default source, so recording the wrong one shows in the rate.
    const int module = server->loadNullSink(QStringLiteral("output"), QStringLiteral("s16le"),
                                            44100, 2, QStringLiteral("Null Output"));
    QVERIFY(module >= 0);
    // Unloads the sink on every way out: the early return of the listing rows, a failed check and
    // the normal end.
    const auto unload = qScopeGuard([&] { server->unloadModule(module); });
    const QString source = server->kind() == PulseServer::Kind::PulseAudio
        ? QStringLiteral("sine")
        : QStringLiteral("null.monitor");
    // pactl prints nothing when this succeeds, so the result is tested for null and not for empty.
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
    // An independent reader checks the file. Python's wave module raises an error for float
    // samples, so the script's exit code also shows that integer PCM was written. For a stereo
    // monitor it prints "2 44100 2", the last number being bytes per sample.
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

void tst_PulseRecorder::qrecordRecordsTypedSource_data()
{
    PulseTestSupport::addServerColumn();
    QTest::addColumn<QString>("device");
    // Frequency and rate tell the sources apart: 500 Hz at 44100 for the low sink, 3000 Hz at
    // 32000 for the high one, 1000 Hz at 22050 for the sine source. No two share either value, so
    // recording a wrong source cannot pass.
    QTest::addColumn<int>("frequency");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("rate");
    // PulseAudio's default source is the 1 kHz sine source "tone" (mono, 22.05 kHz); PipeWire's
    // pulse server loads no sine source, and its default source is the high sink's monitor.
    PulseTestSupport::serverRow("pulseaudio", "pulseaudio: -D tone")
        << QStringLiteral("tone") << 1000 << 1 << 22050;
    PulseTestSupport::serverRow("pulseaudio", "pulseaudio: -D highsink.monitor")
        << QStringLiteral("highsink.monitor") << 3000 << 1 << 32000;
    PulseTestSupport::serverRow("pulseaudio", "pulseaudio: -D @DEFAULT_SOURCE@")
        << QStringLiteral("@DEFAULT_SOURCE@") << 1000 << 1 << 22050;
    // The server resolves this name to the monitor of its default sink, which the test sets to
    // lowsink; hence the low tone in stereo, although the default source is another one.
    PulseTestSupport::serverRow("pulseaudio", "pulseaudio: -D @DEFAULT_MONITOR@")
        << QStringLiteral("@DEFAULT_MONITOR@") << 500 << 2 << 44100;
    PulseTestSupport::serverRow("pipewire", "pipewire: -D highsink.monitor")
        << QStringLiteral("highsink.monitor") << 3000 << 1 << 32000;
    PulseTestSupport::serverRow("pipewire", "pipewire: -D @DEFAULT_SOURCE@")
        << QStringLiteral("@DEFAULT_SOURCE@") << 3000 << 1 << 32000;
    PulseTestSupport::serverRow("pipewire", "pipewire: -D @DEFAULT_MONITOR@")
        << QStringLiteral("@DEFAULT_MONITOR@") << 500 << 2 << 44100;
}

// A source named as the server names it (its own name, or the server's default source or
// monitor) is the one recorded: each source here carries a tone and format of its own, read
// back from the file with python's wave (the tone by its zero crossings).
void tst_PulseRecorder::qrecordRecordsTypedSource()
{
    PULSE_SERVER_FOR_ROW(server);
    QFETCH(QString, device);
    QFETCH(int, frequency);
    QFETCH(int, channels);
    QFETCH(int, rate);
    TonedSinks sinks(server);
    QVERIFY(sinks.ready());
    QString defaultSource = QStringLiteral("highsink.monitor");
    if (server->kind() == PulseServer::Kind::PulseAudio) {
        const QByteArray index
            = server->pactl({ QStringLiteral("load-module"), QStringLiteral("module-sine-source"),
                              QStringLiteral("source_name=tone"), QStringLiteral("frequency=1000"),
                              QStringLiteral("rate=22050") });
        QVERIFY(!index.isNull());
        // load-module prints the index of the new module. It is stored in `sinks` right away, so
        // that the source is unloaded even if a later check fails.
        sinks.tone = index.trimmed().toInt();
        defaultSource = QStringLiteral("tone");
    }
    QVERIFY(!server->pactl({ QStringLiteral("set-default-source"), defaultSource }).isNull());
    QVERIFY(
        !server->pactl({ QStringLiteral("set-default-sink"), QStringLiteral("lowsink") }).isNull());
    const QString path = home->filePath(
        QStringLiteral("typed-%1.wav").arg(QString::number(qHash(QTest::currentDataTag()))));
    QProcess process;
    process.setProcessEnvironment(qrecordEnvironment(*server));
    // Neither rate nor channels are given, so the file should take both from the source. The
    // sample size is fixed at 16 bits because the script below reads the samples as 16-bit
    // integers.
    process.start(qrecord,
                  { QStringLiteral("-D"), device, QStringLiteral("-d"), QStringLiteral("1"),
                    QStringLiteral("-b"), QStringLiteral("16"), path });
    QVERIFY(process.waitForFinished(20000));
    QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
    QProcess python;
    // Takes the first channel, drops the first quarter to get past the start of the recording, and
    // counts sign changes, two to a cycle. One second of the 500 Hz tone at 44100 Hz leaves 33075
    // samples with about 750 changes: 750 * 44100 / 2 / 33074 rounds to 500. The max() avoids a
    // division by zero when there are too few samples.
    python.start(QStringLiteral("python3"),
                 { QStringLiteral("-c"),
                   QStringLiteral("import sys, wave, array\n"
                                  "w = wave.open(sys.argv[1])\n"
                                  "n, r = w.getnchannels(), w.getframerate()\n"
                                  "s = array.array('h', w.readframes(w.getnframes()))[::n]\n"
                                  "s = s[len(s) // 4:]\n"
                                  "c = sum(1 for a, b in zip(s, s[1:]) if (a < 0) != (b < 0))\n"
                                  "print(n, r, round(c * r / 2 / max(1, len(s) - 1)))"),
                   path });
    QVERIFY(python.waitForFinished(10000));
    QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
    const QList<QByteArray> read = python.readAllStandardOutput().trimmed().split(' ');
    QCOMPARE(read.size(), 3);
    QCOMPARE(read.at(0).toInt(), channels);
    QCOMPARE(read.at(1).toInt(), rate);
    // Five percent either way: 475 to 525, 950 to 1050 and 2850 to 3150 Hz. These ranges do not
    // overlap.
    QVERIFY2(qAbs(read.at(2).toInt() - frequency) <= frequency / 20, read.at(2).constData());
}

void tst_PulseRecorder::qrecordListingMatchesServer_data()
{
    PulseTestSupport::addServerColumn();
    QTest::addColumn<bool>("json");
    PulseTestSupport::serverRow("pulseaudio", "pulseaudio: -l") << false;
    PulseTestSupport::serverRow("pulseaudio", "pulseaudio: -l --json") << true;
    PulseTestSupport::serverRow("pipewire", "pipewire: -l") << false;
    PulseTestSupport::serverRow("pipewire", "pipewire: -l --json") << true;
}

// Every source `pactl list short sources` shows is listed under its own name, with its rate,
// channels and sample format, a monitor as a monitor, and the default `pactl info` names marked.
void tst_PulseRecorder::qrecordListingMatchesServer()
{
    PULSE_SERVER_FOR_ROW(server);
    QFETCH(bool, json);
    TonedSinks sinks(server);
    QVERIFY(sinks.ready());
    // Set explicitly so that the default is a source known to the test; the listing must mark this
    // one and no other.
    QVERIFY(
        !server->pactl({ QStringLiteral("set-default-source"), QStringLiteral("highsink.monitor") })
             .isNull());
    QProcess process;
    process.setProcessEnvironment(qrecordEnvironment(*server));
    process.start(qrecord,
                  json ? QStringList { QStringLiteral("-l"), QStringLiteral("--json") }
                       : QStringList { QStringLiteral("-l") });
    QVERIFY(process.waitForFinished(20000));
    QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
    const QByteArray out = process.readAllStandardOutput();

    QByteArray defaultSource;
    // The default is read back from the server instead of being assumed. "Default Source: " is 16
    // characters long, and what follows it is the name.
    const QList<QByteArray> info = server->pactl({ QStringLiteral("info") }).split('\n');
    for (const QByteArray &line : info) {
        if (line.startsWith("Default Source: "))
            defaultSource = line.mid(16).trimmed();
    }
    QCOMPARE(defaultSource, QByteArray("highsink.monitor"));

    QMap<QString, QJsonObject> listed; // by own name
    if (json) {
        // Output that is not valid JSON, or not an array, gives an empty array here and so fails
        // with the raw output as the message.
        const QJsonArray records = QJsonDocument::fromJson(out).array();
        QVERIFY2(!records.isEmpty(), out.constData());
        for (const QJsonValue &record : records)
            listed.insert(record[QStringLiteral("ownName")].toString(), record.toObject());
    }
    const QList<QByteArray> sources = server
                                          ->pactl({ QStringLiteral("list"), QStringLiteral("short"),
                                                    QStringLiteral("sources") })
                                          .trimmed()
                                          .split('\n');
    // The two null sinks alone bring two monitors. An empty answer from pactl splits into a single
    // empty entry and fails here too.
    QVERIFY(sources.size() >= 2);
    for (const QByteArray &source : sources) {
        // index, name, driver, sample spec ("s16le 2ch 44100Hz"), state
        const QList<QByteArray> fields = source.split('\t');
        QVERIFY2(fields.size() >= 5, source.constData());
        const QString name = QString::fromUtf8(fields.at(1));
        const QList<QByteArray> sampleSpec = fields.at(3).split(' ');
        QCOMPARE(sampleSpec.size(), 3);
        // pactl's sample format names, as qrecord writes them
        const QHash<QByteArray, QString> formats {
            { "u8", QStringLiteral("u8") },         { "s16le", QStringLiteral("s16") },
            { "s24le", QStringLiteral("s24") },     { "s32le", QStringLiteral("s32") },
            { "float32le", QStringLiteral("f32") },
        };
        // A format the table does not know fails by name, instead of being compared as an empty
        // string later on.
        QVERIFY2(formats.contains(sampleSpec.at(0)), sampleSpec.at(0).constData());
        const QString format = formats.value(sampleSpec.at(0));
        // chopped(2) takes off the units: "2ch" becomes 2 and "44100Hz" becomes 44100.
        const int channels = sampleSpec.at(1).chopped(2).toInt();
        const int rate = sampleSpec.at(2).chopped(2).toInt();
        const bool isDefault = fields.at(1) == defaultSource;
        const QString kind = name.endsWith(QLatin1String(".monitor"))
            ? QStringLiteral("monitor")
            : QStringLiteral("microphone");
        if (json) {
            // Checked first because value() gives an empty object for a name that is not there,
            // and the comparisons after it would then hide the real reason.
            QVERIFY2(listed.contains(name), qPrintable(name));
            const QJsonObject record = listed.value(name);
            QCOMPARE(record[QStringLiteral("sampleRate")].toInt(), rate);
            QCOMPARE(record[QStringLiteral("channelCount")].toInt(), channels);
            QCOMPARE(record[QStringLiteral("sampleFormat")].toString(), format);
            QCOMPARE(record[QStringLiteral("kind")].toString(), kind);
            QCOMPARE(record[QStringLiteral("default")].toBool(), isDefault);
            continue;
        }
        const QStringList lines = QString::fromUtf8(out).split(QLatin1Char('\n'));
        // For the high sink's monitor this is ": monitor, 32000 Hz, 1 ch, s16".
        const QString described = QStringLiteral(": %1, %2 Hz, %3 ch, %4")
                                      .arg(kind)
                                      .arg(rate)
                                      .arg(channels)
                                      .arg(format);
        QStringList matching;
        for (const QString &line : lines) {
            // The source's own name may stand in either of two places: at the end as " (-D name)",
            // or before the description as " name: ". The leading space and the closing characters
            // keep a name from matching as part of a longer one. Exactly one line has to match, so
            // a source left out or listed twice fails.
            if (line.endsWith(QStringLiteral(" (-D %1)").arg(name))
                || line.contains(QStringLiteral(" %1: ").arg(name)))
                matching << line;
        }
        QVERIFY2(matching.size() == 1,
                 qPrintable(name + QLatin1Char('\n') + QString::fromUtf8(out)));
        QVERIFY2(matching.first().contains(described), qPrintable(matching.first() + described));
        // Compared in both directions: the default source's line must begin with an asterisk, and
        // the line of any other source must not.
        QCOMPARE(matching.first().startsWith(QLatin1Char('*')), isDefault);
    }
}

// libpulse complains of a home it cannot make its directory in on every connection attempt;
// a process makes one.
void tst_PulseRecorder::userWithoutHomeWarnedOnce()
{
    // An ordinary user runs `env qrecord -l`. Root runs the same command through setpriv, which
    // changes to the unprivileged user and group and drops the supplementary groups before env
    // starts qrecord.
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
    // With XDG_RUNTIME_DIR gone, libpulse falls back to a directory under HOME, which cannot be
    // created here. PULSE_SERVER is removed so that no test server is named to the child.
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    environment.remove(QStringLiteral("PULSE_SERVER"));
    environment.remove(QStringLiteral("XDG_CONFIG_HOME"));
    process.setProcessEnvironment(environment);
    // The root directory can be entered by the unprivileged user as well, which is not certain of
    // the directory the test was started in.
    process.setWorkingDirectory(QStringLiteral("/"));
    process.start(program, command);
    QVERIFY(process.waitForFinished(20000));
    const QByteArray err = process.readAllStandardError();
    // Having no warning at all passes too; only a repetition fails. The exit code is left
    // unchecked, since there may be no server to reach, but qrecord must not crash.
    QVERIFY2(err.count("Failed to create secure directory") <= 1, err.constData());
    QVERIFY2(process.exitStatus() == QProcess::NormalExit, err.constData());
}

// Creates a QCoreApplication, so the test runs without a display and still has the event loop that
// the recorder and the processes rely on. The moc output is included after it because the Q_OBJECT
// class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(tst_PulseRecorder)
#include "tst_pulserecorder.moc"
