// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "audioavailabilitycontrol.h"

#include "capturedevicewatch.h"

#include <QAudioDeviceInfo>

// Keeps a cached answer to whether there is an audio input, taken at construction and again on
// each devicesChanged() of the watch. availability() returns the cached value without listing
// devices, and a change is announced only when the answer differs from the one held.
AudioAvailabilityControl::AudioAvailabilityControl(QObject *parent)
    : QMediaAvailabilityControl(parent)
    , status(current())
{
    connect(new CaptureDeviceWatch(this), &CaptureDeviceWatch::devicesChanged, this,
            &AudioAvailabilityControl::devicesChanged);
}

AudioAvailabilityControl::~AudioAvailabilityControl() = default;

QMultimedia::AvailabilityStatus AudioAvailabilityControl::availability() const
{
    return status;
}

QMultimedia::AvailabilityStatus AudioAvailabilityControl::current()
{
    return QAudioDeviceInfo::availableDevices(QAudio::AudioInput).isEmpty()
        ? QMultimedia::ResourceError
        : QMultimedia::Available;
}

void AudioAvailabilityControl::devicesChanged()
{
    const QMultimedia::AvailabilityStatus now = current();
    if (now == status)
        return;
    // Stored before the signal goes out, so a handler that calls availability() reads the new
    // value.
    status = now;
    emit availabilityChanged(status);
}
