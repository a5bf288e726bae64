// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef VIRTUALAUDIODEVICEINFO_H
#define VIRTUALAUDIODEVICEINFO_H

#include "capturedeviceinfo.h"
#include "virtualdevicedescription.h"

// One virtual input device as QAudioDeviceInfo sees it: the lists and preferred format of its
// description, and a strict isFormatSupported against them.
//
// Created by the plugin for the framework, which owns it; a snapshot of the description it
// was made from. Immutable, so any thread may ask.
class VirtualAudioDeviceInfo : public CaptureDeviceInfo
{
    Q_OBJECT

public:
    explicit VirtualAudioDeviceInfo(const VirtualDeviceDescription &device);

    bool isFormatSupported(const QAudioFormat &format) const override;

protected:
    Formats formats() const override;

private:
    const VirtualDeviceDescription m_device;
};

#endif // VIRTUALAUDIODEVICEINFO_H
