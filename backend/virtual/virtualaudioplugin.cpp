// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "virtualaudioplugin.h"

#include "virtualaudiodeviceinfo.h"
#include "virtualaudioinput.h"
#include "virtualaudiolog.h"
#include "virtualdevicedescription.h"

Q_LOGGING_CATEGORY(lcVirtualAudio, "virtualaudio")

VirtualAudioPlugin::VirtualAudioPlugin(QObject *parent)
    : QAudioSystemPlugin(parent)
{
}

QList<QByteArray> VirtualAudioPlugin::availableDevices(QAudio::Mode mode) const
{
    QList<QByteArray> handles;
    if (mode != QAudio::AudioInput)
        return handles;
    const QList<VirtualDeviceDescription> devices = VirtualDeviceDescription::fromEnvironment();
    for (const VirtualDeviceDescription &device : devices)
        handles.append(device.handle());
    return handles;
}

QByteArray VirtualAudioPlugin::defaultDevice(QAudio::Mode mode) const
{
    if (mode != QAudio::AudioInput)
        return QByteArray();
    const QList<VirtualDeviceDescription> devices = VirtualDeviceDescription::fromEnvironment();
    for (const VirtualDeviceDescription &device : devices) {
        if (device.isDefault)
            return device.handle();
    }
    return QByteArray();
}

QAbstractAudioInput *VirtualAudioPlugin::createInput(const QByteArray &device)
{
    VirtualDeviceDescription description;
    if (!VirtualDeviceDescription::fromHandle(device, &description))
        return nullptr;
    return new VirtualAudioInput(description);
}

QAbstractAudioOutput *VirtualAudioPlugin::createOutput(const QByteArray &)
{
    return nullptr;
}

QAbstractAudioDeviceInfo *VirtualAudioPlugin::createDeviceInfo(const QByteArray &device,
                                                               QAudio::Mode mode)
{
    VirtualDeviceDescription description;
    if (mode != QAudio::AudioInput || !VirtualDeviceDescription::fromHandle(device, &description))
        return nullptr;
    return new VirtualAudioDeviceInfo(description);
}
