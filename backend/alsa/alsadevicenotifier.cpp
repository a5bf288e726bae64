// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "alsadevicenotifier.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// A card comes with several nodes (control, PCMs) created one after another, and an editor
// writes a file in steps: the listing is made again once they have settled.
constexpr int SettleMs = 200;

bool sameListing(const QList<AlsaDevice> &a, const QList<AlsaDevice> &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (a.at(i).pcm != b.at(i).pcm || a.at(i).description != b.at(i).description)
            return false;
    }
    return true;
}

} // namespace

AlsaDeviceNotifier::AlsaDeviceNotifier(QObject *parent)
    : QObject(parent)
    , m_watcher(this)
    , m_settle(this)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(SettleMs);
    connect(&m_settle, &QTimer::timeout, this, &AlsaDeviceNotifier::relist);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &AlsaDeviceNotifier::pathChanged);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this,
            &AlsaDeviceNotifier::pathChanged);
    watch();
    m_listed = AlsaDevice::list();
}

// ALSA reads its top file (ALSA_CONFIG_PATH, or alsa.conf), which takes in the system's and
// the user's files and the conf.d directories. alsa-lib keeps those names in its own top
// file; these are the ones every distribution's alsa.conf names.
QStringList AlsaDeviceNotifier::watchedPaths()
{
    QStringList files;
    const QString top = qEnvironmentVariable("ALSA_CONFIG_PATH");
    if (!top.isEmpty()) {
        files = top.split(QLatin1Char(':'));
        files.removeAll(QString());
    } else {
        files << QStringLiteral("/usr/share/alsa/alsa.conf") << QStringLiteral("/etc/asound.conf")
              << QStringLiteral("/usr/share/alsa/alsa.conf.d") << QStringLiteral("/etc/alsa/conf.d")
              << QDir::homePath() + QStringLiteral("/.asoundrc")
              << QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                + QStringLiteral("/alsa/asoundrc");
    }
    QStringList paths { QStringLiteral("/dev/snd") };
    for (const QString &file : qAsConst(files)) {
        const QFileInfo info(file);
        if (info.exists())
            paths << info.absoluteFilePath();
        // The directory too: a file made, deleted or replaced there.
        if (info.absoluteDir().exists())
            paths << info.absolutePath();
    }
    QStringList existing;
    for (const QString &path : qAsConst(paths)) {
        if (!existing.contains(path) && QFileInfo::exists(path))
            existing << path;
    }
    return existing;
}

void AlsaDeviceNotifier::watch()
{
    const QStringList wanted = watchedPaths();
    const QStringList watched = m_watcher.files() + m_watcher.directories();
    QStringList missing;
    for (const QString &path : wanted) {
        if (!watched.contains(path))
            missing << path;
    }
    if (!missing.isEmpty())
        m_watcher.addPaths(missing);
}

void AlsaDeviceNotifier::pathChanged()
{
    m_settle.start();
}

void AlsaDeviceNotifier::relist()
{
    // A file replaced (an editor's save) leaves the watch: it is watched again.
    watch();
    QList<AlsaDevice> listed = AlsaDevice::list();
    if (sameListing(listed, m_listed))
        return;
    m_listed = std::move(listed);
    emit devicesChanged();
}
