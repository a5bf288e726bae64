// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef ALSADEVICEINFO_H
#define ALSADEVICEINFO_H

#include "alsadevice.h"

#include <QtMultimedia/qaudiosystem.h>

#include <mutex>

// What QAudioDeviceInfo asks of one capture PCM: its unique name, the formats its hardware
// parameters allow and its natural format as the preferred one: the device's own rate and
// channels, in 16-bit integers, or 24/32-bit ones where the device's own samples are that
// wide; float only for a device that takes nothing else. The lists come from one look
// at the PCM's parameter space (snd_pcm_hw_params_test_*) when the first of them is asked
// for, not when the info is made: the framework makes an info for every device of every
// listing, and opening a PCM costs (the pulse PCM connects to its server);
// isFormatSupported opens the PCM again and asks for the whole combination, so it agrees with
// what a stream can open. A PCM that cannot be opened (busy, gone) has empty lists and
// supports nothing.
//
// Created by the plugin for the framework, which owns it. Any thread may ask: the look is made
// once, under std::call_once, and nothing changes after it.
class AlsaDeviceInfo : public QAbstractAudioDeviceInfo
{
    Q_OBJECT

public:
    explicit AlsaDeviceInfo(const AlsaDevice &device);

    // Whether the PCM, opened now, can capture `format` (interleaved, exact rate).
    static bool canCapture(const QByteArray &pcm, const QAudioFormat &format);

    QAudioFormat preferredFormat() const override;
    bool isFormatSupported(const QAudioFormat &format) const override;
    QString deviceName() const override;
    QStringList supportedCodecs() override;
    QList<int> supportedSampleRates() override;
    QList<int> supportedChannelCounts() override;
    QList<int> supportedSampleSizes() override;
    QList<QAudioFormat::Endian> supportedByteOrders() override;
    QList<QAudioFormat::SampleType> supportedSampleTypes() override;

private:
    void probe() const;

    const AlsaDevice m_device;
    mutable std::once_flag m_probed;
    mutable QAudioFormat m_preferred;
    mutable QList<int> m_rates;
    mutable QList<int> m_channels;
    mutable QList<int> m_sizes;
    mutable QList<QAudioFormat::Endian> m_orders;
    mutable QList<QAudioFormat::SampleType> m_types;
};

#endif // ALSADEVICEINFO_H
