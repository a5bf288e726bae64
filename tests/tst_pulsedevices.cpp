// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "faultsupport.h"
#include "pulsetestsupport.h"
#include "testsupport.h"

#include <QAudioDeviceInfo>
#include <QAudioInput>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>
#include <thread>

using TestSupport::pcmFormat;

// The sources of a real server as the framework's QAudioDeviceInfo sees them through our
// backend: names, monitors, the default, formats, fresh listings, and no server at all.
// The virtual backend is loaded too and describes no devices here, so every input listed is
// the server's.
class tst_PulseDevices : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs initTestCase() first, cleanupTestCase() last and the other slots in this order.
    // A slot ending in _data fills the table of rows for the test of the same name, which then
    // runs once for each row.
    void initTestCase();
    void cleanupTestCase();
    void listsSources_data();
    void listsSources();
    void defaultSource_data();
    void defaultSource();
    void uniqueNames_data();
    void uniqueNames();
    void freshListing_data();
    void freshListing();
    void formats_data();
    void formats();
    void noServer_data();
    void noServer();
    void serverStartsLater();
    void offersNoOutput();
    void preferredFormat_data();
    void preferredFormat();
    void virtualOnly();
    void besideTheFrameworksBackend_data();
    void besideTheFrameworksBackend();
    void unansweringServer_data();
    void unansweringServer();
    void refusedConnection();
    void notifier_data();
    void notifier();
    void notifierHearsTheServerGo();
    void resolveDeviceName_data();
    void resolveDeviceName();
    void deviceProperties_data();
    void deviceProperties();
};

namespace {

// Asks the framework anew on each call and keeps nothing, so two calls show how the listing
// changed in between. Repeated names stay in the list, which uniqueNames() relies on.
QStringList inputNames()
{
    QStringList names;
    const QList<QAudioDeviceInfo> devices = QAudioDeviceInfo::availableDevices(QAudio::AudioInput);
    for (const QAudioDeviceInfo &device : devices)
        names << device.deviceName();
    return names;
}

// Set in the copy of this test that besideTheFrameworksBackend() runs.
constexpr char besideChild[] = "QTAUDIOCAPTURE_TEST_BESIDE_CHILD";

} // namespace

// Also runs in the two kinds of child process this test starts of itself. Those skip
// startServers() and work with the environment they were given.
void tst_PulseDevices::initTestCase()
{
    // Outside the condition below, so the child copies have no virtual devices either and an empty
    // listing there really means that no source was found.
    TestSupport::setVirtualDevices("[]");
    // The copy run as another user only lists, from the server its parent started.
    if (!FaultSupport::isUnprivilegedChild() && !qEnvironmentVariableIsSet(besideChild))
        PulseTestSupport::startServers();
}

void tst_PulseDevices::cleanupTestCase()
{
    // Reached in the child copies too, where startServers() was not called.
    PulseTestSupport::stopServers();
}

void tst_PulseDevices::listsSources_data()
{
    PulseTestSupport::addServerRows();
}

void tst_PulseDevices::listsSources()
{
    // The macro takes the server from the current data row and declares `server` for the rest of
    // the test. The other tests with server rows begin the same way.
    PULSE_SERVER_FOR_ROW(server);
    const QStringList names = inputNames();
    QVERIFY2(names.contains(QStringLiteral("Monitor of Null")),
             qPrintable(names.join(QLatin1Char(','))));
    // Only PulseAudio is held to an exact count: the null sink's monitor and the sine source. A
    // module left loaded on the shared server by another test would raise the number.
    if (server->kind() == PulseServer::Kind::PulseAudio) {
        // module-sine-source's own description, listed as the server gives it.
        QCOMPARE(names.size(), 2);
        QVERIFY2(!names.filter(QStringLiteral("Sine")).isEmpty(),
                 qPrintable(names.join(QLatin1Char(','))));
    }
    // The device is fetched again by name, to check what a client gets when it picks this entry:
    // our backend's realm, and the null sink's own two channels at 48000 Hz.
    const QAudioDeviceInfo monitor
        = PulseTestSupport::inputNamed(QStringLiteral("Monitor of Null"));
    QVERIFY(!monitor.isNull());
    QCOMPARE(monitor.realm(), QStringLiteral("audiocapturepulse"));
    QCOMPARE(monitor.preferredFormat().channelCount(), 2);
    QCOMPARE(monitor.preferredFormat().sampleRate(), 48000);
}

void tst_PulseDevices::defaultSource_data()
{
    PulseTestSupport::addServerRows();
}

void tst_PulseDevices::defaultSource()
{
    PULSE_SERVER_FOR_ROW(server);
    // A null string from pactl() counts as failure here. Output that is merely empty passes, since
    // set-default-source prints nothing when it works.
    QVERIFY(!server->pactl({ QStringLiteral("set-default-source"), QStringLiteral("null.monitor") })
                 .isNull());
    // Retried, because the backend may hear of the new default slightly after pactl has returned.
    QTRY_COMPARE(QAudioDeviceInfo::defaultInputDevice().deviceName(),
                 QStringLiteral("Monitor of Null"));
    QCOMPARE(QAudioDeviceInfo::defaultInputDevice().realm(), QStringLiteral("audiocapturepulse"));
    // The same handle as in the listing: the framework compares devices by it.
    QVERIFY(QAudioDeviceInfo::availableDevices(QAudio::AudioInput)
                .contains(QAudioDeviceInfo::defaultInputDevice()));

    // The second sink differs from the first in rate and channels, 44100 Hz mono against 48000 Hz
    // stereo, so the rate checked below shows that the default's format is read from the new
    // source and not kept from the old one.
    const int module = server->loadNullSink(QStringLiteral("other"), QStringLiteral("s16le"), 44100,
                                            1, QStringLiteral("Other"));
    QVERIFY(module >= 0);
    QVERIFY(
        !server->pactl({ QStringLiteral("set-default-source"), QStringLiteral("other.monitor") })
             .isNull());
    QTRY_COMPARE(QAudioDeviceInfo::defaultInputDevice().deviceName(),
                 QStringLiteral("Monitor of Other"));
    QCOMPARE(QAudioDeviceInfo::defaultInputDevice().preferredFormat().sampleRate(), 44100);
    // The module goes while its monitor is still the default. The default must then move off the
    // vanished source; which source takes its place is left open.
    QVERIFY(server->unloadModule(module));
    QTRY_VERIFY(QAudioDeviceInfo::defaultInputDevice().deviceName()
                != QStringLiteral("Monitor of Other"));
}

