// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "alsatestsupport.h"
#include "capturebackendextension.h"
#include "testsupport.h"

#include <QAudioDeviceInfo>
#include <QAudioInput>
#include <QBuffer>
#include <QDateTime>
#include <QElapsedTimer>
#include <QPluginLoader>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QThread>
#include <QtEndian>
#include <QtTest>

#include <cmath>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

using TestSupport::pcmFormat;

// Capture streams from real ALSA PCMs through the framework's QAudioInput: ALSA's file plugin
// replays a frame counter, recorded bit-exact in push and pull mode, across suspend/resume,
// and the faults (a refused format, a PCM that cannot be opened, a device lost mid-stream).
class tst_AlsaInput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void devicesFromHints();
    void soundServerHidesItsAlsaDevices();
    void listingFollowsConfiguration();
    void extensionDescribesAndResolvesPcms();
    void devicesAskedByName_data();
    void devicesAskedByName();
    void askedPcmsUnderEitherName_data();
    void askedPcmsUnderEitherName();
    void recordsFromPcmAskedByName();
    void formatsFromHardwareParameters();
    void preferredFormatIsTheDevicesOwn_data();
    void preferredFormatIsTheDevicesOwn();
    void bitExact_data();
    void bitExact();
    void suspendResume();
    void volumeNotifyAndProcessedTime_data();
    void volumeNotifyAndProcessedTime();
    void openFails_data();
    void openFails();
    void deviceLostMidStream_data();
    void deviceLostMidStream();
    void busyDeviceFailsToOpen();
    void pcmThatNeverOpensIsBounded();
    void overrunIsCountedAndRecordingGoesOn();

private:
    std::unique_ptr<AlsaTestSupport::Devices> devices;
};

namespace {

// Our ALSA backend as the framework loaded it (the plugin's one instance).
CaptureBackendExtension *alsaBackend()
{
    QPluginLoader loader(qEnvironmentVariable("AUDIOCAPTURE_BUILD_DIR")
                         + QStringLiteral("/plugins/audio/libaudiocapturealsa.so"));
    return qobject_cast<CaptureBackendExtension *>(loader.instance());
}

QAudioDeviceInfo inputNamed(const QString &name)
{
    const QList<QAudioDeviceInfo> all = QAudioDeviceInfo::availableDevices(QAudio::AudioInput);
    for (const QAudioDeviceInfo &device : all) {
        if (device.deviceName() == name)
            return device;
    }
    return QAudioDeviceInfo();
}

// Collects what a pull-mode input delivers.
class PullReader : public QObject
{
public:
    explicit PullReader(QAudioInput *input)
    {
        device = input->start();
        if (device)
            connect(device, &QIODevice::readyRead, this, [this] { data += device->readAll(); });
    }
    QIODevice *device = nullptr;
    QByteArray data;
};

} // namespace

void tst_AlsaInput::initTestCase()
{
    TestSupport::setVirtualDevices("[]");
    devices = std::make_unique<AlsaTestSupport::Devices>();
}

void tst_AlsaInput::cleanupTestCase()
{
    devices.reset();
}

void tst_AlsaInput::devicesFromHints()
{
    QStringList names;
    const QList<QAudioDeviceInfo> all = QAudioDeviceInfo::availableDevices(QAudio::AudioInput);
    for (const QAudioDeviceInfo &device : all)
        names << device.deviceName();
    // No sound server (PULSE_SERVER names a missing socket): every PCM, `default` first, but
    // `pulse`, which could only fail.
    QCOMPARE(names,
             QStringList({ QStringLiteral("Default ALSA"), QStringLiteral("ALSA ramp"),
                           QStringLiteral("Integers only"), QStringLiteral("Gone") }));
    QCOMPARE(QAudioDeviceInfo::defaultInputDevice().deviceName(), QStringLiteral("Default ALSA"));
    QVERIFY(QAudioDeviceInfo::availableDevices(QAudio::AudioOutput).isEmpty()
            || !QAudioDeviceInfo::availableDevices(QAudio::AudioOutput)
                    .first()
                    .deviceName()
                    .contains(QLatin1String("ALSA ramp")));
}

// With a server socket there (and our PulseAudio backend among the plugins), ALSA's PCMs that
// lead to that server (`default` and `pulse` here) are left out: the PulseAudio backend lists
// its sources once.
void tst_AlsaInput::soundServerHidesItsAlsaDevices()
{
    QTemporaryDir dir;
    const QString socket = dir.filePath(QStringLiteral("native"));
    QFile file(socket);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const QByteArray saved = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(socket));
    const auto restore = qScopeGuard([&] { qputenv("PULSE_SERVER", saved); });
    QStringList names;
    const QList<QAudioDeviceInfo> all = QAudioDeviceInfo::availableDevices(QAudio::AudioInput);
    for (const QAudioDeviceInfo &device : all)
        names << device.deviceName();
    // (The PulseAudio backend finds no server behind a plain file: it lists nothing.)
    QCOMPARE(names,
             QStringList({ QStringLiteral("ALSA ramp"), QStringLiteral("Integers only"),
                           QStringLiteral("Gone") }));
}

