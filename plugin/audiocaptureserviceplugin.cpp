// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "audiocaptureservice.h"

#include <QMediaServiceProviderPlugin>

// The object the framework's media-service loader instantiates from this library. It makes one
// independent capture service per request for the audio-source service key and deletes the
// services it is handed back. A process-wide singleton kept by the generated instance function;
// it holds no state of its own.
class AudioCaptureServicePlugin : public QMediaServiceProviderPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.qt.mediaserviceproviderfactory/5.0" FILE
                          "audiocapture.json")

public:
    QMediaService *create(const QString &key) override;
    void release(QMediaService *service) override;
};

QMediaService *AudioCaptureServicePlugin::create(const QString &key)
{
    if (key == QLatin1String(Q_MEDIASERVICE_AUDIOSOURCE))
        return new AudioCaptureService;
    return nullptr;
}

void AudioCaptureServicePlugin::release(QMediaService *service)
{
    delete service;
}

#include "audiocaptureserviceplugin.moc"