void tst_PulseDevices::uniqueNames_data()
{
    PulseTestSupport::addServerRows();
}

// Two sinks with one description: their monitors differ by the server's names for them.
void tst_PulseDevices::uniqueNames()
{
    PULSE_SERVER_FOR_ROW(server);
    // The sinks share the description "Twin" but not the name. A monitor is named after its sink,
    // so twin1 gives twin1.monitor, and that name in parentheses is what tells the two entries
    // apart.
    const int first = server->loadNullSink(QStringLiteral("twin1"), QStringLiteral("s16le"), 48000,
                                           2, QStringLiteral("Twin"));
    const int second = server->loadNullSink(QStringLiteral("twin2"), QStringLiteral("s16le"), 48000,
                                            2, QStringLiteral("Twin"));
    QVERIFY(first >= 0 && second >= 0);
    const QStringList names = inputNames();
    QVERIFY2(names.contains(QStringLiteral("Monitor of Twin (twin1.monitor)")),
             qPrintable(names.join(QLatin1Char(','))));
    QVERIFY2(names.contains(QStringLiteral("Monitor of Twin (twin2.monitor)")),
             qPrintable(names.join(QLatin1Char(','))));
    // removeDuplicates() changes the list it is called on and returns how many entries it removed,
    // hence the copy. Zero means that no name in the whole listing, not just the twins, occurs
    // twice.
    QStringList unique = names;
    QCOMPARE(unique.removeDuplicates(), 0);
    QVERIFY(server->unloadModule(second));
    QVERIFY(server->unloadModule(first));
}

void tst_PulseDevices::freshListing_data()
{
    PulseTestSupport::addServerRows();
}

void tst_PulseDevices::freshListing()
{
    PULSE_SERVER_FOR_ROW(server);
    // Makes sure the name is not there beforehand, so that finding it later can only come from the
    // sink loaded here.
    QVERIFY(!inputNames().contains(QStringLiteral("Monitor of Fresh")));
    const int module = server->loadNullSink(QStringLiteral("fresh"), QStringLiteral("s16le"), 48000,
                                            2, QStringLiteral("Fresh"));
    QVERIFY(module >= 0);
    // One listing with no retry: a source must be visible in the very next listing after the
    // server has loaded it. Its departure, below, is given time.
    QVERIFY(inputNames().contains(QStringLiteral("Monitor of Fresh")));
    QVERIFY(server->unloadModule(module));
    QTRY_VERIFY(!inputNames().contains(QStringLiteral("Monitor of Fresh")));
}

void tst_PulseDevices::formats_data()
{
    // The accepted rows reach from 8000 to 192000 Hz and from one to eight channels, in both byte
    // orders. The refused ones each leave that set in one respect, such as the signedness, the
    // sample size or the rate.
    QTest::addColumn<QAudioFormat>("format");
    QTest::addColumn<bool>("supported");
    using F = QAudioFormat;
    QTest::newRow("u8") << pcmFormat(8000, 1, 8, F::UnSignedInt) << true;
    QTest::newRow("s16le") << pcmFormat(48000, 2, 16) << true;
    QTest::newRow("s16be") << pcmFormat(44100, 2, 16, F::SignedInt, F::BigEndian) << true;
    QTest::newRow("s24le") << pcmFormat(96000, 2, 24) << true;
    QTest::newRow("s24be") << pcmFormat(96000, 2, 24, F::SignedInt, F::BigEndian) << true;
    QTest::newRow("s32le 192 kHz 8 ch") << pcmFormat(192000, 8, 32) << true;
    QTest::newRow("s32be") << pcmFormat(48000, 1, 32, F::SignedInt, F::BigEndian) << true;
    QTest::newRow("float32le") << pcmFormat(48000, 2, 32, F::Float) << true;
    QTest::newRow("float32be") << pcmFormat(48000, 2, 32, F::Float, F::BigEndian) << true;
    // Signedness is tied to the sample size: 8-bit samples are taken only unsigned, and 16-bit
    // ones only signed, as the next row shows.
    QTest::newRow("signed 8-bit") << pcmFormat(8000, 1, 8, F::SignedInt) << false;
    QTest::newRow("unsigned 16-bit") << pcmFormat(48000, 1, 16, F::UnSignedInt) << false;
    QTest::newRow("float 64") << pcmFormat(48000, 1, 64, F::Float) << false;
    QTest::newRow("4 kHz") << pcmFormat(4000, 1, 16) << false;
    QTest::newRow("no channels") << pcmFormat(48000, 0, 16) << false;
    // Rate, channels and sample size are ones the backend accepts, so the codec alone must get
    // this format refused.
    QAudioFormat mp3 = pcmFormat(48000, 2, 16);
    mp3.setCodec(QStringLiteral("audio/mpeg"));
    QTest::newRow("not PCM") << mp3 << false;
}

// isFormatSupported and the framework's nearestFormat (built from our lists) agree.
void tst_PulseDevices::formats()
{
    QFETCH(QAudioFormat, format);
    QFETCH(bool, supported);
    QString why;
    // The table has no server column, because the answers do not depend on the kind of server; one
    // PulseAudio server does for all rows.
    QVERIFY2(PulseTestSupport::server("pulseaudio", &why), qPrintable(why));
    const QAudioDeviceInfo monitor
        = PulseTestSupport::inputNamed(QStringLiteral("Monitor of Null"));
    QVERIFY(!monitor.isNull());
    QCOMPARE(monitor.isFormatSupported(format), supported);
    // For a refused format the nearest one only has to be supported, whichever it is. For the 4
    // kHz row, for instance, any supported format passes. A format that is already supported must
    // come back unchanged.
    const QAudioFormat nearest = monitor.nearestFormat(format);
    QVERIFY(monitor.isFormatSupported(nearest));
    if (supported)
        QCOMPARE(nearest, format);
    QVERIFY(monitor.isFormatSupported(monitor.preferredFormat()));
    // The ends of the advertised lists match the extremes among the accepted rows: 8000 and 192000
    // Hz, and eight channels.
    QVERIFY(monitor.supportedSampleRates().contains(192000));
    QVERIFY(monitor.supportedSampleRates().contains(8000));
    QVERIFY(monitor.supportedChannelCounts().contains(8));
}

