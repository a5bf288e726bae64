// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef CAPTUREDEVICEINFO_H
#define CAPTUREDEVICEINFO_H

#include <QAudioFormat>
#include <QList>
#include <QString>
#include <QtMultimedia/qaudiosystem.h>

#include <mutex>

// What QAudioDeviceInfo asks of one input device of ours, for every backend alike: its name,
// PCM as its one codec, the format lists and the preferred format. A backend says what the
// lists are (formats(), asked once, when the first of them is wanted: probing a device may
// cost, and the framework makes an info for every device of every listing) and whether a whole
// format records (isFormatSupported(), which must agree with the lists: the framework builds
// nearestFormat from both).
//
// Created by a backend's plugin for the framework, which owns it. Any thread may ask: the lists
// are made once, under std::call_once, and never change after.
class CaptureDeviceInfo : public QAbstractAudioDeviceInfo
{
    Q_OBJECT

public:
    QAudioFormat preferredFormat() const final;
    QString deviceName() const final;
    QStringList supportedCodecs() final;
    QList<int> supportedSampleRates() final;
    QList<int> supportedChannelCounts() final;
    QList<int> supportedSampleSizes() final;
    QList<QAudioFormat::Endian> supportedByteOrders() final;
    QList<QAudioFormat::SampleType> supportedSampleTypes() final;

protected:
    // A device's lists; all empty (and the preferred format invalid) for one that records
    // nothing, such as a device that cannot be opened.
    struct Formats
    {
        QAudioFormat preferred;
        QList<int> sampleRates;
        QList<int> channelCounts;
        QList<int> sampleSizes;
        QList<QAudioFormat::Endian> byteOrders;
        QList<QAudioFormat::SampleType> sampleTypes;
    };

    explicit CaptureDeviceInfo(const QString &name);
    virtual Formats formats() const = 0;

private:
    const Formats &lists() const;

    const QString m_name;
    mutable std::once_flag m_made;
    mutable Formats m_formats;
};

#endif // CAPTUREDEVICEINFO_H
