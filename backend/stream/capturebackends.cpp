// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "capturebackends.h"

#include "capturebackendextension.h"

#include <QAudioDeviceInfo>
#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibrary>
#include <QMutex>
#include <QPluginLoader>
#include <QtMultimedia/qaudiosystem.h>
#include <QtMultimedia/qaudiosystemplugin.h>

#include <memory>

namespace {

// Searches the application's library paths for our backends once, then answers each question by
// asking them in that order. lookUp() reads a library's metadata before instantiating it and keeps
// plugins whose root object answers CaptureBackendExtension; loaded() runs it under a mutex and
// returns the entries whose plugin object is still alive. The remaining calls start from loaded()
// and translate between a backend's device handle and the framework's device name through a
// short-lived device info.
const QLatin1String audioSystemIid("org.qt-project.qt.audiosystemfactory/5.0");

// The keys our backend plugins declare in their metadata: only these are loaded.
bool isOurKey(const QString &key)
{
    return key == QLatin1String("audiocapturepulse") || key == QLatin1String("audiocapturealsa")
        || key == QLatin1String("virtualaudio");
}

// Gives the first declared key that is ours. Other interfaces, and files without plugin metadata,
// give an empty string because a missing JSON value reads as empty.
QString ourKey(const QJsonObject &metaData)
{
    if (metaData.value(QLatin1String("IID")).toString() != audioSystemIid)
        return QString();
    const QJsonArray keys = metaData.value(QLatin1String("MetaData"))
                                .toObject()
                                .value(QLatin1String("Keys"))
                                .toArray();
    for (const QJsonValue &key : keys) {
        if (isOurKey(key.toString()))
            return key.toString();
    }
    return QString();
}

QList<CaptureBackends::Backend> lookUp()
{
    QList<CaptureBackends::Backend> found;
    QStringList keys;
    const QStringList paths = QCoreApplication::libraryPaths();
    for (const QString &path : paths) {
        const QDir dir(path + QLatin1String("/audio"));
        const QStringList files = dir.entryList(QDir::Files, QDir::Name);
        for (const QString &file : files) {
            const QString filePath = dir.filePath(file);
            if (!QLibrary::isLibrary(filePath))
                continue;
            // Destroying the loader at the end of the pass does not unload the library, so the
            // pointers kept in Backend stay usable.
            QPluginLoader loader(filePath);
            const QString key = ourKey(loader.metaData());
            if (key.isEmpty() || keys.contains(key))
                continue;
            // Recorded before instance(), so the first library with a key claims it even if it
            // then fails to load; a later copy is skipped.
            keys.append(key);
            QObject *plugin = loader.instance();
            // A failed load gives a null plugin, which the cast passes on as null, so one check
            // covers both cases.
            auto *extension = qobject_cast<CaptureBackendExtension *>(plugin);
            if (!extension)
                continue;
            CaptureBackends::Backend backend;
            backend.key = key;
            backend.plugin = plugin;
            backend.extension = extension;
            backend.factory = qobject_cast<QAudioSystemFactoryInterface *>(plugin);
            found.append(backend);
        }
    }
    return found;
}

} // namespace

QList<CaptureBackends::Backend> CaptureBackends::loaded()
{
    static QMutex mutex;
    static bool done = false;
    static QList<Backend> backends;
    const QMutexLocker lock(&mutex);
    // Without an application object the result is empty but done stays false, so a later call can
    // still do the lookup.
    if (!done && QCoreApplication::instance()) {
        backends = lookUp();
        done = true;
    }
    QList<Backend> alive;
    for (const Backend &backend : qAsConst(backends)) {
        // The QPointer turns null when the plugin object is destroyed; extension and factory are
        // raw pointers into that same object and must not be used after that.
        if (backend.plugin)
            alive.append(backend);
    }
    return alive;
}

QList<QObject *> CaptureBackends::deviceNotifiers()
{
    QList<QObject *> notifiers;
    const QList<Backend> backends = loaded();
    for (const Backend &backend : backends) {
        if (QObject *notifier = backend.extension->deviceNotifier())
            notifiers.append(notifier);
    }
    return notifiers;
}

QString CaptureBackends::resolveDeviceName(QAudio::Mode mode, const QString &name)
{
    if (name.isEmpty())
        return QString();
    const QList<Backend> backends = loaded();
    for (const Backend &backend : backends) {
        const QByteArray device = backend.extension->resolveDeviceName(mode, name);
        if (device.isEmpty())
            continue;
        // The backend answers with its device handle, from which its device info tells the
        // name the framework shows.
        if (backend.factory) {
            // The caller owns the info made here, so it is freed on each way out. Without a
            // factory or an info, the handle's own bytes are returned as the name.
            const std::unique_ptr<QAbstractAudioDeviceInfo> info(
                backend.factory->createDeviceInfo(device, mode));
            if (info)
                return info->deviceName();
        }
        return QString::fromUtf8(device);
    }
    return QString();
}

QVariantMap CaptureBackends::deviceProperties(QAudio::Mode mode, const QAudioDeviceInfo &device)
{
    const QList<Backend> backends = loaded();
    for (const Backend &backend : backends) {
        // The realm equals the plugin key, so at most one backend gets past this test.
        if (backend.key != device.realm() || !backend.factory)
            continue;
        // The extension takes the backend's handles; the framework shows only names, which its
        // device infos give for each handle.
        const QList<QByteArray> handles = backend.factory->availableDevices(mode);
        for (const QByteArray &handle : handles) {
            const std::unique_ptr<QAbstractAudioDeviceInfo> info(
                backend.factory->createDeviceInfo(handle, mode));
            // The first handle whose info carries the same name answers; a device no longer listed
            // ends in the empty map.
            if (info && info->deviceName() == device.deviceName())
                return backend.extension->deviceProperties(mode, handle);
        }
    }
    return QVariantMap();
}
