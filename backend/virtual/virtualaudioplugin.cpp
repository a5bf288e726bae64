// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "virtualaudioplugin.h"

#include "sampleformatname.h"
#include "virtualaudiodeviceinfo.h"
#include "virtualaudioinput.h"
#include "virtualaudiolog.h"
#include "virtualdevicedescription.h"

#include <QAudioDeviceInfo>

Q_LOGGING_CATEGORY(lcVirtualAudio, "virtualaudio")

VirtualAudioPlugin::VirtualAudioPlugin(QObject *parent)
    : QAudioSystemPlugin(parent)
{
}

namespace {

// Set while this thread lists the other backends' inputs, which lists ours too.
thread_local bool listingOthers = false;

// Whether another audio plugin offers an input: the framework lists every plugin's devices,
// ours answering nothing meanwhile.
bool otherInputsListed()
{
    listingOthers = true;
    const bool listed = !QAudioDeviceInfo::availableDevices(QAudio::AudioInput).isEmpty();
    listingOthers = false;
    return listed;
}

// The devices to list now: those VIRTUAL_AUDIO_DEVICES describes, or the test signal where it
// describes none and no real input is there.
QList<VirtualDeviceDescription> listedDevices(QAudio::Mode mode)
{
    if (mode != QAudio::AudioInput || listingOthers)
        return {};
    if (!VirtualDeviceDescription::described() && otherInputsListed())
        return {};
    return VirtualDeviceDescription::fromEnvironment();
}

} // namespace

QList<QByteArray> VirtualAudioPlugin::availableDevices(QAudio::Mode mode) const
{
    QList<QByteArray> handles;
    const QList<VirtualDeviceDescription> devices = listedDevices(mode);
    for (const VirtualDeviceDescription &device : devices)
        handles.append(device.handle());
    return handles;
}

QByteArray VirtualAudioPlugin::defaultDevice(QAudio::Mode mode) const
{
    const QList<VirtualDeviceDescription> devices = listedDevices(mode);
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

QObject *VirtualAudioPlugin::deviceNotifier()
{
    return nullptr;
}

QByteArray VirtualAudioPlugin::resolveDeviceName(QAudio::Mode, const QString &) const
{
    return QByteArray();
}

QVariantMap VirtualAudioPlugin::deviceProperties(QAudio::Mode mode, const QByteArray &device) const
{
    VirtualDeviceDescription description;
    if (mode != QAudio::AudioInput || !VirtualDeviceDescription::fromHandle(device, &description))
        return QVariantMap();
    const QAudioFormat &format = description.preferred;
    return { { QStringLiteral("name"), description.name },
             { QStringLiteral("kind"), QStringLiteral("test") },
             { QStringLiteral("sampleRate"), format.sampleRate() },
             { QStringLiteral("channelCount"), format.channelCount() },
             { QStringLiteral("sampleFormat"), sampleFormatName(format) } };
}