void tst_PulseDevices::noServer_data()
{
    // Either a value for PULSE_SERVER or one of two words the test acts on itself, "listening" and
    // "other user". A null value goes with runtimeDir, where the variable is removed altogether.
    QTest::addColumn<QByteArray>("pulseServer");
    QTest::addColumn<bool>("runtimeDir");
    QTest::newRow("PULSE_SERVER names a missing socket")
        << QByteArray("unix:/nonexistent/pulse/native") << false;
    QTest::newRow("empty runtime directory, no PULSE_SERVER") << QByteArray() << true;
    QTest::newRow("a socket nobody listens on") << QByteArray("listening") << false;
    // Root's server, asked by user 65534: its runtime directory lets nobody else in.
    QTest::newRow("a server that refuses us") << QByteArray("other user") << false;
}

// Nothing listed, fast, and no server started behind the user's back.
void tst_PulseDevices::noServer()
{
    QFETCH(QByteArray, pulseServer);
    QFETCH(bool, runtimeDir);
    // The parent starts the server and then has this row run by a copy under another user. In that
    // copy isUnprivilegedChild() is true, so it passes over this block and makes the checks below.
    if (pulseServer == "other user" && !FaultSupport::isUnprivilegedChild()) {
        QString why;
        QVERIFY2(PulseTestSupport::server("pulseaudio", &why), qPrintable(why));
        // QSKIP returns from the test, so the first case does not run into the second. RanInChild
        // leaves the checks to the copy, while Ran goes on with them in this process.
        switch (FaultSupport::runAsAnotherUser(&why)) {
        case FaultSupport::Unprivileged::Impossible:
            QSKIP(qPrintable(why));
        case FaultSupport::Unprivileged::RanInChild:
            return;
        case FaultSupport::Unprivileged::Ran:
            break;
        }
    }
    QTemporaryDir dir;
    // Kept so that the real directories can be put back once the listing has been timed.
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray oldHome = qgetenv("HOME");
    if (pulseServer == "other user") {
        // PULSE_SERVER names the parent's server.
    } else if (runtimeDir) {
        // HOME moves along with the runtime directory because the PulseAudio client library also
        // looks for its files under the home directory. With PULSE_SERVER gone too, nothing points
        // at a server of the user's.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.path()));
        qputenv("HOME", QFile::encodeName(dir.path()));
        qunsetenv("PULSE_SERVER");
    } else if (pulseServer == "listening") {
        // A socket file left by a server that died: connecting is refused.
        const QString path = dir.filePath(QStringLiteral("native"));
        QProcess python;
        // The script binds the socket and exits without listening. Closing a Unix socket does not
        // remove its file, so the path stays behind and a connection to it is refused at once.
        python.start(QStringLiteral("python3"),
                     { QStringLiteral("-c"),
                       QStringLiteral("import socket,sys; s=socket.socket(socket.AF_UNIX); "
                                      "s.bind(sys.argv[1])"),
                       path });
        QVERIFY(python.waitForFinished(10000));
        QVERIFY(QFile::exists(path));
        qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(path));
    } else {
        qputenv("PULSE_SERVER", pulseServer);
    }
    QElapsedTimer timer;
    // The time covers both the listing and the question for the default device, which together
    // must stay under a second.
    timer.start();
    const QStringList names = inputNames();
    const QAudioDeviceInfo fallback = QAudioDeviceInfo::defaultInputDevice();
    const qint64 ms = timer.elapsed();
    // Restored before the results are checked, because a failed check returns from the test at
    // once and would leave the temporary directory in the environment.
    qputenv("XDG_RUNTIME_DIR", oldRuntime);
    qputenv("HOME", oldHome);
    QVERIFY2(names.isEmpty(), qPrintable(names.join(QLatin1Char(','))));
    QVERIFY(fallback.isNull());
    QVERIFY2(ms < 1000, qPrintable(QString::number(ms)));
    // Only this row gives the client library a fresh runtime directory. A server started on demand
    // would put its socket at pulse/native inside it, so that file's absence shows that none was
    // started.
    if (runtimeDir)
        QVERIFY2(!QFileInfo::exists(dir.filePath(QStringLiteral("pulse/native"))),
                 "a server was started");
}

// A listing made before the server exists finds nothing; the next one, after it started,
// finds its sources.
void tst_PulseDevices::serverStartsLater()
{
    // A server of its own, because the test needs one that is not running yet and that it may stop
    // again.
    PulseServer late;
    if (!PulseServer::missing(late.kind()).isEmpty())
        QSKIP(qPrintable(PulseServer::missing(late.kind())));
    QTemporaryDir dir;
    // The directory is new and empty, so this socket does not exist and the first listing fails to
    // connect.
    qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(dir.filePath(QStringLiteral("none"))));
    QVERIFY(inputNames().isEmpty());
    QString why;
    QVERIFY2(late.start(&why), qPrintable(why));
    late.use();
    // No retry here: a server that was merely absent must not be remembered as unavailable, unlike
    // one that does not answer, which unansweringServer() tests.
    QVERIFY(inputNames().contains(QStringLiteral("Monitor of Null")));
    late.stop();
    QVERIFY(inputNames().isEmpty());
}

void tst_PulseDevices::offersNoOutput()
{
    QString why;
    // With a server running there is a sink that could be listed, so finding no output of ours
    // means something.
    QVERIFY2(PulseTestSupport::server("pulseaudio", &why), qPrintable(why));
    // Other backends may well offer outputs on this machine, so the check goes by realm and not by
    // an empty list.
    const QList<QAudioDeviceInfo> outputs = QAudioDeviceInfo::availableDevices(QAudio::AudioOutput);
    for (const QAudioDeviceInfo &device : outputs)
        QVERIFY(device.realm() != QLatin1String("audiocapturepulse"));
    QVERIFY(QAudioDeviceInfo::defaultOutputDevice().realm() != QLatin1String("audiocapturepulse"));
}

