// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef PULSEDEVICEINFO_H
#define PULSEDEVICEINFO_H

#include "pulsesource.h"

#include <QtMultimedia/qaudiosystem.h>

// What QAudioDeviceInfo asks of one server source: its unique name, the formats the server
// can record it in (it converts between sample formats, rates and channel counts itself) and
// the source's own format as the preferred one. The framework builds nearestFormat from the
// lists and isFormatSupported, so every combination of the lists is supported.
//
// Created by the plugin for the framework, which owns it; a snapshot of the source as listed.
// Immutable, so any thread may ask.
class PulseDeviceInfo : public QAbstractAudioDeviceInfo
{
    Q_OBJECT

public:
    explicit PulseDeviceInfo(const PulseSource &source);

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
    const PulseSource m_source;
};

#endif // PULSEDEVICEINFO_H
