// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "pulsedeviceinfo.h"

#include <pulse/sample.h>

#include <algorithm>

// Answers format questions about one source from the copy taken at construction, without asking
// the server. The support check applies the backend-wide rule, whatever the source is, while the
// lists are fixed except for the source's own rate and preferred format.
PulseDeviceInfo::PulseDeviceInfo(const PulseSource &source)
    : CaptureDeviceInfo(source.description)
    , m_source(source)
{
}

bool PulseDeviceInfo::isFormatSupported(const QAudioFormat &format) const
{
    return PulseSource::isSupported(format);
}

CaptureDeviceInfo::Formats PulseDeviceInfo::formats() const
{
    Formats formats;
    formats.preferred = m_source.format;
    formats.sampleRates = { 8000,  11025, 16000, 22050,  32000,  44100, 48000,
                            64000, 88200, 96000, 176400, 192000, 384000 };
    const int own = m_source.format.sampleRate();
    // An unset or out-of-range rate stays out, as isSupported would refuse it. A 12000 Hz source
    // is appended last, and the sort moves it between 11025 and 16000.
    if (own >= 8000 && own <= int(PA_RATE_MAX) && !formats.sampleRates.contains(own)) {
        formats.sampleRates.append(own);
        std::sort(formats.sampleRates.begin(), formats.sampleRates.end());
    }
    for (int count = 1; count <= int(PA_CHANNELS_MAX); ++count)
        formats.channelCounts.append(count);
    formats.sampleSizes = { 8, 16, 24, 32 };
    formats.byteOrders = { QAudioFormat::LittleEndian, QAudioFormat::BigEndian };
    formats.sampleTypes
        = { QAudioFormat::SignedInt, QAudioFormat::UnSignedInt, QAudioFormat::Float };
    return formats;
}
