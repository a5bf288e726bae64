// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "virtualaudiodeviceinfo.h"

// Answers the framework's format questions from a private copy of the description: formats() hands
// its lists over in the order Formats takes them, and isFormatSupported() defers to supports(), so
// both agree.
VirtualAudioDeviceInfo::VirtualAudioDeviceInfo(const VirtualDeviceDescription &device)
    : CaptureDeviceInfo(device.name)
    , m_device(device)
{
}

bool VirtualAudioDeviceInfo::isFormatSupported(const QAudioFormat &format) const
{
    return m_device.supports(format);
}

CaptureDeviceInfo::Formats VirtualAudioDeviceInfo::formats() const
{
    return { m_device.preferred,   m_device.sampleRates, m_device.channelCounts,
             m_device.sampleSizes, m_device.byteOrders,  m_device.sampleTypes };
}
