// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "pulsedeviceinfo.h"

#include <pulse/sample.h>

#include <algorithm>

PulseDeviceInfo::PulseDeviceInfo(const PulseSource &source)
    : m_source(source)
{
}

QAudioFormat PulseDeviceInfo::preferredFormat() const
{
    return m_source.format;
}

bool PulseDeviceInfo::isFormatSupported(const QAudioFormat &format) const
{
    return PulseSource::isSupported(format);
}

QString PulseDeviceInfo::deviceName() const
{
    return m_source.description;
}

QStringList PulseDeviceInfo::supportedCodecs()
{
    return { QStringLiteral("audio/pcm") };
}

QList<int> PulseDeviceInfo::supportedSampleRates()
{
    QList<int> rates { 8000,  11025, 16000, 22050,  32000,  44100, 48000,
                       64000, 88200, 96000, 176400, 192000, 384000 };
    const int own = m_source.format.sampleRate();
    if (own >= 8000 && own <= int(PA_RATE_MAX) && !rates.contains(own)) {
        rates.append(own);
        std::sort(rates.begin(), rates.end());
    }
    return rates;
}

QList<int> PulseDeviceInfo::supportedChannelCounts()
{
    QList<int> counts;
    for (int count = 1; count <= int(PA_CHANNELS_MAX); ++count)
        counts.append(count);
    return counts;
}

QList<int> PulseDeviceInfo::supportedSampleSizes()
{
    return { 8, 16, 24, 32 };
}

QList<QAudioFormat::Endian> PulseDeviceInfo::supportedByteOrders()
{
    return { QAudioFormat::LittleEndian, QAudioFormat::BigEndian };
}

QList<QAudioFormat::SampleType> PulseDeviceInfo::supportedSampleTypes()
{
    return { QAudioFormat::SignedInt, QAudioFormat::UnSignedInt, QAudioFormat::Float };
}
