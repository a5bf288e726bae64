// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "pulsetestsupport.h"
#include "testsupport.h"

#include <QAudioRecorder>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtEndian>
#include <QtTest>

#include <cmath>
#include <memory>

// A recorder that follows a real server's sources while it exists: sources that appear and
// go, a default that moves, a chosen source unplugged before or during a take, the names users
// type, and whether there is anything to record from at all. Recordings are judged by sox:
// each sine source has a frequency of its own. The virtual backend is loaded too and
// describes no devices here, so every input listed is the server's.
class tst_LiveDevices : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void inputsFollow_data();
    void inputsFollow();
    void defaultFollows_data();
    void defaultFollows();
    void activeInputRemoved_data();
    void activeInputRemoved();
    void typedNames_data();
    void typedNames();
    void availabilityFollows();

private:
    std::unique_ptr<TestSupport::ScopedHome> home;
};

namespace {

constexpr int toneFrequency = 1000;
constexpr int fallbackFrequency = 600;

QStringList inputNames()
{
    QStringList names;
    const QList<QAudioDeviceInfo> devices = QAudioDeviceInfo::availableDevices(QAudio::AudioInput);
    for (const QAudioDeviceInfo &device : devices)
        names << device.deviceName();
    return names;
}

// A source for one test that records a tone of its own: a null sink "name" with a player
// sending the tone into it, whose monitor is listed as "Monitor of <Name>". PulseAudio and
// PipeWire both have null sinks (pipewire-pulse has no module-sine-source). Unloaded when it
// goes, unless the test unloaded it already.
struct Tone
{
    PulseServer *server = nullptr;
    int module = -1;
    QString input;
    std::unique_ptr<QProcess> player;

    ~Tone()
    {
        if (player) {
            player->kill();
            player->waitForFinished(5000);
        }
        if (module >= 0)
            server->unloadModule(module);
    }
    bool unload()
    {
        const bool done = server->unloadModule(module);
        module = -1;
        return done;
    }
};

// 30 s of a stereo 16-bit sine at half scale.
QByteArray sine(int frequency)
{
    constexpr int rate = 48000;
    QByteArray data(30 * rate * 4, Qt::Uninitialized);
    for (int i = 0; i < 30 * rate; ++i) {
        const auto sample = qint16(16384 * std::sin(2 * M_PI * frequency * i / rate));
        qToLittleEndian<qint16>(sample, data.data() + 4 * i);
        qToLittleEndian<qint16>(sample, data.data() + 4 * i + 2);
    }
    return data;
}

std::unique_ptr<Tone> addTone(PulseServer *server, const QString &name, int frequency)
{
    auto tone = std::make_unique<Tone>();
    tone->server = server;
    QString description = name;
    description[0] = description.at(0).toUpper();
    tone->module = server->loadNullSink(name, QStringLiteral("s16le"), 48000, 2, description);
    if (tone->module < 0)
        return tone;
    tone->input = QStringLiteral("Monitor of ") + description;
    tone->player = server->play(name, sine(frequency), QStringLiteral("s16le"), 48000, 2);
    if (!QTest::qWaitFor([&] { return inputNames().contains(tone->input); }, 5000))
        tone->input.clear();
    return tone;
}

bool setDefaultSource(PulseServer *server, const QString &name)
{
    return !server->pactl({ QStringLiteral("set-default-source"), name }).isNull();
}

// The names a recorder lists that `before` did not.
QStringList added(const QStringList &before, const QStringList &now)
{
    QStringList names;
    for (const QString &name : now) {
        if (!before.contains(name))
            names << name;
    }
    return names;
}

// Records `ms` of audio from the recorder's input into `path`; true when the take was
// recorded and finalised without an error.
bool recordFor(QAudioRecorder &recorder, const QString &path, qint64 ms)
{
    if (!recorder.setOutputLocation(QUrl::fromLocalFile(path)))
        return false;
    QSignalSpy errors(&recorder, QOverload<QMediaRecorder::Error>::of(&QMediaRecorder::error));
    recorder.record();
    if (!QTest::qWaitFor([&] { return recorder.duration() >= ms || errors.count() > 0; }, 10000))
        return false;
    recorder.stop();
    return errors.isEmpty() && recorder.status() == QMediaRecorder::UnloadedStatus;
}

// What sox makes of a recording's first channel (its estimate of a stereo file is off): the
// rough frequency in Hz, 0 for silence or no file.
int frequencyOf(const QString &path)
{
    QProcess sox;
    sox.start(QStringLiteral("sox"),
              { path, QStringLiteral("-n"), QStringLiteral("remix"), QStringLiteral("1"),
                QStringLiteral("stat") });
    if (!sox.waitForFinished(10000) || sox.exitCode() != 0)
        return 0;
    const QString report = QString::fromUtf8(sox.readAllStandardError());
    const QRegularExpressionMatch rms
        = QRegularExpression(QStringLiteral("RMS\\s+amplitude:\\s+([0-9.]+)")).match(report);
    const QRegularExpressionMatch frequency
        = QRegularExpression(QStringLiteral("Rough\\s+frequency:\\s+(\\d+)")).match(report);
    if (!rms.hasMatch() || rms.captured(1).toDouble() < 0.01 || !frequency.hasMatch())
        return 0;
    return frequency.captured(1).toInt();
}

// The frequency a recording holds, to the few percent sox's rough estimate keeps.
bool holdsFrequency(const QString &path, int expected)
{
    const int found = frequencyOf(path);
    if (qAbs(found - expected) <= expected / 20)
        return true;
    qWarning("%s: %d Hz, not %d Hz", qPrintable(path), found, expected);
    return false;
}

quint32 le32At(const QByteArray &file, int offset)
{
    return qFromLittleEndian<quint32>(file.constData() + offset);
}

} // namespace