// The listing is kept between queries, but a PCM added to ALSA's configuration (or taken out
// again) shows in the very next one, and the backend's notifier tells of each change, once,
// and of nothing when the configuration changed but its PCMs did not.
void tst_AlsaInput::listingFollowsConfiguration()
{
    CaptureBackendExtension *backend = alsaBackend();
    QVERIFY(backend);
    QObject *notifier = backend->deviceNotifier();
    QVERIFY(notifier);
    QCOMPARE(backend->deviceNotifier(), notifier);
    QSignalSpy changes(notifier, SIGNAL(devicesChanged()));
    const QString path = devices->path() + QStringLiteral("/asoundrc");
    QFile config(path);
    QVERIFY(config.open(QIODevice::ReadOnly));
    const QByteArray original = config.readAll();
    config.close();
    const auto names = [] {
        QStringList found;
        const QList<QAudioDeviceInfo> all = QAudioDeviceInfo::availableDevices(QAudio::AudioInput);
        for (const QAudioDeviceInfo &device : all)
            found << device.deviceName();
        return found;
    };
    // ALSA sees a file change by its modification time, to the second: each version of the
    // file gets a time of its own.
    const auto rewrite = [&](const QByteArray &text, int secondsAhead) {
        if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        config.write(text);
        config.flush();
        const bool dated = config.setFileTime(QDateTime::currentDateTime().addSecs(secondsAhead),
                                              QFileDevice::FileModificationTime);
        config.close();
        return dated;
    };
    const auto restore = qScopeGuard([&] { rewrite(original, 5); });
    QVERIFY(!names().contains(QStringLiteral("Added later")));
    QVERIFY(rewrite(original
                        + "pcm.later { type plug; slave.pcm \"ramp\"; hint { description "
                          "\"Added later\" } }\n",
                    2));
    QTRY_COMPARE(changes.count(), 1);
    QVERIFY2(names().contains(QStringLiteral("Added later")),
             qPrintable(names().join(QLatin1Char(','))));
    QVERIFY(rewrite(original, 3));
    QTRY_COMPARE(changes.count(), 2);
    QVERIFY2(!names().contains(QStringLiteral("Added later")),
             qPrintable(names().join(QLatin1Char(','))));
    QVERIFY(rewrite(original + "# a comment changes no PCM\n", 4));
    QTest::qWait(1000);
    QCOMPARE(changes.count(), 2);
}

// What a listing shows of a PCM, and its ALSA name as users type it (arecord -D ramp).
void tst_AlsaInput::extensionDescribesAndResolvesPcms()
{
    CaptureBackendExtension *backend = alsaBackend();
    QVERIFY(backend);
    const QAudioDeviceInfo ramp = inputNamed(QStringLiteral("ALSA ramp"));
    QVERIFY(!ramp.isNull());
    const QByteArray handle
        = backend->resolveDeviceName(QAudio::AudioInput, QStringLiteral("ramp"));
    QVERIFY(!handle.isEmpty());
    const QVariantMap properties = backend->deviceProperties(QAudio::AudioInput, handle);
    QCOMPARE(properties,
             QVariantMap({ { QStringLiteral("name"), QStringLiteral("ramp") },
                           { QStringLiteral("kind"), QStringLiteral("alsa") },
                           { QStringLiteral("sampleRate"), 48000 },
                           { QStringLiteral("channelCount"), 2 },
                           { QStringLiteral("sampleFormat"), QStringLiteral("s16") } }));
    // The shown name needs no resolving; what ALSA does not list is not ours.
    QVERIFY(backend->resolveDeviceName(QAudio::AudioInput, QStringLiteral("ALSA ramp")).isEmpty());
    QVERIFY(backend->resolveDeviceName(QAudio::AudioInput, QStringLiteral("nosuchpcm")).isEmpty());
    QVERIFY(backend->deviceProperties(QAudio::AudioInput, "pulse:tone").isEmpty());
}

