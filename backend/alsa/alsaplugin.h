// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef ALSAPLUGIN_H
#define ALSAPLUGIN_H

#include "alsaaudioinput.h"
#include "alsadevice.h"
#include "alsadeviceinfo.h"
#include "capturebackendplugin.h"

using AlsaPluginBase = CaptureBackendPlugin<AlsaDevice, AlsaAudioInput, AlsaDeviceInfo>;

// The audio-system plugin the framework loads from <plugin path>/audio/ (key
// "audiocapturealsa"): ALSA's capture PCMs as input devices, `default` as the default input
// where ALSA defines it (else the first listed), and capture streams from them. With
// QTAUDIOCAPTURE_VIRTUAL_ONLY=1 it lists and opens nothing.
//
// Listings are kept only while nothing they depend on changed (AlsaDevice::list()); device
// handles are complete descriptions. The notifier is the only state. One instance per process,
// owned by the framework's plugin loader; any thread.
class AlsaPlugin : public AlsaPluginBase
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.qt.audiosystemfactory/5.0" FILE "audiocapturealsa.json")
    Q_INTERFACES(QAudioSystemFactoryInterface AudioSystemPluginExtension CaptureBackendExtension)

public:
    explicit AlsaPlugin(QObject *parent = nullptr);

    QByteArray defaultDevice(QAudio::Mode mode) const override;

    // An ALSA PCM name ("hw:CARD=USB,DEV=0", "ramp") for the device listed under another
    // name; kind "alsa" and the PCM's preferred format.
    QByteArray resolveDeviceName(QAudio::Mode mode, const QString &name) const override;
    QVariantMap deviceProperties(QAudio::Mode mode, const QByteArray &device) const override;

protected:
    QList<AlsaDevice> devices() const override;
    bool opens() const override;
    // The PCMs' notifier (AlsaDeviceNotifier).
    QObject *newNotifier() override;
};

#endif // ALSAPLUGIN_H
