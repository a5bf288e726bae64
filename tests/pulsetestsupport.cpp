// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "pulsetestsupport.h"

#include <QPluginLoader>
#include <QtEndian>
#include <QtTest>

#include <memory>

namespace PulseTestSupport {

namespace {

// Runs the two sound servers that a test process shares, and makes and checks the counter signal
// recorded through them. One static record, reached through servers(), holds both servers and the
// reasons for those that failed. startServers() fills it, server() picks from it for a data row,
// and stopServers() empties it. Starting comes first: before that, server() returns null with an
// empty reason. frameCounter() and describeCounter() share one frame layout and must change
// together.
struct Servers
{
    bool started = false;
    std::unique_ptr<PulseServer> pulse;
    std::unique_ptr<PulseServer> pipewire;
    QString pulseWhy;
    QString pipewireWhy;
};

Servers &servers()
{
    static Servers instance;
    return instance;
}

} // namespace

void startServers()
{
    Servers &s = servers();
    if (s.started)
        return;
    // Set before the attempts, so a server that failed is not tried again until stopServers()
    // clears this.
    s.started = true;
    s.pulse = std::make_unique<PulseServer>(PulseServer::Kind::PulseAudio);
    if (!s.pulse->start(&s.pulseWhy)) {
        s.pulseWhy.prepend(QLatin1String("PulseAudio: "));
        // server() takes a null pointer to mean that this server cannot be used.
        s.pulse.reset();
    }
    s.pipewire = std::make_unique<PulseServer>(PulseServer::Kind::PipeWire);
    if (!s.pipewire->start(&s.pipewireWhy)) {
        s.pipewireWhy.prepend(QLatin1String("PipeWire: "));
        s.pipewire.reset();
    }
}

void stopServers()
{
    Servers &s = servers();
    s.pulse.reset();
    s.pipewire.reset();
    s.started = false;
    // server() may have left PULSE_SERVER naming a server that is now gone.
    qputenv("PULSE_SERVER", "unix:/nonexistent/pulse/native");
}

PulseServer *server(const QByteArray &row, QString *why)
{
    Servers &s = servers();
    PulseServer *chosen = row == "pipewire" ? s.pipewire.get() : s.pulse.get();
    if (!chosen) {
        *why = row == "pipewire" ? s.pipewireWhy : s.pulseWhy;
        return nullptr;
    }
    chosen->use();
    return chosen;
}

void addServerRows()
{
    addServerColumn();
    serverRow("pulseaudio", "pulseaudio");
    serverRow("pipewire", "pipewire");
}

void addServerColumn()
{
    QTest::addColumn<QByteArray>("serverKind");
}

// `kind` picks the server and `name` only labels the row, so several rows can share a server. The
// caller streams its further columns into the result.
QTestData &serverRow(const char *kind, const char *name)
{
    return QTest::newRow(name) << QByteArray(kind);
}

QAudioDeviceInfo inputNamed(const QString &name)
{
    // A server lists a node it has just made a little later under load (PipeWire most), so a
    // device that is not there yet is given a few seconds to appear.
    QAudioDeviceInfo found;
    const bool listed = QTest::qWaitFor(
        [&] {
            const QList<QAudioDeviceInfo> devices
                = QAudioDeviceInfo::availableDevices(QAudio::AudioInput);
            for (const QAudioDeviceInfo &device : devices) {
                if (device.deviceName() == name) {
                    found = device;
                    return true;
                }
            }
            return false;
        },
        5000);
    return listed ? found : QAudioDeviceInfo();
}

CaptureBackendExtension *extension()
{
    QPluginLoader loader(qEnvironmentVariable("QT_PLUGIN_PATH")
                         + QStringLiteral("/audio/libaudiocapturepulse.so"));
    return qobject_cast<CaptureBackendExtension *>(loader.instance());
}

QByteArray frameCounter(int frames)
{
    QByteArray data(frames * 4, Qt::Uninitialized);
    for (int i = 0; i < frames; ++i) {
        qToLittleEndian<qint16>(qint16(i & 0xffff), data.data() + 4 * i);
        // The 1 added keeps frame 0 apart from silence: it is (0, 1), frame 40000 is (-25536, 1)
        // and frame 65536 is (0, 2).
        qToLittleEndian<qint16>(qint16((i >> 16) + 1), data.data() + 4 * i + 2);
    }
    return data;
}

QString describeCounter(const QByteArray &recorded)
{
    QStringList runs;
    qint64 runStart = -1, runFrame = -1, expected = -1;
    const int frames = recorded.size() / 4;
    // Reports the run that ended just before `at`. With 10 silent frames and then counter frames 0
    // to 99, at is 110 and expected is 100, so the run starts at 110 - 100 = 10.
    auto close = [&](int at) {
        if (runStart >= 0)
            runs << QStringLiteral("counter %1..%2 at frame %3")
                        .arg(runFrame)
                        .arg(expected - 1)
                        .arg(at - (expected - runFrame));
        runStart = -1;
    };
    for (int i = 0; i < frames; ++i) {
        const int low = quint16(qFromLittleEndian<qint16>(recorded.constData() + 4 * i));
        const int high = qFromLittleEndian<qint16>(recorded.constData() + 4 * i + 2) - 1;
        const bool silence = low == 0 && high == -1;
        const qint64 value = silence ? -1 : (qint64(high) << 16) + low;
        // Silence has the value -1, which is also the initial `expected`, so it must be ruled out
        // separately.
        if (!silence && value == expected) {
            ++expected;
            continue;
        }
        close(i);
        if (!silence) {
            runStart = i;
            runFrame = value;
            expected = value + 1;
        }
    }
    // A run that lasts to the end of the recording has no break to close it.
    close(frames);
    if (runs.size() > 8)
        runs = runs.mid(0, 8) << QStringLiteral("...");
    return QStringLiteral("%1 frames recorded; %2")
        .arg(frames)
        .arg(runs.isEmpty() ? QStringLiteral("no counter frames") : runs.join(QLatin1String("; ")));
}

} // namespace PulseTestSupport
