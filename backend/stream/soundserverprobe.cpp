// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "soundserverprobe.h"

#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <unistd.h>

bool SoundServerProbe::serverThere()
{
    const QString server = qEnvironmentVariable("PULSE_SERVER").trimmed();
    if (!server.isEmpty()) {
        // A server that is not a local socket is taken to be there.
        const QStringList entries = server.split(QLatin1Char(' '));
        for (QString entry : entries) {
            if (entry.isEmpty())
                continue;
            if (entry.startsWith(QLatin1Char('{')))
                entry = entry.mid(entry.indexOf(QLatin1Char('}')) + 1);
            if (entry.startsWith(QLatin1String("unix:")))
                entry = entry.mid(5);
            if (!entry.startsWith(QLatin1Char('/')) || QFileInfo::exists(entry))
                return true;
        }
        return false;
    }
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        runtime = QStringLiteral("/run/user/%1").arg(getuid());
    return QFileInfo::exists(runtime + QStringLiteral("/pulse/native"))
        || QFileInfo::exists(QStringLiteral("/run/pulse/native"));
}