void tst_LiveDevices::initTestCase()
{
    TestSupport::setVirtualDevices("[]");
    PulseTestSupport::startServers();
}

void tst_LiveDevices::cleanupTestCase()
{
    PulseTestSupport::stopServers();
}

void tst_LiveDevices::init()
{
    home = std::make_unique<TestSupport::ScopedHome>();
}

void tst_LiveDevices::inputsFollow_data()
{
    PulseTestSupport::addServerRows();
}

void tst_LiveDevices::inputsFollow()
{
    PULSE_SERVER_FOR_ROW(server);
    QAudioRecorder recorder;
    const QStringList before = recorder.audioInputs();
    QVERIFY(before.contains(QStringLiteral("Monitor of Null")));
    QSignalSpy changed(&recorder, &QAudioRecorder::availableAudioInputsChanged);

    const auto live = addTone(server, QStringLiteral("live"), fallbackFrequency);
    const auto tone = addTone(server, QStringLiteral("tone"), toneFrequency);
    QVERIFY(!live->input.isEmpty() && !tone->input.isEmpty());
    QTRY_COMPARE(added(before, recorder.audioInputs()), QStringList({ live->input, tone->input }));
    QVERIFY(changed.count() >= 1);
    QCOMPARE(recorder.audioInputDescription(tone->input), tone->input);

    recorder.setAudioInput(tone->input);
    const QString path = home->filePath(QStringLiteral("tone.wav"));
    QVERIFY(recordFor(recorder, path, 500));
    QVERIFY(holdsFrequency(path, toneFrequency));

    const int changes = changed.count();
    QVERIFY(tone->unload());
    QVERIFY(live->unload());
    QTRY_COMPARE(recorder.audioInputs(), before);
    QVERIFY(changed.count() > changes);
}

void tst_LiveDevices::defaultFollows_data()
{
    PulseTestSupport::addServerColumn();
    QTest::addColumn<bool>("chosen");
    PulseTestSupport::serverRow("pulseaudio", "pulseaudio, no choice") << false;
    PulseTestSupport::serverRow("pulseaudio", "pulseaudio, input chosen") << true;
    PulseTestSupport::serverRow("pipewire", "pipewire, no choice") << false;
    PulseTestSupport::serverRow("pipewire", "pipewire, input chosen") << true;
}