void tst_AlsaInput::devicesAskedByName_data()
{
    QTest::addColumn<QByteArray>("asked");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("defaultName");
    QTest::addColumn<QString>("warning");
    const QString ramp = QStringLiteral("ALSA ramp");
    const QString ints = QStringLiteral("Integers only");
    const QString gone = QStringLiteral("Gone");
    const QString byDefault = QStringLiteral("Default ALSA");
    QTest::newRow("a PCM with no hint")
        << QByteArray("nohint")
        << QStringList { byDefault, ramp, ints, gone, QStringLiteral("nohint") } << byDefault
        << QString();
    QTest::newRow("arguments, by position and by name, as hw:1,0 and plughw:CARD=USB")
        << QByteArray("card:1,0;card:CARD=USB,DEV=0")
        << QStringList { byDefault,
                         ramp,
                         ints,
                         gone,
                         QStringLiteral("card:1,0"),
                         QStringLiteral("card:CARD=USB,DEV=0") }
        << byDefault << QString();
    QTest::newRow("a hinted PCM, under the asked name in its place")
        << QByteArray("ramp") << QStringList { byDefault, QStringLiteral("ramp"), ints, gone }
        << byDefault << QString();
    QTest::newRow("the default PCM")
        << QByteArray("default") << QStringList { QStringLiteral("default"), ramp, ints, gone }
        << QStringLiteral("default") << QString();
    QTest::newRow("a PCM the listing leaves out")
        << QByteArray("pulse")
        << QStringList { byDefault, ramp, ints, gone, QStringLiteral("pulse") } << byDefault
        << QString();
    QTest::newRow("spaces, empty entries and repeats")
        << QByteArray(" nohint ;; nohint;")
        << QStringList { byDefault, ramp, ints, gone, QStringLiteral("nohint") } << byDefault
        << QString();
    QTest::newRow("another backend's device name, skipped quietly")
        << QByteArray("Monitor of Built-in Audio") << QStringList { byDefault, ramp, ints, gone }
        << byDefault << QString();
    QTest::newRow("a PCM that cannot capture, reported once")
        << QByteArray("broken") << QStringList { byDefault, ramp, ints, gone } << byDefault
        << QStringLiteral("QTAUDIOCAPTURE_ALSA_DEVICES: broken cannot capture: No such file or "
                          "directory");
}

// QTAUDIOCAPTURE_ALSA_DEVICES names PCMs to list whether ALSA hints them or not (how qrecord -D
// reaches hw:1,0): each under the name as given, when ALSA defines it and it can capture.
void tst_AlsaInput::devicesAskedByName()
{
    QFETCH(QByteArray, asked);
    QFETCH(QStringList, names);
    QFETCH(QString, defaultName);
    QFETCH(QString, warning);
    qputenv("QTAUDIOCAPTURE_ALSA_DEVICES", asked);
    const auto restore = qScopeGuard([] { qunsetenv("QTAUDIOCAPTURE_ALSA_DEVICES"); });
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    QStringList listed;
    for (int round = 0; round < 2; ++round) {
        listed.clear();
        const QList<QAudioDeviceInfo> all = QAudioDeviceInfo::availableDevices(QAudio::AudioInput);
        for (const QAudioDeviceInfo &device : all)
            listed << device.deviceName();
    }
    QCOMPARE(listed, names);
    QCOMPARE(QAudioDeviceInfo::defaultInputDevice().deviceName(), defaultName);
}

void tst_AlsaInput::askedPcmsUnderEitherName_data()
{
    QTest::addColumn<QByteArray>("current");
    QTest::addColumn<QByteArray>("older");
    QTest::addColumn<QString>("listed");
    QTest::newRow("QTAUDIOCAPTURE_ALSA_DEVICES")
        << QByteArray("nohint") << QByteArray() << QStringLiteral("nohint");
    QTest::newRow("the older AUDIOCAPTURE_ALSA_DEVICES")
        << QByteArray() << QByteArray("nohint") << QStringLiteral("nohint");
    QTest::newRow("both: the current name wins")
        << QByteArray("nohint") << QByteArray("card:1,0") << QStringLiteral("nohint");
}

// Users who set the variable by its older name keep their PCMs.
void tst_AlsaInput::askedPcmsUnderEitherName()
{
    QFETCH(QByteArray, current);
    QFETCH(QByteArray, older);
    QFETCH(QString, listed);
    if (!current.isEmpty())
        qputenv("QTAUDIOCAPTURE_ALSA_DEVICES", current);
    if (!older.isEmpty())
        qputenv("AUDIOCAPTURE_ALSA_DEVICES", older);
    const auto restore = qScopeGuard([] {
        qunsetenv("QTAUDIOCAPTURE_ALSA_DEVICES");
        qunsetenv("AUDIOCAPTURE_ALSA_DEVICES");
    });
    QStringList names;
    const QList<QAudioDeviceInfo> all = QAudioDeviceInfo::availableDevices(QAudio::AudioInput);
    for (const QAudioDeviceInfo &device : all)
        names << device.deviceName();
    QCOMPARE(names.mid(4), QStringList { listed });
}

