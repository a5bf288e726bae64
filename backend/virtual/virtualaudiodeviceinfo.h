// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef VIRTUALAUDIODEVICEINFO_H
#define VIRTUALAUDIODEVICEINFO_H

#include "virtualdevicedescription.h"

#include <QtMultimedia/qaudiosystem.h>

// What QAudioDeviceInfo asks of one virtual input device: its name, its format lists and
// preferred format, and a strict isFormatSupported. The framework computes nearestFormat
// itself from these lists and from isFormatSupported, so both must tell the same story.
//
// Created by the plugin for the framework, which owns it; a snapshot of the description it
// was made from. Immutable, so any thread may ask.
class VirtualAudioDeviceInfo : public QAbstractAudioDeviceInfo
{
    Q_OBJECT

public:
    explicit VirtualAudioDeviceInfo(const VirtualDeviceDescription &device);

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
    const VirtualDeviceDescription m_device;
};

#endif // VIRTUALAUDIODEVICEINFO_H
