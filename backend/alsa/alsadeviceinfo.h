// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef ALSADEVICEINFO_H
#define ALSADEVICEINFO_H

#include "alsadevice.h"

#include "capturedeviceinfo.h"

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
// once (CaptureDeviceInfo), and nothing changes after it.
class AlsaDeviceInfo : public CaptureDeviceInfo
{
    Q_OBJECT

public:
    explicit AlsaDeviceInfo(const AlsaDevice &device);

    // Whether the PCM, opened now, can capture `format` (interleaved, exact rate).
    static bool canCapture(const QByteArray &pcm, const QAudioFormat &format);

    bool isFormatSupported(const QAudioFormat &format) const override;

protected:
    Formats formats() const override;

private:
    const AlsaDevice m_device;
};

#endif // ALSADEVICEINFO_H