// A PCM reached by name only records like any other: bit-exact, through its arguments.
void tst_AlsaInput::recordsFromPcmAskedByName()
{
    qputenv("AUDIOCAPTURE_ALSA_DEVICES", "card:1,0");
    const auto restore = qScopeGuard([] { qunsetenv("AUDIOCAPTURE_ALSA_DEVICES"); });
    const QAudioDeviceInfo card = inputNamed(QStringLiteral("card:1,0"));
    QVERIFY(!card.isNull());
    QCOMPARE(card.preferredFormat(), pcmFormat(48000, 2, 16));
    QAudioInput input(card, pcmFormat(48000, 2, 16));
    QByteArray got;
    QBuffer buffer(&got);
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    input.start(&buffer);
    const QByteArray expected = devices->ramp();
    QTRY_VERIFY_WITH_TIMEOUT(got.size() >= expected.size(), 20000);
    input.stop();
    QCOMPARE(input.error(), QAudio::NoError);
    QVERIFY(got.left(expected.size()) == expected);
}

void tst_AlsaInput::formatsFromHardwareParameters()
{
    const QAudioDeviceInfo ramp = inputNamed(QStringLiteral("ALSA ramp"));
    QVERIFY(!ramp.isNull());
    QCOMPARE(ramp.preferredFormat(), pcmFormat(48000, 2, 16));
    QVERIFY(ramp.supportedSampleTypes().contains(QAudioFormat::Float));
    QVERIFY(ramp.supportedByteOrders().contains(QAudioFormat::BigEndian));
    QCOMPARE(ramp.supportedSampleSizes(), QList<int>({ 8, 16, 24, 32 }));
    QVERIFY(ramp.isFormatSupported(pcmFormat(44100, 1, 32, QAudioFormat::Float)));
    QVERIFY(ramp.isFormatSupported(
        pcmFormat(8000, 6, 24, QAudioFormat::SignedInt, QAudioFormat::BigEndian)));

    const QAudioDeviceInfo ints = inputNamed(QStringLiteral("Integers only"));
    QVERIFY(!ints.isNull());
    QVERIFY(!ints.supportedSampleTypes().contains(QAudioFormat::Float));
    const QAudioFormat floats = pcmFormat(48000, 2, 32, QAudioFormat::Float);
    QVERIFY(!ints.isFormatSupported(floats));
    const QAudioFormat nearest = ints.nearestFormat(floats);
    QVERIFY(ints.isFormatSupported(nearest));
    QVERIFY(nearest.sampleType() != QAudioFormat::Float);

    // A PCM that cannot be opened supports nothing.
    const QAudioDeviceInfo gone = inputNamed(QStringLiteral("Gone"));
    QVERIFY(!gone.isNull());
    QVERIFY(gone.supportedSampleRates().isEmpty());
    QVERIFY(!gone.isFormatSupported(pcmFormat(48000, 2, 16)));
}

void tst_AlsaInput::preferredFormatIsTheDevicesOwn_data()
{
    QTest::addColumn<QByteArray>("pcm");
    QTest::addColumn<QAudioFormat>("preferred");
    const auto floats = QAudioFormat::Float;
    const auto s = QAudioFormat::SignedInt;
    QTest::newRow("any format: 48 kHz stereo s16") << QByteArray("ramp") << pcmFormat(48000, 2, 16);
    QTest::newRow("a 32-bit device, 44.1 kHz mono")
        << QByteArray("own32") << pcmFormat(44100, 1, 32, s);
    QTest::newRow("a packed 24-bit device, 96 kHz")
        << QByteArray("own24") << pcmFormat(96000, 2, 24, s);
    QTest::newRow("24 bits in 32, four channels")
        << QByteArray("own24in32") << pcmFormat(48000, 4, 24, s);
    QTest::newRow("a float device: integers, ALSA converts")
        << QByteArray("ownfloat") << pcmFormat(48000, 1, 16, s);
    QTest::newRow("an 8-bit device: 16 bits") << QByteArray("own8") << pcmFormat(8000, 1, 16, s);
    QTest::newRow("float is all it takes")
        << QByteArray("floatonly") << pcmFormat(48000, 2, 32, floats);
}

// The preferred format is what the device itself runs (through ALSA's plug PCMs, which would
// convert anything), as integer PCM unless the device takes nothing else, and it records.
void tst_AlsaInput::preferredFormatIsTheDevicesOwn()
{
    QFETCH(QByteArray, pcm);
    QFETCH(QAudioFormat, preferred);
    qputenv("AUDIOCAPTURE_ALSA_DEVICES", pcm);
    const auto restore = qScopeGuard([] { qunsetenv("AUDIOCAPTURE_ALSA_DEVICES"); });
    const QAudioDeviceInfo device = inputNamed(QString::fromLatin1(pcm));
    QVERIFY(!device.isNull());
    QCOMPARE(device.preferredFormat(), preferred);
    QVERIFY(device.isFormatSupported(preferred));
}