// Which threads a signal was emitted on.
class EmittingThreads : public QObject
{
    Q_OBJECT
public:
    QSet<QThread *> seen;
public slots:
    // Records the emitting thread only over a direct connection. A queued one would run the slot
    // on the receiver's thread and record that instead.
    void record() { seen.insert(QThread::currentThread()); }
};

namespace {

// A python helper kept running beside the test: it prints "ready" once it has done its part.
std::unique_ptr<QProcess> startPython(const QString &script, const QStringList &arguments)
{
    // Gives a null pointer if python does not start within 5 seconds or its first output, awaited
    // for 10 seconds, lacks "ready". The QProcess is then destroyed, which also ends a helper that
    // is still running. On success the caller owns the process and ends it with stopPython().
    auto python = std::make_unique<QProcess>();
    python->start(QStringLiteral("python3"),
                  QStringList { QStringLiteral("-c"), script } + arguments);
    if (!python->waitForStarted(5000) || !python->waitForReadyRead(10000)
        || !python->readAll().contains("ready"))
        return nullptr;
    return python;
}

// The helpers loop or sleep for minutes and would not end in time by themselves. Waiting after the
// kill makes sure that their sockets are closed before the test goes on.
void stopPython(QProcess *python)
{
    python->kill();
    python->waitForFinished();
}

// Gives a default-constructed format, which is not valid, when no input has that name; the caller
// tells the two apart with isValid().
QAudioFormat preferredOf(const QString &name)
{
    const QAudioDeviceInfo device = PulseTestSupport::inputNamed(name);
    return device.isNull() ? QAudioFormat() : device.preferredFormat();
}

} // namespace

void tst_PulseDevices::preferredFormat_data()
{
    PulseTestSupport::addServerColumn();
    QTest::addColumn<QString>("sinkFormat"); // empty: a module-sine-source
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    // The size expected of the preferred format, not the sink's own: a float32le sink expects 16,
    // and s24-32le, 24 bits stored in 32, expects 24.
    QTest::addColumn<int>("sampleSize");
    PulseTestSupport::serverRow("pulseaudio", "pulseaudio: s16 sink, 44.1 kHz stereo")
        << QStringLiteral("s16le") << 44100 << 2 << 16;
    PulseTestSupport::serverRow("pulseaudio", "pulseaudio: float sink, 48 kHz mono")
        << QStringLiteral("float32le") << 48000 << 1 << 16;
    PulseTestSupport::serverRow("pulseaudio", "pulseaudio: s24 sink, 96 kHz stereo")
        << QStringLiteral("s24le") << 96000 << 2 << 24;
    PulseTestSupport::serverRow("pulseaudio", "pulseaudio: 24 in 32 sink")
        << QStringLiteral("s24-32le") << 48000 << 2 << 24;
    PulseTestSupport::serverRow("pulseaudio", "pulseaudio: s32 sink, 6 channels")
        << QStringLiteral("s32le") << 48000 << 6 << 32;
    // The rate of 32000 Hz sets this source apart from the sine source the server already has,
    // which runs at 48000 Hz.
    PulseTestSupport::serverRow("pulseaudio", "pulseaudio: sine source (float mono)")
        << QString() << 32000 << 1 << 16;
    // PipeWire's sources are float whatever the sink was asked for.
    PulseTestSupport::serverRow("pipewire", "pipewire: 44.1 kHz stereo sink")
        << QStringLiteral("s16le") << 44100 << 2 << 16;
    PulseTestSupport::serverRow("pipewire", "pipewire: mono sink")
        << QStringLiteral("float32le") << 48000 << 1 << 16;
}

// Integer PCM at the source's own rate and channels, 16-bit unless the source itself is a
// wider integer: the server converts, and float is left to clients that ask for it.
void tst_PulseDevices::preferredFormat()
{
    PULSE_SERVER_FOR_ROW(server);
    QFETCH(QString, sinkFormat);
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(int, sampleSize);
    int module = -1;
    QString name;
    if (sinkFormat.isEmpty()) {
        module = server->loadSineSource(QStringLiteral("tone"), rate);
        name = QStringLiteral("tone");
    } else {
        module = server->loadNullSink(QStringLiteral("pref"), sinkFormat, rate, channels,
                                      QStringLiteral("Pref"));
        name = QStringLiteral("Monitor of Pref");
    }
    QVERIFY(module >= 0);
    // Set up once the module is known to be loaded, and run on every way out of the test, so a
    // failed comparison does not leave the sink on the shared server.
    const auto unload = qScopeGuard([&] { server->unloadModule(module); });
    QAudioFormat format;
    const QList<QAudioDeviceInfo> devices = QAudioDeviceInfo::availableDevices(QAudio::AudioInput);
    for (const QAudioDeviceInfo &device : devices) {
        // A sink's monitor is found by its exact name. A sine source is listed under the server's
        // own description, so any name containing "Sine" is a candidate and the rate decides: of
        // the sources at 48000 and 32000 Hz only the second is taken.
        if (device.deviceName() == name
            || (sinkFormat.isEmpty() && device.deviceName().contains(QLatin1String("Sine")))) {
            if (!sinkFormat.isEmpty() || device.preferredFormat().sampleRate() == rate)
                format = device.preferredFormat();
        }
    }
    // A second look by plain name, when the loop has found no match.
    if (!format.isValid())
        format = preferredOf(name);
    QVERIFY2(format.isValid(), qPrintable(name));
    QCOMPARE(format.codec(), QStringLiteral("audio/pcm"));
    // The float sink at 48 kHz mono, for example, must come out here as signed 16-bit at 48000 Hz
    // with one channel: rate and channels are the source's, while type and size are not.
    QCOMPARE(format.sampleType(), QAudioFormat::SignedInt);
    QCOMPARE(format.sampleSize(), sampleSize);
    QCOMPARE(format.sampleRate(), rate);
    QCOMPARE(format.channelCount(), channels);
    QCOMPARE(format.byteOrder(), QAudioFormat::LittleEndian);
}

