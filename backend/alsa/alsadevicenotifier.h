// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef ALSADEVICENOTIFIER_H
#define ALSADEVICENOTIFIER_H

#include "alsadevice.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

// Tells when the ALSA backend's input list changed: a card plugged in or out (its device nodes
// come and go in /dev/snd), or a PCM added to or removed from ALSA's configuration (its files
// and the directories that hold them, so that a file made later or replaced by an editor is
// seen too). Nothing is polled: the kernel reports those changes (inotify), and only then is
// the listing made again, once per burst, and compared with the last one; devicesChanged()
// follows only when it differs. A change of a file that is no part of the configuration costs
// one cached listing (AlsaDevice::list() walks the configuration only when a file of it
// changed).
//
// Made by the ALSA plugin on first request and owned by it; lives in the plugin's thread,
// which needs an event loop for the reports.
class AlsaDeviceNotifier : public QObject
{
    Q_OBJECT

public:
    explicit AlsaDeviceNotifier(QObject *parent = nullptr);

    // The files and directories watched (those that exist).
    static QStringList watchedPaths();

Q_SIGNALS:
    void devicesChanged();

private:
    void pathChanged();
    void relist();
    void watch();

    QFileSystemWatcher m_watcher;
    QTimer m_settle;
    QList<AlsaDevice> m_listed;
};

#endif // ALSADEVICENOTIFIER_H