void tst_AlsaInput::bitExact_data()
{
    QTest::addColumn<bool>("pull");
    QTest::addColumn<QAudioFormat>("format");
    QTest::addColumn<int>("bufferSize");
    // How much of the file is compared: a buffer of one period is handed over a period at a
    // time, which takes a while.
    QTest::addColumn<int>("bytes");
    const int all = 96000 * 4;
    QTest::newRow("push 48k stereo s16") << false << pcmFormat(48000, 2, 16) << 0 << all;
    QTest::newRow("pull 48k stereo s16") << true << pcmFormat(48000, 2, 16) << 0 << all;
    QTest::newRow("push 44.1k mono float")
        << false << pcmFormat(44100, 1, 32, QAudioFormat::Float) << 0 << all;
    QTest::newRow("pull 96k 3ch s24 big-endian")
        << true << pcmFormat(96000, 3, 24, QAudioFormat::SignedInt, QAudioFormat::BigEndian) << 0
        << all - all % 9;
    QTest::newRow("push 8k mono u8, one-period buffer")
        << false << pcmFormat(8000, 1, 8, QAudioFormat::UnSignedInt) << 160 << 16000;
    QTest::newRow("pull 48k stereo s16, large buffer")
        << true << pcmFormat(48000, 2, 16) << 65536 << all;
}

// The null PCM is not paced, so the whole file arrives at once: nothing of it may be lost on
// the way, however fast it comes. (Past the end of its file ALSA's file plugin keeps
// delivering, so only the whole frames of the file are compared.)
void tst_AlsaInput::bitExact()
{
    QFETCH(bool, pull);
    QFETCH(QAudioFormat, format);
    QFETCH(int, bufferSize);
    QFETCH(int, bytes);
    const QAudioDeviceInfo ramp = inputNamed(QStringLiteral("ALSA ramp"));
    QVERIFY(ramp.isFormatSupported(format));
    QAudioInput input(ramp, format);
    if (bufferSize > 0)
        input.setBufferSize(bufferSize);
    const QByteArray expected = devices->ramp().left(bytes);
    QSignalSpy states(&input, &QAudioInput::stateChanged);
    QByteArray got;
    QBuffer buffer(&got);
    std::unique_ptr<PullReader> reader;
    if (pull) {
        reader = std::make_unique<PullReader>(&input);
        QVERIFY(reader->device);
    } else {
        QVERIFY(buffer.open(QIODevice::WriteOnly));
        input.start(&buffer);
    }
    QByteArray &data = pull ? reader->data : got;
    QTRY_VERIFY_WITH_TIMEOUT(data.size() >= expected.size(), 20000);
    input.stop();
    QCOMPARE(input.error(), QAudio::NoError);
    QCOMPARE(input.state(), QAudio::StoppedState);
    QCOMPARE(data.size() % format.bytesPerFrame(), 0);
    QVERIFY(data.left(expected.size()) == expected);
    if (bufferSize > 0)
        QCOMPARE(input.bufferSize(), bufferSize);
    QVERIFY(input.processedUSecs() >= format.durationForBytes(expected.size()));
    QCOMPARE(states.first().first().value<QAudio::State>(),
             pull ? QAudio::IdleState : QAudio::ActiveState);
    QCOMPARE(states.last().first().value<QAudio::State>(), QAudio::StoppedState);
}

void tst_AlsaInput::volumeNotifyAndProcessedTime_data()
{
    QTest::addColumn<bool>("pull");
    QTest::addColumn<QAudioFormat>("format");
    QTest::addColumn<qreal>("volume");
    QTest::addColumn<int>("notifyMs");
    QTest::newRow("push s16 stereo, half volume, 100 ms")
        << false << pcmFormat(48000, 2, 16) << qreal(0.5) << 100;
    QTest::newRow("pull s16 stereo, full volume, 30 ms")
        << true << pcmFormat(48000, 2, 16) << qreal(1.0) << 30;
    QTest::newRow("pull float mono, quarter volume, 50 ms")
        << true << pcmFormat(44100, 1, 32, QAudioFormat::Float) << qreal(0.25) << 50;
    QTest::newRow("push s32 mono, muted, 20 ms")
        << false << pcmFormat(16000, 1, 32) << qreal(0.0) << 20;
}

