// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "pluginpaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QPluginLoader>
#include <QtMultimedia/qaudiosystemplugin.h>

#include <dlfcn.h>

namespace {

// Builds plugin directories from the executable's location, keeps those that exist and looks
// through them for audio plugins. Paths registered with QCoreApplication are the shared state:
// addOwnPaths() extends that list, and audioPluginFiles() reads it afresh for each anyAudioInput()
// call. A directory must therefore be registered before a probe can see its plugins.
QString fromBinary(const char *relative)
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QLatin1Char('/')
                           + QString::fromUtf8(relative));
}

QString installPrefix()
{
    return fromBinary(QRECORD_PREFIX_FROM_BINARY);
}

} // namespace

namespace PluginPaths {

QStringList addOwnPaths()
{
    // addLibraryPath() puts each directory in front, so the one added last is searched first.
    const QStringList candidates {
        installPrefix() + QLatin1Char('/') + QStringLiteral(QRECORD_QT_PLUGINS_IN_PREFIX),
        fromBinary(QRECORD_BUILD_PLUGINS_FROM_BINARY),
    };
    QStringList added;
    for (const QString &path : candidates) {
        // A path already registered is skipped, so a second call adds nothing and returns an empty
        // list.
        if (QFileInfo(path).isDir() && !QCoreApplication::libraryPaths().contains(path)) {
            QCoreApplication::addLibraryPath(path);
            // Prepending mirrors the search order: with both directories new, the result is the
            // build tree's, then the install's.
            added.prepend(path);
        }
    }
    return added;
}

QString virtualBackendPath()
{
    const QString path = QDir::cleanPath(installPrefix() + QLatin1Char('/')
                                         + QStringLiteral(QRECORD_BACKEND_IN_PREFIX));
    // The test looks at the audio subdirectory, but the parent is returned, since
    // audioPluginFiles() appends /audio to each library path itself.
    return QFileInfo(path + QStringLiteral("/audio")).isDir() ? path : QString();
}

QStringList audioPluginFiles()
{
    QStringList files;
    const QStringList paths = QCoreApplication::libraryPaths();
    for (const QString &path : paths) {
        const QDir audio(path + QStringLiteral("/audio"));
        const QFileInfoList entries
            = audio.entryInfoList({ QStringLiteral("*.so") }, QDir::Files, QDir::Name);
        for (const QFileInfo &entry : entries)
            files << entry.absoluteFilePath();
    }
    return files;
}

bool anyAudioInput()
{
    const QStringList files = audioPluginFiles();
    for (const QString &file : files) {
        QPluginLoader loader(file);
        // The interface name is checked before the library is loaded and run.
        if (loader.metaData().value(QStringLiteral("IID")).toString()
            != QLatin1String(QAudioSystemFactoryInterface_iid))
            continue;
        // instance() loads the library; a failed load gives null, which the cast passes on, so
        // that plugin counts as having no input.
        auto *factory = qobject_cast<QAudioSystemFactoryInterface *>(loader.instance());
        if (factory && !factory->availableDevices(QAudio::AudioInput).isEmpty())
            return true;
    }
    return false;
}

QString libraryContaining(const void *address)
{
    Dl_info info = {};
    if (dladdr(address, &info) == 0 || !info.dli_fname)
        return QString();
    // Symbolic links are resolved here, and a file that no longer exists gives an empty string.
    return QFileInfo(QFile::decodeName(info.dli_fname)).canonicalFilePath();
}

} // namespace PluginPaths
