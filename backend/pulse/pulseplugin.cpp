// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "pulseplugin.h"

#include "backendenvironment.h"
#include "pulseclient.h"
#include "pulsedevicewatch.h"
#include "pulselog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

// The framework's own PulseAudio backend, by the file name it is installed under.
QString frameworkPulseBackend()
{
    // Looks under each of Qt's plugin directories, in their order, and returns the first match. An
    // empty string means it is installed in none of them.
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
    : PulsePluginBase(parent)
    , m_yields(false)
{
    // Only the value 1 skips the search: an unset or non-numeric value converts to 0. Returning
    // here leaves m_yields false, so both backends may list the same sources.
    if (BackendEnvironment::value("QTAUDIOCAPTURE_PULSE_BESIDE", "AUDIOCAPTURE_PULSE_BESIDE")
            .toInt()
        == 1)
        return;
    const QString other = frameworkPulseBackend();
    if (!other.isEmpty()) {
        m_yields = true;
        qCInfo(lcPulse, "%s serves the PulseAudio sources; this backend lists none",
               qUtf8Printable(other));
    }
}

bool PulsePlugin::opens() const
{
    // m_yields is settled in the constructor, but the confinement to virtual devices is asked
    // about on each call.
    return !m_yields && !PulseAudioInput::confinedToVirtualDevices();
}

bool PulsePlugin::listSources(QList<PulseSource> *sources, QByteArray *defaultName,
                              QByteArray *defaultMonitor) const
{
    // Cleared ahead of the gate, so a closed backend hands back an empty list and no default name.
    // defaultMonitor may be null and is only passed on.
    sources->clear();
    defaultName->clear();
    if (!opens())
        return false;
    return PulseClient::instance().listSources(sources, defaultName, defaultMonitor);
}

QList<PulseSource> PulsePlugin::devices() const
{
    QList<PulseSource> sources;
    QByteArray defaultName;
    listSources(&sources, &defaultName);
    return sources;
}

QByteArray PulsePlugin::defaultDevice(QAudio::Mode mode) const
{
    // The backend only captures, so any other mode has no default device.
    if (mode != QAudio::AudioInput)
        return QByteArray();
    QList<PulseSource> sources;
    QByteArray defaultName;
    if (!listSources(&sources, &defaultName))
        return QByteArray();
    for (const PulseSource &source : qAsConst(sources)) {
        // The default is only a name, so it is looked up in the same listing to get the full
        // description that a handle holds.
        if (source.name == defaultName)
            return source.handle();
    }
    // Reached when the server names no default or names one that is not in the list; the first
    // source then stands in. With no sources at all the handle is empty.
    return sources.isEmpty() ? QByteArray() : sources.first().handle();
}

// Made even where this backend serves nothing: the framework's QAudioInput cannot live
// without one. It then fails to open.
QAbstractAudioInput *PulsePlugin::closedInput(const PulseSource &source)
{
    return new PulseAudioInput(source, true);
}

// A snapshot of the source as it was listed, which asks the server nothing.
QAbstractAudioDeviceInfo *PulsePlugin::closedDeviceInfo(const PulseSource &source)
{
    return new PulseDeviceInfo(source);
}

QObject *PulsePlugin::deviceNotifier()
{
    // A closed backend gets no notifier, so nothing watches the server or keeps retrying a
    // connection on its behalf.
    return opens() ? PulsePluginBase::deviceNotifier() : nullptr;
}

// Begins watching once it is on the plugin's thread: the posted call moves with it.
QObject *PulsePlugin::newNotifier()
{
    auto *notifier = new PulseDeviceNotifier;
    QMetaObject::invokeMethod(notifier, &PulseDeviceNotifier::begin, Qt::QueuedConnection);
    return notifier;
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
    // The two aliases are swapped for real names from the listing just made, so
    // "@DEFAULT_MONITOR@" gives the handle of the default sink's monitor as it is now. Any other
    // name must equal a source's server name exactly; descriptions do not count.
    if (name == QLatin1String("@DEFAULT_SOURCE@"))
        wanted = defaultName;
    else if (name == QLatin1String("@DEFAULT_MONITOR@"))
        wanted = defaultMonitor;
    for (const PulseSource &source : qAsConst(sources)) {
        // An alias leaves wanted empty when the server has no such default; it then matches
        // nothing and the result is an empty handle.
        if (!wanted.isEmpty() && source.name == wanted)
            return source.handle();
    }
    return QByteArray();
}

QVariantMap PulsePlugin::deviceProperties(QAudio::Mode mode, const QByteArray &device) const
{
    PulseSource source;
    // Everything comes from the handle, so this works without a server and also while the backend
    // is closed. Another mode or a handle that does not parse gives an empty map.
    if (mode != QAudio::AudioInput || !PulseSource::fromHandle(device, &source))
        return QVariantMap();
    // Rate and channels come from the preferred format, sampleFormat from the source itself: a
    // float source reads "f32" here although it is recorded as 16-bit by default.
    return { { QStringLiteral("name"), QString::fromUtf8(source.name) },
             { QStringLiteral("kind"),
               source.monitor ? QStringLiteral("monitor") : QStringLiteral("microphone") },
             { QStringLiteral("sampleRate"), source.format.sampleRate() },
             { QStringLiteral("channelCount"), source.format.channelCount() },
             { QStringLiteral("sampleFormat"), QString::fromLatin1(source.sampleFormat) } };
}
