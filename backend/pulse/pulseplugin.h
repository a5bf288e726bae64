// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef PULSEPLUGIN_H
#define PULSEPLUGIN_H

#include "capturebackendplugin.h"
#include "pulseaudioinput.h"
#include "pulsedeviceinfo.h"
#include "pulsesource.h"

using PulsePluginBase = CaptureBackendPlugin<PulseSource, PulseAudioInput, PulseDeviceInfo>;

// The audio-system plugin the framework loads from <plugin path>/audio/ (key
// "audiocapturepulse"): the sources of the PulseAudio-protocol server (PulseAudio itself, or
// PipeWire's pipewire-pulse) as input devices, the server's default source as the default
// input, and capture streams from them (CaptureBackendPlugin).
//
// Every listing asks the server afresh over the process's one connection (PulseClient), within
// one short deadline per call; device handles are complete source descriptions, so no listing
// is kept between calls. Beside the framework's interface it offers our backends' extension:
// a device notifier (PulseDeviceNotifier), the server's own source names and aliases, and
// what a listing shows of a source. It serves nothing where the framework's own PulseAudio
// backend is installed too (unless QTAUDIOCAPTURE_PULSE_BESIDE=1), so no source appears twice,
// nor where QTAUDIOCAPTURE_VIRTUAL_ONLY=1 confines the process to the virtual devices; its
// handles still make device infos then, and inputs that fail to open. One instance per
// process, owned by the framework's plugin loader; any thread.
class PulsePlugin : public PulsePluginBase
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.qt.audiosystemfactory/5.0" FILE "audiocapturepulse.json")
    Q_INTERFACES(QAudioSystemFactoryInterface AudioSystemPluginExtension CaptureBackendExtension)

public:
    explicit PulsePlugin(QObject *parent = nullptr);

    QByteArray defaultDevice(QAudio::Mode mode) const override;

    QObject *deviceNotifier() override;
    QByteArray resolveDeviceName(QAudio::Mode mode, const QString &name) const override;
    QVariantMap deviceProperties(QAudio::Mode mode, const QByteArray &device) const override;

protected:
    QList<PulseSource> devices() const override;
    bool opens() const override;
    QAbstractAudioInput *closedInput(const PulseSource &source) override;
    QAbstractAudioDeviceInfo *closedDeviceInfo(const PulseSource &source) override;
    QObject *newNotifier() override;

private:
    bool listSources(QList<PulseSource> *sources, QByteArray *defaultName,
                     QByteArray *defaultMonitor = nullptr) const;

    bool m_yields; // the framework's own PulseAudio backend serves this process
};

#endif // PULSEPLUGIN_H