// Until the client chooses, the selection is the server's default wherever it moves; a
// choice stands.
void tst_LiveDevices::defaultFollows()
{
    PULSE_SERVER_FOR_ROW(server);
    QFETCH(bool, chosen);
    const QString live = QStringLiteral("Monitor of Live");
    const QString null = QStringLiteral("Monitor of Null");
    QVERIFY(setDefaultSource(server, QStringLiteral("null.monitor")));
    QTRY_COMPARE(QAudioDeviceInfo::defaultInputDevice().deviceName(), null);
    const auto sink = addTone(server, QStringLiteral("live"), toneFrequency);
    QVERIFY(!sink->input.isEmpty());
    const auto restore
        = qScopeGuard([&] { setDefaultSource(server, QStringLiteral("null.monitor")); });

    QAudioRecorder recorder;
    QTRY_VERIFY(recorder.audioInputs().contains(live));
    if (chosen)
        recorder.setAudioInput(null);
    QCOMPARE(recorder.audioInput(), null);
    QSignalSpy inputs(&recorder, &QAudioRecorder::availableAudioInputsChanged);
    QSignalSpy selected(&recorder, &QAudioRecorder::audioInputChanged);

    QVERIFY(setDefaultSource(server, QStringLiteral("live.monitor")));
    QTRY_COMPARE(recorder.defaultAudioInput(), live);
    QTRY_VERIFY(inputs.count() >= 1);
    if (chosen) {
        QCOMPARE(recorder.audioInput(), null);
        QCOMPARE(selected.count(), 0);
    } else {
        QCOMPARE(recorder.audioInput(), live);
        QCOMPARE(selected.count(), 1);
        QCOMPARE(selected.at(0).at(0).toString(), live);
    }
    QVERIFY(setDefaultSource(server, QStringLiteral("null.monitor")));
    QVERIFY(sink->unload());
    QTRY_VERIFY(!recorder.audioInputs().contains(live));
}

void tst_LiveDevices::activeInputRemoved_data()
{
    PulseTestSupport::addServerColumn();
    QTest::addColumn<bool>("duringTake");
    PulseTestSupport::serverRow("pulseaudio", "pulseaudio, between takes") << false;
    PulseTestSupport::serverRow("pulseaudio", "pulseaudio, during a take") << true;
    PulseTestSupport::serverRow("pipewire", "pipewire, between takes") << false;
    PulseTestSupport::serverRow("pipewire", "pipewire, during a take") << true;
}

// The chosen source goes: the selection falls back to the default, announced, and the next
// take records from it. A take from the source ends as a device failure, its file finalised.
void tst_LiveDevices::activeInputRemoved()
{
    PULSE_SERVER_FOR_ROW(server);
    QFETCH(bool, duringTake);
    const auto fallback = addTone(server, QStringLiteral("fallback"), fallbackFrequency);
    const auto tone = addTone(server, QStringLiteral("tone"), toneFrequency);
    QVERIFY(!fallback->input.isEmpty() && !tone->input.isEmpty());
    const auto restore
        = qScopeGuard([&] { setDefaultSource(server, QStringLiteral("null.monitor")); });
    QVERIFY(setDefaultSource(server, QStringLiteral("fallback.monitor")));
    QTRY_COMPARE(QAudioDeviceInfo::defaultInputDevice().deviceName(), fallback->input);

    QAudioRecorder recorder;
    recorder.setAudioInput(tone->input);
    QSignalSpy selected(&recorder, &QAudioRecorder::audioInputChanged);
    QSignalSpy errors(&recorder, QOverload<QMediaRecorder::Error>::of(&QMediaRecorder::error));

    const QString first = home->filePath(QStringLiteral("first.wav"));
    if (duringTake) {
        QVERIFY(recorder.setOutputLocation(QUrl::fromLocalFile(first)));
        recorder.record();
        QTRY_VERIFY(recorder.duration() >= 300);
    }
    QVERIFY(tone->unload());
    QTRY_COMPARE(recorder.audioInput(), fallback->input);
    QCOMPARE(selected.count(), 1);
    QCOMPARE(selected.at(0).at(0).toString(), fallback->input);
    QVERIFY(!recorder.audioInputs().contains(tone->input));
    if (duringTake) {
        QTRY_COMPARE(recorder.state(), QMediaRecorder::StoppedState);
        QCOMPARE(errors.count(), 1);
        QCOMPARE(recorder.error(), QMediaRecorder::ResourceError);
        const QByteArray file = TestSupport::readFile(first);
        QVERIFY(file.size() > 44);
        QCOMPARE(le32At(file, 4), quint32(file.size() - 8));
        QCOMPARE(le32At(file, 40), quint32(file.size() - 44));
        QVERIFY(holdsFrequency(first, toneFrequency));
    }

    const QString next = home->filePath(QStringLiteral("next.wav"));
    QVERIFY(recordFor(recorder, next, 500));
    QVERIFY(holdsFrequency(next, fallbackFrequency));
}

void tst_LiveDevices::typedNames_data()
{
    PulseTestSupport::addServerColumn();
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("frequency"); // of what the selected source records; 0: silence
    for (const char *kind : { "pulseaudio", "pipewire" }) {
        const QByteArray k(kind);
        PulseTestSupport::serverRow(kind, QByteArray(k + ", source name").constData())
            << QStringLiteral("tone.monitor") << toneFrequency;
        PulseTestSupport::serverRow(kind, QByteArray(k + ", default source").constData())
            << QStringLiteral("@DEFAULT_SOURCE@") << fallbackFrequency;
        PulseTestSupport::serverRow(kind, QByteArray(k + ", default monitor").constData())
            << QStringLiteral("@DEFAULT_MONITOR@") << 0;
    }
}

