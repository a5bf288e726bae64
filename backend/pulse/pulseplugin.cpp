// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "pulseplugin.h"

#include "pulseaudioinput.h"
#include "pulseconnection.h"
#include "pulsedeviceinfo.h"
#include "pulselog.h"
#include "pulsesource.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

// Device queries give up on a server that accepted the connection but does not answer within
// this (a server that is not there, or refuses us, fails at once). A loaded PipeWire session
// can take most of a second to let a client in, so this is not shorter.
constexpr int QueryTimeoutMs = 2000;
// How long a connection made for device queries serves more of them. The framework's queries
// while a recorder starts come within this; later ones get a connection of their own, which
// waits until the server has told it everything: PipeWire tells a connection that is already
// there of a change (a new default source) only some time after the change.
constexpr qint64 QueryReuseMs = 1000;

// The framework's own PulseAudio backend, by the file name it is installed under.
QString frameworkPulseBackend()
{
    const QStringList paths = QCoreApplication::libraryPaths();
    for (const QString &path : paths) {
        const QFileInfo file(QDir(path).filePath(QStringLiteral("audio/libqtmedia_pulse.so")));
        if (file.exists())
            return file.filePath();
    }
    return QString();
}

// Where libpulse looks for the server, its cookie and its client.conf.
QByteArray serverAddress()
{
    return qgetenv("PULSE_SERVER") + '\n' + qgetenv("XDG_RUNTIME_DIR") + '\n'
        + qgetenv("PULSE_RUNTIME_PATH") + '\n' + qgetenv("HOME");
}

} // namespace

PulsePlugin::PulsePlugin(QObject *parent)
    : QAudioSystemPlugin(parent)
    , m_yields(false)
{
    if (qEnvironmentVariableIntValue("AUDIOCAPTURE_PULSE_BESIDE") == 1)
        return;
    const QString other = frameworkPulseBackend();
    if (!other.isEmpty()) {
        m_yields = true;
        qCInfo(lcPulse, "%s serves the PulseAudio sources; this backend lists none",
               qUtf8Printable(other));
    }
}

PulsePlugin::~PulsePlugin() = default;

bool PulsePlugin::listSources(QList<PulseSource> *sources, QByteArray *defaultName) const
{
    sources->clear();
    defaultName->clear();
    if (m_yields)
        return false;
    const QMutexLocker lock(&m_queryMutex);
    if (!PulseConnection::serverMayExist()) {
        m_queries.reset();
        qCDebug(lcPulse, "no sound server: PULSE_SERVER names no existing socket");
        return false;
    }
    const QByteArray server = serverAddress();
    QString why;
    // A kept connection that fails now (the server stopped or was replaced meanwhile) is made
    // once more before the answer is "no server".
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (m_queries
            && (m_queriesServer != server || m_queriesMade.hasExpired(QueryReuseMs)
                || !m_queries->isReady()))
            m_queries.reset();
        const bool fresh = !m_queries;
        if (fresh) {
            auto connection = std::make_unique<PulseConnection>();
            if (!connection->connect(QueryTimeoutMs, &why))
                break;
            m_queries = std::move(connection);
            m_queriesServer = server;
            m_queriesMade.start();
        }
        if (PulseSource::query(m_queries.get(), sources, defaultName, &why))
            return true;
        m_queries.reset();
        if (fresh)
            break;
    }
    qCDebug(lcPulse, "no sound server: %s", qUtf8Printable(why));
    return false;
}

QList<QByteArray> PulsePlugin::availableDevices(QAudio::Mode mode) const
{
    QList<QByteArray> handles;
    if (mode != QAudio::AudioInput)
        return handles;
    QList<PulseSource> sources;
    QByteArray defaultName;
    listSources(&sources, &defaultName);
    for (const PulseSource &source : qAsConst(sources))
        handles.append(source.handle());
    return handles;
}

QByteArray PulsePlugin::defaultDevice(QAudio::Mode mode) const
{
    if (mode != QAudio::AudioInput)
        return QByteArray();
    QList<PulseSource> sources;
    QByteArray defaultName;
    if (!listSources(&sources, &defaultName))
        return QByteArray();
    for (const PulseSource &source : qAsConst(sources)) {
        if (source.name == defaultName)
            return source.handle();
    }
    return sources.isEmpty() ? QByteArray() : sources.first().handle();
}

QAbstractAudioInput *PulsePlugin::createInput(const QByteArray &device)
{
    PulseSource source;
    if (!PulseSource::fromHandle(device, &source))
        return nullptr;
    return new PulseAudioInput(source);
}

QAbstractAudioOutput *PulsePlugin::createOutput(const QByteArray &)
{
    return nullptr;
}

QAbstractAudioDeviceInfo *PulsePlugin::createDeviceInfo(const QByteArray &device, QAudio::Mode mode)
{
    PulseSource source;
    if (mode != QAudio::AudioInput || !PulseSource::fromHandle(device, &source))
        return nullptr;
    return new PulseDeviceInfo(source);
}
