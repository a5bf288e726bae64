// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef ALSAPLUGIN_H
#define ALSAPLUGIN_H

#include "audiosystempluginextension.h"

#include <QByteArray>
#include <QtMultimedia/qaudiosystemplugin.h>

// The audio-system plugin the framework loads from <plugin path>/audio/ (key
// "audiocapturealsa"): ALSA's capture PCMs as input devices, `default` as the default input
// where ALSA defines it (else the first listed), and capture streams from them. It offers no
// output devices and names no default output, so applications that play audio keep whatever
// other backend serves them. With QTAUDIOCAPTURE_VIRTUAL_ONLY=1 it lists and opens nothing.
//
// Every listing reads ALSA's device hints afresh; device handles are complete descriptions, so
// nothing is kept between calls. One instance per process, owned by the framework's plugin
// loader; any thread.
class AlsaPlugin
    : public QAudioSystemPlugin
    , public AudioSystemPluginExtension
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.qt.audiosystemfactory/5.0" FILE "audiocapturealsa.json")
    Q_INTERFACES(QAudioSystemFactoryInterface AudioSystemPluginExtension)

public:
    explicit AlsaPlugin(QObject *parent = nullptr);

    QList<QByteArray> availableDevices(QAudio::Mode mode) const override;
    QAbstractAudioInput *createInput(const QByteArray &device) override;
    QAbstractAudioOutput *createOutput(const QByteArray &device) override;
    QAbstractAudioDeviceInfo *createDeviceInfo(const QByteArray &device,
                                               QAudio::Mode mode) override;
    QByteArray defaultDevice(QAudio::Mode mode) const override;
};

#endif // ALSAPLUGIN_H
