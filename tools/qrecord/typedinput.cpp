// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "typedinput.h"

#include "inputcatalog.h"

#include <QList>
#include <QStringList>

QAudioDeviceInfo TypedInput::listed(const QString &name)
{
    const QList<QAudioDeviceInfo> devices = QAudioDeviceInfo::availableDevices(QAudio::AudioInput);
    for (const QAudioDeviceInfo &device : devices) {
        if (device.deviceName() == name)
            return device;
    }
    return QAudioDeviceInfo();
}

// A name the framework does not list may be one a backend of ours knows (a PulseAudio source's
// own name, "@DEFAULT_MONITOR@"), or ALSA's own (hw:1,0, plughw:CARD=USB), which arecord -D
// takes: our ALSA backend lists the PCMs named in QTAUDIOCAPTURE_ALSA_DEVICES under those names,
// so the recorder, which chooses by listed name, finds it too.
QAudioDeviceInfo TypedInput::named(const QString &name)
{
    if (name.isEmpty())
        return QAudioDeviceInfo::defaultInputDevice();
    const QString resolved = InputCatalog::resolve(name);
    if (!resolved.isEmpty())
        return listed(resolved);
    if (name.contains(QLatin1Char(';')) || name.startsWith(QLatin1Char('@')))
        return QAudioDeviceInfo();
    // The backend reads the older name only where the new one is not set.
    QByteArray asked = qEnvironmentVariableIsSet("QTAUDIOCAPTURE_ALSA_DEVICES")
        ? qgetenv("QTAUDIOCAPTURE_ALSA_DEVICES")
        : qgetenv("AUDIOCAPTURE_ALSA_DEVICES");
    asked += (asked.isEmpty() ? "" : ";") + name.toUtf8();
    qputenv("QTAUDIOCAPTURE_ALSA_DEVICES", asked);
    return listed(name);
}

QString TypedInput::unknownText(const QString &name)
{
    const QString quote = QStringLiteral("\"%1\"");
    QStringList names;
    const QList<QAudioDeviceInfo> devices = QAudioDeviceInfo::availableDevices(QAudio::AudioInput);
    for (const QAudioDeviceInfo &device : devices)
        names << quote.arg(device.deviceName());
    return QStringLiteral("no input device is named %1; %2")
        .arg(quote.arg(name),
             names.isEmpty()
                 ? QStringLiteral("there are no input devices")
                 : QStringLiteral("the input devices are ") + names.join(QStringLiteral(", ")));
}