namespace {

// What the stream's volume makes of the ramp: each sample scaled and rounded to the nearest.
QByteArray scaled(QByteArray data, const QAudioFormat &format, qreal volume)
{
    if (volume >= 1.0)
        return data;
    const int size = format.sampleSize() / 8;
    for (int at = 0; at + size <= data.size(); at += size) {
        char *sample = data.data() + at;
        if (format.sampleType() == QAudioFormat::Float) {
            const float value = qFromLittleEndian<float>(sample);
            qToLittleEndian<float>(volume <= 0 ? 0.0f : float(double(value) * volume), sample);
        } else if (size == 2) {
            const auto value = qFromLittleEndian<qint16>(sample);
            qToLittleEndian<qint16>(qint16(std::llround(value * double(volume))), sample);
        } else {
            const auto value = qFromLittleEndian<qint32>(sample);
            qToLittleEndian<qint32>(qint32(std::llround(value * double(volume))), sample);
        }
    }
    return data;
}

} // namespace

// The shared stream's per-stream volume, notify() and processedUSecs() on audio from ALSA: the
// samples arrive scaled, the client stops the input from its tenth notify(), and by then
// exactly ten intervals of audio were delivered; processedUSecs() counts every frame.
void tst_AlsaInput::volumeNotifyAndProcessedTime()
{
    QFETCH(bool, pull);
    QFETCH(QAudioFormat, format);
    QFETCH(qreal, volume);
    QFETCH(int, notifyMs);
    QAudioInput input(inputNamed(QStringLiteral("ALSA ramp")), format);
    input.setVolume(volume);
    input.setNotifyInterval(notifyMs);
    QCOMPARE(input.notifyInterval(), notifyMs);
    QSignalSpy notifies(&input, &QAudioInput::notify);
    connect(&input, &QAudioInput::notify, &input, [&] {
        if (notifies.count() == 10)
            input.stop();
    });
    QByteArray got;
    QBuffer buffer(&got);
    std::unique_ptr<PullReader> reader;
    if (pull) {
        reader = std::make_unique<PullReader>(&input);
        QVERIFY(reader->device);
    } else {
        QVERIFY(buffer.open(QIODevice::WriteOnly));
        input.start(&buffer);
    }
    QTRY_COMPARE_WITH_TIMEOUT(input.state(), QAudio::StoppedState, 20000);
    QCOMPARE(input.error(), QAudio::NoError);
    QTest::qWait(50);
    QCOMPARE(notifies.count(), 10);
    const qint64 interval = qint64(format.sampleRate()) * notifyMs / 1000 * format.bytesPerFrame();
    // Pull mode: delivered is what went into the ring; the client read at most that.
    const QByteArray &data = pull ? reader->data : got;
    const qint64 processed = input.processedUSecs();
    QVERIFY2(
        processed >= format.durationForBytes(int(10 * interval)),
        qPrintable(QStringLiteral("%1 us for intervals of %2 ms").arg(processed).arg(notifyMs)));
    // Push mode: what the client took; pull mode: what went into the ring, read or not.
    if (pull)
        QVERIFY(processed >= format.durationForBytes(data.size()));
    else
        QCOMPARE(processed, format.durationForBytes(data.size()));
    QVERIFY(!data.isEmpty());
    // Past the end of its file ALSA's file plugin repeats what it had (see bitExact), and a pull
    // client reading at full speed may get that far: the file's length is compared.
    const QByteArray expected = scaled(devices->ramp().left(data.size()), format, volume);
    QVERIFY(data.left(expected.size()) == expected);
}

// ALSA's pause holds the file plugin where it was: what comes after the resume continues the
// counter with no gap, and nothing arrives while suspended.
void tst_AlsaInput::suspendResume()
{
    const QAudioFormat format = pcmFormat(48000, 2, 16);
    QAudioInput input(inputNamed(QStringLiteral("ALSA ramp")), format);
    // A small buffer, so the stream is still well inside the file when it is suspended.
    input.setBufferSize(3840);
    QByteArray got;
    QBuffer buffer(&got);
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    bool suspended = false;
    connect(&input, &QAudioInput::notify, &input, [&] {
        if (!suspended) {
            suspended = true;
            input.suspend();
        }
    });
    input.setNotifyInterval(20);
    input.start(&buffer);
    QTRY_VERIFY(suspended);
    QCOMPARE(input.state(), QAudio::SuspendedState);
    const int atSuspend = got.size();
    QTest::qWait(100);
    QCOMPARE(got.size(), atSuspend);
    input.resume();
    QCOMPARE(input.state(), QAudio::ActiveState);
    const QByteArray expected = devices->ramp();
    QTRY_VERIFY_WITH_TIMEOUT(got.size() >= expected.size(), 20000);
    input.stop();
    QCOMPARE(input.error(), QAudio::NoError);
    QVERIFY(got.left(expected.size()) == expected);
}