// A name in the server's own words selects the device Qt shows for it, under Qt's name.
void tst_LiveDevices::typedNames()
{
    PULSE_SERVER_FOR_ROW(server);
    QFETCH(QString, typed);
    QFETCH(int, frequency);
    const auto fallback = addTone(server, QStringLiteral("fallback"), fallbackFrequency);
    const auto tone = addTone(server, QStringLiteral("tone"), toneFrequency);
    QVERIFY(!fallback->input.isEmpty() && !tone->input.isEmpty());
    const auto restore
        = qScopeGuard([&] { setDefaultSource(server, QStringLiteral("null.monitor")); });
    QVERIFY(setDefaultSource(server, QStringLiteral("fallback.monitor")));
    QVERIFY(
        !server->pactl({ QStringLiteral("set-default-sink"), QStringLiteral("null") }).isNull());
    QTRY_COMPARE(QAudioDeviceInfo::defaultInputDevice().deviceName(), fallback->input);

    QAudioRecorder recorder;
    recorder.setAudioInput(typed);
    const QString expected = frequency == toneFrequency ? tone->input
        : frequency == fallbackFrequency                ? fallback->input
                                                        : QStringLiteral("Monitor of Null");
    QCOMPARE(recorder.audioInput(), expected);
    const QString path = home->filePath(QStringLiteral("typed.wav"));
    QVERIFY(recordFor(recorder, path, 500));
    if (frequency)
        QVERIFY(holdsFrequency(path, frequency));
    else
        QCOMPARE(frequencyOf(path), 0);
}

// With no source at all there is nothing to record from; the first source that appears makes
// the recorder available, and the encoder's rates follow. PulseAudio only: PipeWire keeps
// sources of its own.
void tst_LiveDevices::availabilityFollows()
{
    QString why;
    PulseServer *server = PulseTestSupport::server("pulseaudio", &why);
    if (!server)
        QSKIP(qPrintable(why));
    const QByteArray modules = server->pactl(
        { QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules") });
    QList<int> sources;
    for (const QByteArray &line : modules.split('\n')) {
        if (line.contains("module-null-sink") || line.contains("module-sine-source"))
            sources << line.split('\t').value(0).toInt();
    }
    QVERIFY(!sources.isEmpty());
    for (int module : qAsConst(sources))
        QVERIFY(server->unloadModule(module));
    QTRY_VERIFY(QAudioDeviceInfo::availableDevices(QAudio::AudioInput).isEmpty());

    QAudioRecorder recorder;
    QCOMPARE(recorder.availability(), QMultimedia::ResourceError);
    QVERIFY(!recorder.isAvailable());
    QVERIFY(recorder.supportedAudioSampleRates().isEmpty());
    QSignalSpy status(
        &recorder,
        QOverload<QMultimedia::AvailabilityStatus>::of(&QMediaRecorder::availabilityChanged));
    QSignalSpy available(&recorder, QOverload<bool>::of(&QMediaRecorder::availabilityChanged));

    // The server as it was: its null sink and its sine source.
    QVERIFY(server->loadNullSink(QStringLiteral("null"), QStringLiteral("s16le"), 48000, 2,
                                 QStringLiteral("Null"))
            >= 0);
    QVERIFY(!server
                 ->pactl({ QStringLiteral("load-module"), QStringLiteral("module-sine-source"),
                           QStringLiteral("source_name=sine"), QStringLiteral("rate=48000"),
                           QStringLiteral("frequency=440") })
                 .isNull());
    QTRY_COMPARE(status.count(), 1);
    QCOMPARE(status.at(0).at(0).value<QMultimedia::AvailabilityStatus>(), QMultimedia::Available);
    QCOMPARE(available.count(), 1);
    QCOMPARE(available.at(0).at(0).toBool(), true);
    QVERIFY(recorder.isAvailable());
    QVERIFY(recorder.supportedAudioSampleRates().contains(48000));
    QTRY_COMPARE(recorder.audioInputs().size(), 2);
    QCOMPARE(status.count(), 1);
}

QTEST_GUILESS_MAIN(tst_LiveDevices)

#include "tst_livedevices.moc"
