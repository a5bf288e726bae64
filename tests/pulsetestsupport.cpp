// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "pulsetestsupport.h"

#include <QtEndian>
#include <QtTest>

#include <memory>

namespace PulseTestSupport {

namespace {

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
    s.started = true;
    s.pulse = std::make_unique<PulseServer>(PulseServer::Kind::PulseAudio);
    if (!s.pulse->start(&s.pulseWhy)) {
        s.pulseWhy.prepend(QLatin1String("PulseAudio: "));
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

QTestData &serverRow(const char *kind, const char *name)
{
    return QTest::newRow(name) << QByteArray(kind);
}

QAudioDeviceInfo inputNamed(const QString &name)
{
    const QList<QAudioDeviceInfo> devices = QAudioDeviceInfo::availableDevices(QAudio::AudioInput);
    for (const QAudioDeviceInfo &device : devices) {
        if (device.deviceName() == name)
            return device;
    }
    return QAudioDeviceInfo();
}

QByteArray frameCounter(int frames)
{
    QByteArray data(frames * 4, Qt::Uninitialized);
    for (int i = 0; i < frames; ++i) {
        qToLittleEndian<qint16>(qint16(i & 0xffff), data.data() + 4 * i);
        qToLittleEndian<qint16>(qint16((i >> 16) + 1), data.data() + 4 * i + 2);
    }
    return data;
}

} // namespace PulseTestSupport
