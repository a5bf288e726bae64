// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "soundserverprobe.h"

#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <unistd.h>

namespace {

// Judges from the environment and the file system whether a sound server is present, without
// connecting to one. A PULSE_SERVER that is not blank decides alone; otherwise serverMayBeThere()
// says yes and serverThere() looks for the default sockets.
QString namedServers()
{
    return qEnvironmentVariable("PULSE_SERVER").trimmed();
}

// Whether one of the servers PULSE_SERVER lists may be there: a server that is not a local
// socket is taken to be.
bool namedServerThere(const QString &servers)
{
    const QStringList entries = servers.split(QLatin1Char(' '));
    for (QString entry : entries) {
        if (entry.isEmpty())
            continue;
        // Drops a leading "{...}" part, so "{host}unix:/run/x" ends up as "/run/x". With no
        // closing brace indexOf() gives -1 and the entry stays whole.
        if (entry.startsWith(QLatin1Char('{')))
            entry = entry.mid(entry.indexOf(QLatin1Char('}')) + 1);
        if (entry.startsWith(QLatin1String("unix:")))
            entry = entry.mid(5);
        if (!entry.startsWith(QLatin1Char('/')) || QFileInfo::exists(entry))
            return true;
    }
    return false;
}

} // namespace

bool SoundServerProbe::serverNamed()
{
    return !namedServers().isEmpty();
}

bool SoundServerProbe::serverMayBeThere()
{
    const QString servers = namedServers();
    return servers.isEmpty() || namedServerThere(servers);
}

bool SoundServerProbe::serverThere()
{
    const QString servers = namedServers();
    if (!servers.isEmpty())
        return namedServerThere(servers);
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        runtime = QStringLiteral("/run/user/%1").arg(getuid());
    // For user id 1000 without XDG_RUNTIME_DIR this checks /run/user/1000/pulse/native, then the
    // system-wide socket.
    return QFileInfo::exists(runtime + QStringLiteral("/pulse/native"))
        || QFileInfo::exists(QStringLiteral("/run/pulse/native"));
}