// The documented switch confines the process to the virtual devices: our backend lists no
// source and opens none, with a server running.
void tst_PulseDevices::virtualOnly()
{
    QString why;
    QVERIFY2(PulseTestSupport::server("pulseaudio", &why), qPrintable(why));
    // Fetched before the switch is set, since afterwards no listing would give it. It stands for a
    // device a program has held on to and tries to open later.
    const QAudioDeviceInfo monitor
        = PulseTestSupport::inputNamed(QStringLiteral("Monitor of Null"));
    QVERIFY(!monitor.isNull());
    // Set when the backend has already been loaded and has listed a source, so the switch must
    // work on calls made after that, not only at start-up.
    qputenv("QTAUDIOCAPTURE_VIRTUAL_ONLY", "1");
    const auto restore = qScopeGuard([] { qunsetenv("QTAUDIOCAPTURE_VIRTUAL_ONLY"); });
    QVERIFY2(inputNames().isEmpty(), qPrintable(inputNames().join(QLatin1Char(','))));
    QVERIFY(QAudioDeviceInfo::defaultInputDevice().isNull());
    QVERIFY(PulseTestSupport::extension());
    // A source's own name must not lead around the switch either, so it resolves to an empty
    // handle.
    QCOMPARE(PulseTestSupport::extension()->resolveDeviceName(QAudio::AudioInput,
                                                              QStringLiteral("null.monitor")),
             QByteArray());
    QAudioInput input(monitor, pcmFormat(48000, 2, 16));
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    input.start(&buffer);
    // Time enough for audio to arrive if the source had been opened: 48000 frames of 4 bytes a
    // second make 38400 bytes in 200 ms.
    QTest::qWait(200);
    QCOMPARE(buffer.size(), 0);
    QVERIFY(input.state() != QAudio::ActiveState);
}

void tst_PulseDevices::besideTheFrameworksBackend_data()
{
    // A null value leaves the variable unset in the child, which is not the same as setting it to
    // "0" as the last row does.
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<QByteArray>("oldVariable");
    QTest::addColumn<bool>("listed");
    QTest::newRow("neither set, ours lists none") << QByteArray() << QByteArray() << false;
    QTest::newRow("QTAUDIOCAPTURE_PULSE_BESIDE=1") << QByteArray("1") << QByteArray() << true;
    QTest::newRow("the older AUDIOCAPTURE_PULSE_BESIDE=1")
        << QByteArray() << QByteArray("1") << true;
    QTest::newRow("the new name wins") << QByteArray("0") << QByteArray("1") << false;
}

// Where the framework's own PulseAudio backend is installed, ours lists nothing unless asked
// to. It looks once, when it is loaded, so each row runs in a copy of this test whose plugin
// path holds a file by that backend's name.
void tst_PulseDevices::besideTheFrameworksBackend()
{
    QFETCH(bool, listed);
    // The child's part. It runs this same function for the same row, makes the one listing that
    // matters and returns before it could start a child of its own.
    if (qEnvironmentVariableIsSet(besideChild)) {
        const QStringList names = inputNames();
        QCOMPARE(names.contains(QStringLiteral("Monitor of Null")), listed);
        return;
    }
    QFETCH(QByteArray, variable);
    QFETCH(QByteArray, oldVariable);
    QString why;
    QVERIFY2(PulseTestSupport::server("pulseaudio", &why), qPrintable(why));
    // In this process the monitor is listed, so a child that does not list it differs only through
    // its environment.
    QVERIFY(inputNames().contains(QStringLiteral("Monitor of Null")));
    QTemporaryDir plugins;
    QVERIFY(QDir(plugins.path()).mkpath(QStringLiteral("audio")));
    // An empty file is enough, because the backend goes by the file's presence under that name; it
    // is not a library that could be loaded.
    QFile framework(plugins.filePath(QStringLiteral("audio/libqtmedia_pulse.so")));
    QVERIFY(framework.open(QIODevice::WriteOnly));
    framework.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Read in two places in the child: initTestCase() then starts no servers, and this test takes
    // the short branch above.
    environment.insert(QString::fromLatin1(besideChild), QStringLiteral("1"));
    // Added after the existing path, which stays in place so that the child still finds the
    // plugins this process uses.
    environment.insert(QStringLiteral("QT_PLUGIN_PATH"),
                       environment.value(QStringLiteral("QT_PLUGIN_PATH")) + QLatin1Char(':')
                           + plugins.path());
    // Both are cleared first, so that values from the surrounding environment cannot decide a row;
    // only what the row names is put back.
    environment.remove(QStringLiteral("QTAUDIOCAPTURE_PULSE_BESIDE"));
    environment.remove(QStringLiteral("AUDIOCAPTURE_PULSE_BESIDE"));
    if (!variable.isNull())
        environment.insert(QStringLiteral("QTAUDIOCAPTURE_PULSE_BESIDE"),
                           QString::fromLatin1(variable));
    if (!oldVariable.isNull())
        environment.insert(QStringLiteral("AUDIOCAPTURE_PULSE_BESIDE"),
                           QString::fromLatin1(oldVariable));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // QtTest takes "function:row" as an argument and runs just that row, here the one this process
    // is at.
    child.start(QCoreApplication::applicationFilePath(),
                { QStringLiteral("besideTheFrameworksBackend:")
                  + QString::fromUtf8(QTest::currentDataTag()) });
    QVERIFY(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    // A QtTest program exits with the number of failed tests, so zero means the child's comparison
    // held. Otherwise its merged output becomes the failure message.
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
             output.constData());
}

void tst_PulseDevices::unansweringServer_data()
{
    QTest::addColumn<bool>("frozen");
    QTest::newRow("server stopped with SIGSTOP") << true;
    QTest::newRow("a socket that accepts and never answers") << false;
}