void tst_AlsaInput::openFails_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QAudioFormat>("format");
    QTest::newRow("format refused by the device")
        << QStringLiteral("Integers only") << pcmFormat(48000, 2, 32, QAudioFormat::Float);
    QTest::newRow("format ALSA has no sample format for")
        << QStringLiteral("ALSA ramp") << pcmFormat(48000, 2, 16, QAudioFormat::Float);
    QTest::newRow("rate refused") << QStringLiteral("ALSA ramp") << pcmFormat(0, 2, 16);
    QTest::newRow("missing device") << QStringLiteral("Gone") << pcmFormat(48000, 2, 16);
}

void tst_AlsaInput::openFails()
{
    QFETCH(QString, device);
    QFETCH(QAudioFormat, format);
    const QAudioDeviceInfo info = inputNamed(device);
    QVERIFY(!info.isNull());
    QAudioInput input(info, format);
    QSignalSpy states(&input, &QAudioInput::stateChanged);
    QByteArray got;
    QBuffer buffer(&got);
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^(ramp|intonly|gone): ")));
    input.start(&buffer);
    QCOMPARE(input.error(), QAudio::OpenError);
    QCOMPARE(input.state(), QAudio::StoppedState);
    QCOMPARE(states.count(), 1);
    QCOMPARE(states.first().first().value<QAudio::State>(), QAudio::StoppedState);
    QTest::qWait(50);
    QVERIFY(got.isEmpty());

    std::unique_ptr<PullReader> reader;
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^(ramp|intonly|gone): ")));
    reader = std::make_unique<PullReader>(&input);
    QVERIFY(!reader->device);
    QCOMPARE(input.error(), QAudio::OpenError);
}

// A device unplugged mid-stream (-ENODEV, forced by the test hook once a known number of bytes
// were read): every byte read before it is delivered, then IOError and StoppedState.
void tst_AlsaInput::deviceLostMidStream_data()
{
    QTest::addColumn<int>("failAfter");
    QTest::addColumn<int>("stallMs");
    QTest::newRow("while the application keeps up") << 96000 << 0;
    // The device's last 1.9 s wait in the ring while the application's thread is held up,
    // more than one wake-up writes: all of it comes before the failure.
    QTest::newRow("after the application's thread stalled") << 364800 << 2500;
}

void tst_AlsaInput::deviceLostMidStream()
{
    ALSA_TEST_HOOKS_NEEDED();
    QFETCH(int, failAfter);
    QFETCH(int, stallMs);
    qputenv("QTAUDIOCAPTURE_ALSA_FAIL_AFTER_BYTES", QByteArray::number(failAfter));
    const auto restore = qScopeGuard([] { qunsetenv("QTAUDIOCAPTURE_ALSA_FAIL_AFTER_BYTES"); });
    QAudioInput input(inputNamed(QStringLiteral("ALSA ramp")), pcmFormat(48000, 2, 16));
    QSignalSpy states(&input, &QAudioInput::stateChanged);
    QByteArray got;
    QBuffer buffer(&got);
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    // The client stops at the failure, as the recorder does: what it has then is all it gets.
    QAudio::Error failure = QAudio::NoError;
    connect(&input, &QAudioInput::stateChanged, this, [&](QAudio::State state) {
        if (state == QAudio::StoppedState && failure == QAudio::NoError) {
            failure = input.error();
            input.stop();
        }
    });
    QTest::ignoreMessage(QtWarningMsg, "ramp: the capture lost its device: No such device");
    input.start(&buffer);
    QThread::msleep(stallMs);
    QTRY_COMPARE(failure, QAudio::IOError);
    QCOMPARE(got.size(), failAfter);
    QVERIFY(got == devices->ramp().left(failAfter));
    QCOMPARE(states.last().first().value<QAudio::State>(), QAudio::StoppedState);
}

// A hardware PCM is exclusive: while one stream records from it, another is refused at once
// (snd_pcm_open is non-blocking: EBUSY) with OpenError. Only hardware PCMs (hw, and dsnoop
// over them) are exclusive; ALSA's plugins over the null PCM are not.
void tst_AlsaInput::busyDeviceFailsToOpen()
{
    if (!QFile::exists(QStringLiteral("/proc/asound/card0/pcm0c")))
        QSKIP("no sound card with a capture device (/proc/asound/card0/pcm0c), so no exclusive "
              "PCM: snd-dummy or snd-aloop would make one, where the kernel can load them");
    qputenv("AUDIOCAPTURE_ALSA_DEVICES", "hwcard");
    const auto restore = qScopeGuard([] { qunsetenv("AUDIOCAPTURE_ALSA_DEVICES"); });
    const QAudioDeviceInfo card = inputNamed(QStringLiteral("hwcard"));
    QVERIFY(!card.isNull());
    const QAudioFormat format = card.preferredFormat();
    QAudioInput first(card, format);
    QBuffer firstBuffer;
    QVERIFY(firstBuffer.open(QIODevice::WriteOnly));
    first.start(&firstBuffer);
    if (first.error() == QAudio::OpenError)
        QSKIP("the first card's capture device is in use by another program (a sound server?)");
    QCOMPARE(first.state(), QAudio::ActiveState);
    // Listed while busy: its stream is what fails.
    QVERIFY(!inputNamed(QStringLiteral("hwcard")).isNull());
    QAudioInput second(card, format);
    QBuffer secondBuffer;
    QVERIFY(secondBuffer.open(QIODevice::WriteOnly));
    QTest::ignoreMessage(QtWarningMsg,
                         "hwcard: cannot open the capture PCM: Device or resource busy");
    second.start(&secondBuffer);
    QCOMPARE(second.error(), QAudio::OpenError);
    QCOMPARE(second.state(), QAudio::StoppedState);
    QCOMPARE(first.state(), QAudio::ActiveState);
    first.stop();
    QCOMPARE(first.error(), QAudio::NoError);
}

