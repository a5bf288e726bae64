// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "capturedeviceinfo.h"

// Answers the framework's questions about a device from one cached Formats value. Each format
// getter goes through lists(), which calls the backend's formats() on first use; the name and the
// codec need no such call.
CaptureDeviceInfo::CaptureDeviceInfo(const QString &name)
    : m_name(name)
{
}

const CaptureDeviceInfo::Formats &CaptureDeviceInfo::lists() const
{
    // Concurrent first callers wait here until m_formats is filled. It is not written again, so
    // the returned reference can be read without a lock.
    std::call_once(m_made, [this] { m_formats = formats(); });
    return m_formats;
}

QAudioFormat CaptureDeviceInfo::preferredFormat() const
{
    return lists().preferred;
}

QString CaptureDeviceInfo::deviceName() const
{
    return m_name;
}

QStringList CaptureDeviceInfo::supportedCodecs()
{
    return { QStringLiteral("audio/pcm") };
}

QList<int> CaptureDeviceInfo::supportedSampleRates()
{
    return lists().sampleRates;
}

QList<int> CaptureDeviceInfo::supportedChannelCounts()
{
    return lists().channelCounts;
}

QList<int> CaptureDeviceInfo::supportedSampleSizes()
{
    return lists().sampleSizes;
}

QList<QAudioFormat::Endian> CaptureDeviceInfo::supportedByteOrders()
{
    return lists().byteOrders;
}

QList<QAudioFormat::SampleType> CaptureDeviceInfo::supportedSampleTypes()
{
    return lists().sampleTypes;
}