// Two threads listing at once wait for the server one short bound in total, not one after the
// other; the server is then remembered as unavailable, so the next listings answer at once.
void tst_PulseDevices::unansweringServer()
{
    QFETCH(bool, frozen);
    QTemporaryDir dir;
    // Each row fills just one of these two, and the cleanup below looks at which one is set.
    std::unique_ptr<PulseServer> own;
    std::unique_ptr<QProcess> mute;
    if (frozen) {
        if (!PulseServer::missing(PulseServer::Kind::PulseAudio).isEmpty())
            QSKIP(qPrintable(PulseServer::missing(PulseServer::Kind::PulseAudio)));
        own = std::make_unique<PulseServer>();
        QString why;
        QVERIFY2(own->start(&why), qPrintable(why));
        own->use();
        // The backend has had answers from this server before it is frozen, so this row covers a
        // server that falls silent later. The other row covers one that never said anything.
        QVERIFY(inputNames().contains(QStringLiteral("Monitor of Null")));
        own->freeze();
    } else {
        const QString path = dir.filePath(QStringLiteral("native"));
        // Accepted sockets go into a list because Python would otherwise close them as soon as
        // they were dropped, and the client would see a closed connection instead of silence.
        mute = startPython(QStringLiteral("import socket,sys,time\n"
                                          "s=socket.socket(socket.AF_UNIX); s.bind(sys.argv[1]);"
                                          " s.listen(64); print('ready', flush=True)\n"
                                          "kept=[]\n"
                                          "while True: kept.append(s.accept())\n"),
                           { path });
        QVERIFY(mute);
        qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(path));
    }
    // Declared after the objects it uses, so it runs before they are destroyed. The server is
    // thawed before it is stopped, because a suspended process does not act on an ordinary
    // termination signal until it is continued.
    const auto cleanup = qScopeGuard([&] {
        if (own) {
            own->thaw();
            own->stop();
        }
        if (mute)
            stopPython(mute.get());
    });
    // Also a check: QtTest fails the test if the announced warning never comes.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("sound server")));

    QElapsedTimer timer;
    timer.start();
    // Written by the other thread and read only after join(), so they need no lock.
    QStringList fromThread;
    qint64 threadMs = -1;
    // The inner `own` is a timer and hides the server pointer of that name. It measures this
    // thread's listing alone, while the outer timer covers the main thread's listing and its
    // question for the default.
    std::thread other([&] {
        QElapsedTimer own;
        own.start();
        const QList<QAudioDeviceInfo> devices
            = QAudioDeviceInfo::availableDevices(QAudio::AudioInput);
        for (const QAudioDeviceInfo &device : devices)
            fromThread << device.deviceName();
        threadMs = own.elapsed();
    });
    const QStringList names = inputNames();
    const QAudioDeviceInfo fallback = QAudioDeviceInfo::defaultInputDevice();
    const qint64 firstMs = timer.elapsed();
    // Must come before the checks: a failed one returns from the function, and destroying a thread
    // that has not been joined ends the whole program.
    other.join();
    QVERIFY2(names.isEmpty(), qPrintable(names.join(QLatin1Char(','))));
    QVERIFY(fromThread.isEmpty());
    QVERIFY(fallback.isNull());
    qInfo("first listing and default: %lld ms; the other thread's listing: %lld ms", firstMs,
          threadMs);
    // Waits of the two threads that queued up one behind the other would show in these times. The
    // main thread asks for the default as well, within the same limit.
    QVERIFY2(firstMs < 3000, qPrintable(QString::number(firstMs)));
    QVERIFY2(threadMs < 3000, qPrintable(QString::number(threadMs)));

    // Remembered: no more waiting, and an input does not wait either.
    timer.restart();
    // Both questions together get 200 ms, far less than a fresh wait may take, so this passes only
    // if the failure was remembered.
    QVERIFY(inputNames().isEmpty());
    QVERIFY(QAudioDeviceInfo::defaultInputDevice().isNull());
    const qint64 laterMs = timer.elapsed();
    QVERIFY2(laterMs < 200, qPrintable(QString::number(laterMs)));
}

// A server that will not let us in says so, once, where having no server is silent.
void tst_PulseDevices::refusedConnection()
{
    if (!PulseServer::missing(PulseServer::Kind::PulseAudio).isEmpty())
        QSKIP(qPrintable(PulseServer::missing(PulseServer::Kind::PulseAudio)));
    // A server of its own, since the crowd below takes all its places and would shut the other
    // tests out of a shared one.
    PulseServer own;
    QString why;
    QVERIFY2(own.start(&why), qPrintable(why));
    own.use();
    // A PulseAudio server lets in 64 clients; these take every place.
    const QString socket = own.address().mid(5);
    // Plain connections that send nothing are enough to take a place. The half second before
    // "ready" gives the server time to accept them, and the long sleep keeps them open. The mid(5)
    // above cuts the `unix:` prefix off the address, leaving the path python connects to.
    std::unique_ptr<QProcess> crowd = startPython(
        QStringLiteral("import socket,sys,time\n"
                       "kept=[]\n"
                       "for i in range(64):\n"
                       "  c=socket.socket(socket.AF_UNIX); c.connect(sys.argv[1]);"
                       " kept.append(c)\n"
                       "time.sleep(0.5); print('ready', flush=True); time.sleep(600)\n"),
        { socket });
    QVERIFY(crowd);
    const auto cleanup = qScopeGuard([&] { stopPython(crowd.get()); });
    // Has to be announced before the listing that causes it, and the test fails if the warning
    // does not come.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("refused the connection")));
    QVERIFY(inputNames().isEmpty());
    QVERIFY(inputNames().isEmpty()); // said once
}

void tst_PulseDevices::notifier_data()
{
    PulseTestSupport::addServerRows();
}

