// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "alsaplugin.h"

#include "alsadevicenotifier.h"
#include "alsalog.h"
#include "backendenvironment.h"
#include "sampleformatname.h"

Q_LOGGING_CATEGORY(lcAlsa, "qtaudiocapture.alsa", QtWarningMsg)

AlsaPlugin::AlsaPlugin(QObject *parent)
    : AlsaPluginBase(parent)
{
}

QList<AlsaDevice> AlsaPlugin::devices() const
{
    return opens() ? AlsaDevice::list() : QList<AlsaDevice>();
}

bool AlsaPlugin::opens() const
{
    return !BackendEnvironment::virtualDevicesOnly();
}

QByteArray AlsaPlugin::defaultDevice(QAudio::Mode mode) const
{
    if (mode != QAudio::AudioInput || !opens())
        return QByteArray();
    // Where a sound server serves the machine, its default source is the default input: the
    // framework takes the default of the first backend that names one, and this one comes
    // before the PulseAudio backend, so it names none then.
    if (AlsaDevice::soundServerServes())
        return QByteArray();
    // list() puts `default` first where it is there.
    const QList<AlsaDevice> devices = AlsaDevice::list();
    return devices.isEmpty() ? QByteArray() : devices.first().handle();
}

QObject *AlsaPlugin::newNotifier()
{
    return new AlsaDeviceNotifier;
}

QByteArray AlsaPlugin::resolveDeviceName(QAudio::Mode mode, const QString &name) const
{
    if (mode != QAudio::AudioInput || !opens())
        return QByteArray();
    const QByteArray pcm = name.toUtf8();
    const QList<AlsaDevice> devices = AlsaDevice::list();
    for (const AlsaDevice &device : devices) {
        if (device.pcm == pcm && device.description != name)
            return device.handle();
    }
    return QByteArray();
}

QVariantMap AlsaPlugin::deviceProperties(QAudio::Mode mode, const QByteArray &device) const
{
    AlsaDevice pcm;
    if (mode != QAudio::AudioInput || !opens() || !AlsaDevice::fromHandle(device, &pcm))
        return QVariantMap();
    const QAudioFormat format = AlsaDeviceInfo(pcm).preferredFormat();
    QVariantMap properties { { QStringLiteral("name"), QString::fromUtf8(pcm.pcm) },
                             { QStringLiteral("kind"), QStringLiteral("alsa") } };
    if (format.isValid()) {
        properties.insert(QStringLiteral("sampleRate"), format.sampleRate());
        properties.insert(QStringLiteral("channelCount"), format.channelCount());
        properties.insert(QStringLiteral("sampleFormat"), sampleFormatName(format));
    }
    return properties;
}