// An overrun (forced by the test hook: the chunk read past 96000 bytes is lost as the device's
// buffer would lose it) is recovered, logged with its count, and the stream goes on: the gap
// is that one chunk, at most a period, and the counter runs on unbroken after it.
// ALSA's file plugin opens its infile when the PCM is opened, and a FIFO nobody writes blocks
// that for ever. Listing it, asking its formats and starting a stream from it each come back
// (the open is given up after a bound, and not tried again while the first is still stuck):
// the device is listed, supports nothing and fails to open.
void tst_AlsaInput::pcmThatNeverOpensIsBounded()
{
    qputenv("AUDIOCAPTURE_ALSA_DEVICES", "nowriter");
    const auto restore = qScopeGuard([this] {
        qunsetenv("AUDIOCAPTURE_ALSA_DEVICES");
        // A writer lets the abandoned open finish.
        const int fd
            = ::open(QFile::encodeName(devices->fifoPath()).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    });
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^nowriter: the PCM did not open "
                                                           "within \\d+ ms")));
    QTest::ignoreMessage(QtWarningMsg,
                         "nowriter: cannot open the capture PCM: Connection timed out");
    QElapsedTimer timer;
    timer.start();
    const QAudioDeviceInfo fifo = inputNamed(QStringLiteral("nowriter"));
    QVERIFY(!fifo.isNull());
    QVERIFY(fifo.preferredFormat().sampleRate() <= 0);
    QVERIFY(!fifo.isFormatSupported(pcmFormat(48000, 2, 16)));
    QAudioInput input(fifo, pcmFormat(48000, 2, 16));
    QBuffer buffer;
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    input.start(&buffer);
    QCOMPARE(input.error(), QAudio::OpenError);
    QCOMPARE(input.state(), QAudio::StoppedState);
    // One bound, for the first open; the later ones fail at once.
    QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
}

void tst_AlsaInput::overrunIsCountedAndRecordingGoesOn()
{
    ALSA_TEST_HOOKS_NEEDED();
    qputenv("QTAUDIOCAPTURE_ALSA_OVERRUN_AFTER_BYTES", "96000");
    const auto restore = qScopeGuard([] { qunsetenv("QTAUDIOCAPTURE_ALSA_OVERRUN_AFTER_BYTES"); });
    const QAudioFormat format = pcmFormat(48000, 2, 16);
    QAudioInput input(inputNamed(QStringLiteral("ALSA ramp")), format);
    QSignalSpy states(&input, &QAudioInput::stateChanged);
    QByteArray got;
    QBuffer buffer(&got);
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    QTest::ignoreMessage(QtWarningMsg,
                         "ramp: overrun, the device's buffer filled before it was read (1 so far)");
    input.start(&buffer);
    const QByteArray ramp = devices->ramp();
    const int period = input.periodSize();
    QCOMPARE(period, 3840);
    QTRY_VERIFY_WITH_TIMEOUT(got.size() >= ramp.size() - period, 20000);
    input.stop();
    QCOMPARE(input.error(), QAudio::NoError);
    QCOMPARE(states.count(), 2); // Active, then Stopped by us
    int gapAt = 0;
    while (gapAt < ramp.size() && got.at(gapAt) == ramp.at(gapAt))
        ++gapAt;
    gapAt -= gapAt % 4;
    QVERIFY2(gapAt <= 96000 && gapAt > 96000 - period, qPrintable(QString::number(gapAt)));
    const int resumedAt = 4 * int(qFromLittleEndian<quint32>(got.constData() + gapAt));
    QVERIFY2(resumedAt > 96000 && resumedAt <= gapAt + period,
             qPrintable(QString::number(resumedAt)));
    const int rest = ramp.size() - resumedAt;
    QVERIFY(got.mid(gapAt, rest) == ramp.mid(resumedAt));
}

QTEST_GUILESS_MAIN(tst_AlsaInput)
#include "tst_alsainput.moc"