// One signal per change, on the plugin's thread, within a second: a source that comes, the
// default that moves, a source that goes; none for a stream that starts on a source.
void tst_PulseDevices::notifier()
{
    PULSE_SERVER_FOR_ROW(server);
    QVERIFY(!inputNames().isEmpty()); // the connection is this server's
    CaptureBackendExtension *extension = PulseTestSupport::extension();
    QVERIFY(extension);
    QObject *notifier = extension->deviceNotifier();
    QVERIFY(notifier);
    QCOMPARE(notifier->thread(), QThread::currentThread());
    // The notifier is known here only as a QObject, so its signal is named by the string form of
    // SIGNAL, which is looked up at run time.
    QSignalSpy changes(notifier, SIGNAL(devicesChanged()));
    EmittingThreads threads;
    // Direct, so that record() runs on whichever thread emits; see EmittingThreads.
    QVERIFY(connect(notifier, SIGNAL(devicesChanged()), &threads, SLOT(record()),
                    Qt::DirectConnection));
    // Lets signals from connecting to the server come in and be dropped, so that the counts below
    // belong to the changes made here.
    QTest::qWait(300);
    changes.clear();
    // PulseAudio must give exactly one signal for a source that comes or goes. For PipeWire only
    // at least one is required.
    const bool exact = server->kind() == PulseServer::Kind::PulseAudio;

    QElapsedTimer timer;
    timer.start();
    const int module = server->loadNullSink(QStringLiteral("plugged"), QStringLiteral("s16le"),
                                            48000, 2, QStringLiteral("Plugged"));
    QVERIFY(module >= 0);
    QTRY_VERIFY_WITH_TIMEOUT(changes.count() >= 1, 1000);
    qInfo("load-module to devicesChanged: %lld ms", timer.elapsed());
    QVERIFY(inputNames().contains(QStringLiteral("Monitor of Plugged")));
    // The check above passes at the first signal. This pause gives a surplus second one the time
    // to show up in the count.
    QTest::qWait(300);
    if (exact)
        QCOMPARE(changes.count(), 1);

    // A stream starting and stopping changes the source's state, not the listing.
    changes.clear();
    {
        QAudioInput input(PulseTestSupport::inputNamed(QStringLiteral("Monitor of Plugged")),
                          pcmFormat(48000, 2, 16));
        QBuffer buffer;
        buffer.open(QIODevice::ReadWrite);
        input.start(&buffer);
        // Data in the buffer proves that the stream really ran; without that, a count of zero
        // would say nothing.
        QTRY_VERIFY(buffer.size() > 0);
        input.stop();
    }
    // Counted only after the input has been stopped and destroyed, so starting and ending the
    // stream are both covered.
    QTest::qWait(400);
    if (exact)
        QCOMPARE(changes.count(), 0);

    changes.clear();
    QVERIFY(
        !server->pactl({ QStringLiteral("set-default-source"), QStringLiteral("plugged.monitor") })
             .isNull());
    QTRY_VERIFY_WITH_TIMEOUT(changes.count() >= 1, 1000);
    QCOMPARE(QAudioDeviceInfo::defaultInputDevice().deviceName(),
             QStringLiteral("Monitor of Plugged"));

    // The source that goes is also the default at this point. Its removal and the move of the
    // default must still arrive as one signal from PulseAudio.
    changes.clear();
    QVERIFY(server->unloadModule(module));
    QTRY_VERIFY_WITH_TIMEOUT(changes.count() >= 1, 1000);
    QVERIFY(!inputNames().contains(QStringLiteral("Monitor of Plugged")));
    QTest::qWait(300);
    if (exact)
        QCOMPARE(changes.count(), 1);
    // The sets must be equal, so a single signal from another thread fails the test, and so would
    // no recorded signal at all.
    QCOMPARE(threads.seen, QSet<QThread *> { QThread::currentThread() });
    // The server is shared with the tests that follow, so its default goes back to the null sink's
    // monitor.
    QVERIFY(!server->pactl({ QStringLiteral("set-default-source"), QStringLiteral("null.monitor") })
                 .isNull());
}

// A server that goes away is a change too: the list is now empty.
void tst_PulseDevices::notifierHearsTheServerGo()
{
    if (!PulseServer::missing(PulseServer::Kind::PulseAudio).isEmpty())
        QSKIP(qPrintable(PulseServer::missing(PulseServer::Kind::PulseAudio)));
    // A server of its own, because the test kills it.
    PulseServer own;
    QString why;
    QVERIFY2(own.start(&why), qPrintable(why));
    own.use();
    QVERIFY(inputNames().contains(QStringLiteral("Monitor of Null")));
    CaptureBackendExtension *extension = PulseTestSupport::extension();
    QVERIFY(extension);
    QObject *notifier = extension->deviceNotifier();
    QVERIFY(notifier);
    QSignalSpy changes(notifier, SIGNAL(devicesChanged()));
    // Signals from the connection just made are let through and dropped, so that the one counted
    // below is the server's end.
    QTest::qWait(200);
    changes.clear();
    own.kill();
    // Passes as soon as the count is one, and fails if that has not happened within a second of
    // the kill.
    QTRY_COMPARE_WITH_TIMEOUT(changes.count(), 1, 1000);
    QVERIFY(inputNames().isEmpty());
}

void tst_PulseDevices::resolveDeviceName_data()
{
    PulseTestSupport::addServerColumn();
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected"); // the device's description; empty: none
    // The expected devices depend on what resolveDeviceName() sets up: default source
    // other.monitor, default sink null. The two aliases therefore lead to different devices, Other
    // and Null, and mixing them up would fail.
    for (const char *kind : { "pulseaudio", "pipewire" }) {
        const QByteArray k(kind);
        PulseTestSupport::serverRow(kind, QByteArray(k + ": a source's own name").constData())
            << QStringLiteral("null.monitor") << QStringLiteral("Monitor of Null");
        PulseTestSupport::serverRow(kind, QByteArray(k + ": the default source").constData())
            << QStringLiteral("@DEFAULT_SOURCE@") << QStringLiteral("Monitor of Other");
        PulseTestSupport::serverRow(kind,
                                    QByteArray(k + ": the default sink's monitor").constData())
            << QStringLiteral("@DEFAULT_MONITOR@") << QStringLiteral("Monitor of Null");
        // What the framework shows as a device's name is not accepted as a server name, even
        // though a device with that description exists.
        PulseTestSupport::serverRow(kind,
                                    QByteArray(k + ": a description is no server name").constData())
            << QStringLiteral("Monitor of Null") << QString();
        PulseTestSupport::serverRow(kind, QByteArray(k + ": no such source").constData())
            << QStringLiteral("alsa_input.nowhere") << QString();
    }
    // The asterisks mark a description known only in part, since its full text is the server's. It
    // is then checked by the source's own name instead.
    PulseTestSupport::serverRow("pulseaudio", "pulseaudio: a sine source's own name")
        << QStringLiteral("sine") << QStringLiteral("*Sine*");
}

