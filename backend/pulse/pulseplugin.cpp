// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "pulseplugin.h"

#include "pulseaudioinput.h"
#include "pulseclient.h"
#include "pulsedeviceinfo.h"
#include "pulsedevicewatch.h"
#include "pulselog.h"
#include "pulsesource.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

// The most one device query waits for the server, connecting included: a server that is not
// there, or refuses us, fails at once; one that accepted and does not answer costs this once
// and is then remembered (PulseClient). A loaded PipeWire session can take most of a second
// to let a client in, so this is not shorter.
constexpr int QueryTimeoutMs = 2000;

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

bool PulsePlugin::serves() const
{
    return !m_yields && !PulseAudioInput::confinedToVirtualDevices();
}

bool PulsePlugin::listSources(QList<PulseSource> *sources, QByteArray *defaultName,
                              QByteArray *defaultMonitor) const
{
    sources->clear();
    defaultName->clear();
    if (!serves())
        return false;
    PulseClient &client = PulseClient::instance();
    const QDeadlineTimer deadline(QueryTimeoutMs);
    QString why;
    // A kept connection that fails now (the server stopped or was replaced meanwhile) is made
    // once more, within the same deadline, before the answer is "no server".
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::shared_ptr<PulseConnection> connection = client.connection(deadline, &why);
        if (!connection)
            break;
        if (PulseSource::query(connection.get(), deadline, sources, defaultName, &why,
                               defaultMonitor))
            return true;
        if (connection->timedOut()) {
            client.unanswered(connection.get());
            break;
        }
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
    // Made even where this backend serves nothing: the framework's QAudioInput cannot live
    // without one. It then fails to open.
    return new PulseAudioInput(source, !serves());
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

// Made on the first ask and moved to the plugin's thread, where it emits.
QObject *PulsePlugin::deviceNotifier()
{
    if (!serves())
        return nullptr;
    const QMutexLocker lock(&m_notifierMutex);
    if (!m_notifier) {
        m_notifier = new PulseDeviceNotifier;
        m_notifier->moveToThread(thread());
        m_notifier->setParent(this);
        QMetaObject::invokeMethod(m_notifier, &PulseDeviceNotifier::begin, Qt::QueuedConnection);
    }
    return m_notifier;
}

QByteArray PulsePlugin::resolveDeviceName(QAudio::Mode mode, const QString &name) const
{
    if (mode != QAudio::AudioInput || name.isEmpty())
        return QByteArray();
    QList<PulseSource> sources;
    QByteArray defaultName;
    QByteArray defaultMonitor;
    if (!listSources(&sources, &defaultName, &defaultMonitor))
        return QByteArray();
    QByteArray wanted = name.toUtf8();
    if (name == QLatin1String("@DEFAULT_SOURCE@"))
        wanted = defaultName;
    else if (name == QLatin1String("@DEFAULT_MONITOR@"))
        wanted = defaultMonitor;
    for (const PulseSource &source : qAsConst(sources)) {
        if (!wanted.isEmpty() && source.name == wanted)
            return source.handle();
    }
    return QByteArray();
}

QVariantMap PulsePlugin::deviceProperties(QAudio::Mode mode, const QByteArray &device) const
{
    PulseSource source;
    if (mode != QAudio::AudioInput || !PulseSource::fromHandle(device, &source))
        return QVariantMap();
    return { { QStringLiteral("name"), QString::fromUtf8(source.name) },
             { QStringLiteral("kind"),
               source.monitor ? QStringLiteral("monitor") : QStringLiteral("microphone") },
             { QStringLiteral("sampleRate"), source.format.sampleRate() },
             { QStringLiteral("channelCount"), source.format.channelCount() },
             { QStringLiteral("sampleFormat"), QString::fromLatin1(source.sampleFormat) } };
}
