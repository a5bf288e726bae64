// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "faultsupport.h"
#include "pulsetestsupport.h"
#include "testsupport.h"

#include <QAudioDeviceInfo>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

using TestSupport::pcmFormat;

// The sources of a real server as the framework's QAudioDeviceInfo sees them through our
// backend: names, monitors, the default, formats, fresh listings, and no server at all.
// The virtual backend is loaded too and describes no devices here, so every input listed is
// the server's.
class tst_PulseDevices : public QObject
{
    Q_OBJECT

private slots:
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
};

namespace {

QStringList inputNames()
{
    QStringList names;
    const QList<QAudioDeviceInfo> devices = QAudioDeviceInfo::availableDevices(QAudio::AudioInput);
    for (const QAudioDeviceInfo &device : devices)
        names << device.deviceName();
    return names;
}

} // namespace

void tst_PulseDevices::initTestCase()
{
    TestSupport::setVirtualDevices("[]");
    // The copy run as another user only lists, from the server its parent started.
    if (!FaultSupport::isUnprivilegedChild())
        PulseTestSupport::startServers();
}

void tst_PulseDevices::cleanupTestCase()
{
    PulseTestSupport::stopServers();
}

void tst_PulseDevices::listsSources_data()
{
    PulseTestSupport::addServerRows();
}

void tst_PulseDevices::listsSources()
{
    PULSE_SERVER_FOR_ROW(server);
    const QStringList names = inputNames();
    QVERIFY2(names.contains(QStringLiteral("Monitor of Null")),
             qPrintable(names.join(QLatin1Char(','))));
    if (server->kind() == PulseServer::Kind::PulseAudio) {
        // module-sine-source's own description, listed as the server gives it.
        QCOMPARE(names.size(), 2);
        QVERIFY2(!names.filter(QStringLiteral("Sine")).isEmpty(),
                 qPrintable(names.join(QLatin1Char(','))));
    }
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
    QVERIFY(!server->pactl({ QStringLiteral("set-default-source"), QStringLiteral("null.monitor") })
                 .isNull());
    QTRY_COMPARE(QAudioDeviceInfo::defaultInputDevice().deviceName(),
                 QStringLiteral("Monitor of Null"));
    QCOMPARE(QAudioDeviceInfo::defaultInputDevice().realm(), QStringLiteral("audiocapturepulse"));
    // The same handle as in the listing: the framework compares devices by it.
    QVERIFY(QAudioDeviceInfo::availableDevices(QAudio::AudioInput)
                .contains(QAudioDeviceInfo::defaultInputDevice()));

    const int module = server->loadNullSink(QStringLiteral("other"), QStringLiteral("s16le"), 44100,
                                            1, QStringLiteral("Other"));
    QVERIFY(module >= 0);
    QVERIFY(
        !server->pactl({ QStringLiteral("set-default-source"), QStringLiteral("other.monitor") })
             .isNull());
    QTRY_COMPARE(QAudioDeviceInfo::defaultInputDevice().deviceName(),
                 QStringLiteral("Monitor of Other"));
    QCOMPARE(QAudioDeviceInfo::defaultInputDevice().preferredFormat().sampleRate(), 44100);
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
    QVERIFY(!inputNames().contains(QStringLiteral("Monitor of Fresh")));
    const int module = server->loadNullSink(QStringLiteral("fresh"), QStringLiteral("s16le"), 48000,
                                            2, QStringLiteral("Fresh"));
    QVERIFY(module >= 0);
    QVERIFY(inputNames().contains(QStringLiteral("Monitor of Fresh")));
    QVERIFY(server->unloadModule(module));
    QTRY_VERIFY(!inputNames().contains(QStringLiteral("Monitor of Fresh")));
}

