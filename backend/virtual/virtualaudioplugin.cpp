// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "virtualaudioplugin.h"

#include "sampleformatname.h"
#include "virtualaudiolog.h"
#include "virtualdevicedescription.h"

#include <QAudioDeviceInfo>

Q_LOGGING_CATEGORY(lcVirtualAudio, "qtaudiocapture.virtual")

VirtualAudioPlugin::VirtualAudioPlugin(QObject *parent)
    : VirtualPluginBase(parent)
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

} // namespace

// Those QTAUDIOCAPTURE_VIRTUAL_DEVICES describes, or the test signal where it describes none
// and no real input is there.
QList<VirtualDeviceDescription> VirtualAudioPlugin::devices() const
{
    if (listingOthers || (!VirtualDeviceDescription::described() && otherInputsListed()))
        return {};
    return VirtualDeviceDescription::fromEnvironment();
}

QByteArray VirtualAudioPlugin::defaultDevice(QAudio::Mode mode) const
{
    if (mode != QAudio::AudioInput)
        return QByteArray();
    const QList<VirtualDeviceDescription> listed = devices();
    for (const VirtualDeviceDescription &device : listed) {
        if (device.isDefault)
            return device.handle();
    }
    return QByteArray();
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