// The names `pactl list short sources` shows, and the server's aliases, resolve to the
// framework's device; the description stays what Qt shows.
void tst_PulseDevices::resolveDeviceName()
{
    PULSE_SERVER_FOR_ROW(server);
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    const int other = server->loadNullSink(QStringLiteral("other"), QStringLiteral("s16le"), 44100,
                                           1, QStringLiteral("Other"));
    QVERIFY(other >= 0);
    // Undoes the changes to the shared server on every way out, early returns included. The
    // default source is set back as well, because it was the monitor of the sink being unloaded.
    const auto unload = qScopeGuard([&] {
        server->unloadModule(other);
        server->pactl({ QStringLiteral("set-default-source"), QStringLiteral("null.monitor") });
    });
    QVERIFY(
        !server->pactl({ QStringLiteral("set-default-source"), QStringLiteral("other.monitor") })
             .isNull());
    // Set explicitly so that @DEFAULT_MONITOR@ has a known answer whatever loading a second sink
    // did to the default.
    QVERIFY(
        !server->pactl({ QStringLiteral("set-default-sink"), QStringLiteral("null") }).isNull());
    CaptureBackendExtension *extension = PulseTestSupport::extension();
    QVERIFY(extension);
    // These are names of sources, so the same text asked for as an output must give nothing.
    QVERIFY(extension->resolveDeviceName(QAudio::AudioOutput, typed).isEmpty());
    QByteArray device;
    // PipeWire tells a connection of a new default a moment after pactl returns.
    const bool resolved = QTest::qWaitFor(
        [&] {
            // A row that expects nothing is done after one call. The others are asked again for up
            // to 3 seconds until a handle comes back.
            device = extension->resolveDeviceName(QAudio::AudioInput, typed);
            return expected.isEmpty() || !device.isEmpty();
        },
        3000);
    Q_UNUSED(resolved); // a name that resolves to nothing is a row of its own
    if (expected.isEmpty()) {
        QCOMPARE(device, QByteArray());
        return;
    }
    QVERIFY(!device.isEmpty());
    // The framework's own device for that handle, under its description.
    const QAudioDeviceInfo info = PulseTestSupport::inputNamed(
        expected.startsWith(QLatin1Char('*')) ? QString() : expected);
    if (!expected.startsWith(QLatin1Char('*'))) {
        QVERIFY(!info.isNull());
        QVERIFY(QAudioDeviceInfo::availableDevices(QAudio::AudioInput).contains(info));
    }
    // Closes the circle from typed name to handle to the server's name. @DEFAULT_MONITOR@, for
    // example, must end at null.monitor, so an alias yields the real source's name and not itself.
    const QVariantMap properties = extension->deviceProperties(QAudio::AudioInput, device);
    QVERIFY(!properties.isEmpty());
    if (expected.startsWith(QLatin1Char('*')))
        QCOMPARE(properties.value(QStringLiteral("name")).toString(), typed);
    else
        QCOMPARE(properties.value(QStringLiteral("name")).toString(),
                 expected == QLatin1String("Monitor of Other") ? QStringLiteral("other.monitor")
                                                               : QStringLiteral("null.monitor"));
}

void tst_PulseDevices::deviceProperties_data()
{
    PulseTestSupport::addServerColumn();
    // Asterisks around the text mean that the device's name only has to contain it.
    QTest::addColumn<QString>("description");
    QTest::addColumn<QVariantMap>("expected");
    const QString name = QStringLiteral("name"), kind = QStringLiteral("kind"),
                  rate = QStringLiteral("sampleRate"), channels = QStringLiteral("channelCount"),
                  format = QStringLiteral("sampleFormat");
    // The whole map is compared, so a property missing from the backend's answer fails the test
    // just as an additional one does.
    PulseTestSupport::serverRow("pulseaudio", "pulseaudio: a sink's monitor")
        << QStringLiteral("Monitor of Null")
        << QVariantMap { { name, QStringLiteral("null.monitor") },
                         { kind, QStringLiteral("monitor") },
                         { rate, 48000 },
                         { channels, 2 },
                         { format, QStringLiteral("s16") } };
    // The format here is the source's own, f32, whereas preferredFormat() expects 16-bit integers
    // for such a source. The two answer different questions and must not be derived from one
    // another.
    PulseTestSupport::serverRow("pulseaudio", "pulseaudio: a sine source")
        << QStringLiteral("*Sine*")
        << QVariantMap { { name, QStringLiteral("sine") },
                         { kind, QStringLiteral("microphone") },
                         { rate, 48000 },
                         { channels, 1 },
                         { format, QStringLiteral("f32") } };
    PulseTestSupport::serverRow("pipewire", "pipewire: a sink's monitor, float")
        << QStringLiteral("Monitor of Null")
        << QVariantMap { { name, QStringLiteral("null.monitor") },
                         { kind, QStringLiteral("monitor") },
                         { rate, 48000 },
                         { channels, 2 },
                         { format, QStringLiteral("f32") } };
}

// What a listing shows of a source: its own name, its kind and its own format.
void tst_PulseDevices::deviceProperties()
{
    PULSE_SERVER_FOR_ROW(server);
    QFETCH(QString, description);
    QFETCH(QVariantMap, expected);
    CaptureBackendExtension *extension = PulseTestSupport::extension();
    QVERIFY(extension);
    QAudioDeviceInfo found;
    const QList<QAudioDeviceInfo> devices = QAudioDeviceInfo::availableDevices(QAudio::AudioInput);
    for (const QAudioDeviceInfo &device : devices) {
        // For "*Sine*", six characters long, mid(1, 4) leaves "Sine" to search for. Without
        // asterisks the names must be equal.
        if (description.startsWith(QLatin1Char('*'))
                ? device.deviceName().contains(description.mid(1, description.size() - 2))
                : device.deviceName() == description)
            found = device;
    }
    QVERIFY2(!found.isNull(), qPrintable(inputNames().join(QLatin1Char(','))));
    // The handle comes from the server's name, not from the device found above, which only shows
    // that the source is listed under its description.
    const QByteArray handle = extension->resolveDeviceName(
        QAudio::AudioInput, expected.value(QStringLiteral("name")).toString());
    QCOMPARE(extension->deviceProperties(QAudio::AudioInput, handle), expected);
    // An unknown handle is answered with an empty map.
    QVERIFY(extension->deviceProperties(QAudio::AudioInput, "no such device").isEmpty());
}

// Creates a QCoreApplication, so the test needs no display but still has the event loop that
// signals and timed waits depend on. The include below brings in moc's output for the two Q_OBJECT
// classes, which are declared in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_PulseDevices)
#include "tst_pulsedevices.moc"
