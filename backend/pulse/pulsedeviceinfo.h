// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef PULSEDEVICEINFO_H
#define PULSEDEVICEINFO_H

#include "capturedeviceinfo.h"
#include "pulsesource.h"

// What QAudioDeviceInfo asks of one server source: its unique name, the formats the server
// can record it in (it converts between sample formats, rates and channel counts itself) and
// the source's own format as the preferred one. The framework builds nearestFormat from the
// lists and isFormatSupported, so every combination of the lists is supported.
//
// Created by the plugin for the framework, which owns it; a snapshot of the source as listed.
// Immutable, so any thread may ask (CaptureDeviceInfo).
class PulseDeviceInfo : public CaptureDeviceInfo
{
    Q_OBJECT

public:
    explicit PulseDeviceInfo(const PulseSource &source);

    bool isFormatSupported(const QAudioFormat &format) const override;

protected:
    Formats formats() const override;

private:
    const PulseSource m_source;
};

#endif // PULSEDEVICEINFO_H
