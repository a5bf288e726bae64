// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "virtualaudiodeviceinfo.h"

VirtualAudioDeviceInfo::VirtualAudioDeviceInfo(const VirtualDeviceDescription &device)
    : m_device(device)
{
}

QAudioFormat VirtualAudioDeviceInfo::preferredFormat() const
{
    return m_device.preferred;
}

bool VirtualAudioDeviceInfo::isFormatSupported(const QAudioFormat &format) const
{
    return m_device.supports(format);
}

QString VirtualAudioDeviceInfo::deviceName() const
{
    return m_device.name;
}

QStringList VirtualAudioDeviceInfo::supportedCodecs()
{
    return { QStringLiteral("audio/pcm") };
}

QList<int> VirtualAudioDeviceInfo::supportedSampleRates()
{
    return m_device.sampleRates;
}

QList<int> VirtualAudioDeviceInfo::supportedChannelCounts()
{
    return m_device.channelCounts;
}

QList<int> VirtualAudioDeviceInfo::supportedSampleSizes()
{
    return m_device.sampleSizes;
}

QList<QAudioFormat::Endian> VirtualAudioDeviceInfo::supportedByteOrders()
{
    return m_device.byteOrders;
}

QList<QAudioFormat::SampleType> VirtualAudioDeviceInfo::supportedSampleTypes()
{
    return m_device.sampleTypes;
}