void tst_PulseDevices::formats_data()
{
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
    QTest::newRow("signed 8-bit") << pcmFormat(8000, 1, 8, F::SignedInt) << false;
    QTest::newRow("unsigned 16-bit") << pcmFormat(48000, 1, 16, F::UnSignedInt) << false;
    QTest::newRow("float 64") << pcmFormat(48000, 1, 64, F::Float) << false;
    QTest::newRow("4 kHz") << pcmFormat(4000, 1, 16) << false;
    QTest::newRow("no channels") << pcmFormat(48000, 0, 16) << false;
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
    QVERIFY2(PulseTestSupport::server("pulseaudio", &why), qPrintable(why));
    const QAudioDeviceInfo monitor
        = PulseTestSupport::inputNamed(QStringLiteral("Monitor of Null"));
    QVERIFY(!monitor.isNull());
    QCOMPARE(monitor.isFormatSupported(format), supported);
    const QAudioFormat nearest = monitor.nearestFormat(format);
    QVERIFY(monitor.isFormatSupported(nearest));
    if (supported)
        QCOMPARE(nearest, format);
    QVERIFY(monitor.isFormatSupported(monitor.preferredFormat()));
    QVERIFY(monitor.supportedSampleRates().contains(192000));
    QVERIFY(monitor.supportedSampleRates().contains(8000));
    QVERIFY(monitor.supportedChannelCounts().contains(8));
}

void tst_PulseDevices::noServer_data()
{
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
    if (pulseServer == "other user" && !FaultSupport::isUnprivilegedChild()) {
        QString why;
        QVERIFY2(PulseTestSupport::server("pulseaudio", &why), qPrintable(why));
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
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray oldHome = qgetenv("HOME");
    if (pulseServer == "other user") {
        // PULSE_SERVER names the parent's server.
    } else if (runtimeDir) {
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.path()));
        qputenv("HOME", QFile::encodeName(dir.path()));
        qunsetenv("PULSE_SERVER");
    } else if (pulseServer == "listening") {
        // A socket file left by a server that died: connecting is refused.
        const QString path = dir.filePath(QStringLiteral("native"));
        QProcess python;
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
    timer.start();
    const QStringList names = inputNames();
    const QAudioDeviceInfo fallback = QAudioDeviceInfo::defaultInputDevice();
    const qint64 ms = timer.elapsed();
    qputenv("XDG_RUNTIME_DIR", oldRuntime);
    qputenv("HOME", oldHome);
    QVERIFY2(names.isEmpty(), qPrintable(names.join(QLatin1Char(','))));
    QVERIFY(fallback.isNull());
    QVERIFY2(ms < 1000, qPrintable(QString::number(ms)));
    if (runtimeDir)
        QVERIFY2(!QFileInfo::exists(dir.filePath(QStringLiteral("pulse/native"))),
                 "a server was started");
}

// A listing made before the server exists finds nothing; the next one, after it started,
// finds its sources.
void tst_PulseDevices::serverStartsLater()
{
    PulseServer late;
    if (!PulseServer::missing(late.kind()).isEmpty())
        QSKIP(qPrintable(PulseServer::missing(late.kind())));
    QTemporaryDir dir;
    qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(dir.filePath(QStringLiteral("none"))));
    QVERIFY(inputNames().isEmpty());
    QString why;
    QVERIFY2(late.start(&why), qPrintable(why));
    late.use();
    QVERIFY(inputNames().contains(QStringLiteral("Monitor of Null")));
    late.stop();
    QVERIFY(inputNames().isEmpty());
}

void tst_PulseDevices::offersNoOutput()
{
    QString why;
    QVERIFY2(PulseTestSupport::server("pulseaudio", &why), qPrintable(why));
    const QList<QAudioDeviceInfo> outputs = QAudioDeviceInfo::availableDevices(QAudio::AudioOutput);
    for (const QAudioDeviceInfo &device : outputs)
        QVERIFY(device.realm() != QLatin1String("audiocapturepulse"));
    QVERIFY(QAudioDeviceInfo::defaultOutputDevice().realm() != QLatin1String("audiocapturepulse"));
}

QTEST_GUILESS_MAIN(tst_PulseDevices)
#include "tst_pulsedevices.moc"
