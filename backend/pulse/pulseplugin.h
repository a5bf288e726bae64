// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef PULSEPLUGIN_H
#define PULSEPLUGIN_H

#include "audiosystempluginextension.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QMutex>
#include <QtMultimedia/qaudiosystemplugin.h>

#include <memory>

class PulseConnection;
struct PulseSource;

// The audio-system plugin the framework loads from <plugin path>/audio/ (key
// "audiocapturepulse"): the sources of the PulseAudio-protocol server (PulseAudio itself, or
// PipeWire's pipewire-pulse) as input devices, the server's default source as the default
// input, and capture streams from them. It offers no output devices and names no default
// output, so applications that play audio keep whatever other backend serves them.
//
// Every listing asks the server afresh, over a connection that serves the queries of one
// second: the framework lists and asks for the default several times while a recorder starts,
// and a connection of its own for each (a mainloop thread, the handshake, the authentication)
// cost more than the recording's first second. It is made again after that second, when the
// server went, or when the environment now names another one. Device handles are complete
// source descriptions, so no listing is kept between calls. Where the framework's own PulseAudio
// backend is installed too, this plugin lists nothing (unless AUDIOCAPTURE_PULSE_BESIDE=1), so no
// source appears twice. One instance per process, owned by the framework's plugin loader; any
// thread.
class PulsePlugin
    : public QAudioSystemPlugin
    , public AudioSystemPluginExtension
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.qt.audiosystemfactory/5.0" FILE "audiocapturepulse.json")
    Q_INTERFACES(QAudioSystemFactoryInterface AudioSystemPluginExtension)

public:
    explicit PulsePlugin(QObject *parent = nullptr);
    ~PulsePlugin() override;

    QList<QByteArray> availableDevices(QAudio::Mode mode) const override;
    QAbstractAudioInput *createInput(const QByteArray &device) override;
    QAbstractAudioOutput *createOutput(const QByteArray &device) override;
    QAbstractAudioDeviceInfo *createDeviceInfo(const QByteArray &device,
                                               QAudio::Mode mode) override;
    QByteArray defaultDevice(QAudio::Mode mode) const override;

private:
    bool listSources(QList<PulseSource> *sources, QByteArray *defaultName) const;

    bool m_yields; // the framework's own PulseAudio backend serves this process
    // The connection for device queries and the server address it was made for; any thread,
    // under the mutex.
    mutable QMutex m_queryMutex;
    mutable std::unique_ptr<PulseConnection> m_queries;
    mutable QByteArray m_queriesServer;
    mutable QElapsedTimer m_queriesMade;
};

#endif // PULSEPLUGIN_H
