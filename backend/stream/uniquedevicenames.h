// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef UNIQUEDEVICENAMES_H
#define UNIQUEDEVICENAMES_H

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

// Makes the names of a device listing unique, as clients choose devices by name: a name that
// several devices share gets the sound system's own identifier for each in brackets, and one
// still taken after that gets primes until it is free. Every backend's listing goes through
// it, so the rule is the same for all of them.
template<typename Device>
void makeDeviceNamesUnique(QList<Device> &devices, QString Device::*name, QByteArray Device::*id)
{
    QHash<QString, int> uses;
    for (const Device &device : qAsConst(devices))
        ++uses[device.*name];
    QSet<QString> taken;
    for (Device &device : devices) {
        if (uses.value(device.*name) > 1)
            device.*name += QStringLiteral(" (%1)").arg(QString::fromUtf8(device.*id));
        while (taken.contains(device.*name))
            device.*name += QLatin1Char('\'');
        taken.insert(device.*name);
    }
}

#endif // UNIQUEDEVICENAMES_H
