// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "inputcatalog.h"

#include "capturebackends.h"
#include "pluginpaths.h"

#include <QJsonArray>

namespace {

// Builds the list of audio inputs, renders an entry as a text line for people or a JSON object for
// scripts, and turns a typed name into the framework's device name. inputs() asks the backend for
// a device's properties and fills gaps from the framework's preferred format and the backend's
// realm. line() and record() work on the filled entry, and record() also queries the device for
// what it supports. Nothing is kept between calls: inputs() and resolve() each ask the framework
// for its devices.
QString kindText(const QString &kind)
{
    if (kind == QLatin1String("alsa"))
        return QStringLiteral("ALSA PCM");
    if (kind == QLatin1String("test"))
        return QStringLiteral("test signal");
    return kind;
}

// What a backend that does not answer says of its device anyway.
QString kindOfRealm(const QAudioDeviceInfo &device)
{
    const QString realm = device.realm();
    if (realm == PluginPaths::virtualBackendRealm())
        return QStringLiteral("test signal");
    if (realm == QLatin1String("audiocapturealsa"))
        return QStringLiteral("ALSA PCM");
    // This realm covers microphones and monitors alike, so the prefix of the device name decides
    // between them.
    if (realm == QLatin1String("audiocapturepulse"))
        return device.deviceName().startsWith(QLatin1String("Monitor of "))
            ? QStringLiteral("monitor")
            : QStringLiteral("microphone");
    return QStringLiteral("input");
}

// A letter for the type, then the size in bits: signed 16-bit gives s16, 32-bit float gives f32.
QString sampleFormatText(const QAudioFormat &format)
{
    switch (format.sampleType()) {
    case QAudioFormat::Float:
        return QStringLiteral("f%1").arg(format.sampleSize());
    case QAudioFormat::UnSignedInt:
        return QStringLiteral("u%1").arg(format.sampleSize());
    case QAudioFormat::SignedInt:
        return QStringLiteral("s%1").arg(format.sampleSize());
    case QAudioFormat::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

QJsonArray intArray(const QList<int> &values)
{
    QJsonArray array;
    for (const int value : values)
        array.append(value);
    return array;
}

} // namespace

namespace InputCatalog {

QString Input::line() const
{
    // The mark fills %1, then one call fills %2 to %4 with the name, the default note and the
    // kind.
    QString text
        = QStringLiteral("%1 %2%3: %4, %5 Hz, %6 ch, %7")
              .arg(isDefault ? QLatin1Char('*') : QLatin1Char(' '))
              .arg(device.deviceName(), isDefault ? QStringLiteral(" (default)") : QString(), kind)
              .arg(sampleRate)
              .arg(channelCount)
              .arg(sampleFormat);
    // inputs() leaves this empty when the backend's name equals the device name, so the same name
    // is not printed twice.
    if (!ownName.isEmpty())
        text += QStringLiteral(" (-D %1)").arg(ownName);
    return text;
}

QJsonObject Input::record() const
{
    QJsonArray types;
    const QList<QAudioFormat::SampleType> sampleTypes = device.supportedSampleTypes();
    for (const QAudioFormat::SampleType type : sampleTypes) {
        types.append(type == QAudioFormat::Float             ? QStringLiteral("float")
                         : type == QAudioFormat::UnSignedInt ? QStringLiteral("unsigned")
                         : type == QAudioFormat::SignedInt   ? QStringLiteral("signed")
                                                             : QStringLiteral("unknown"));
    }
    // Unlike the text line, which leaves out an empty ownName, the object falls back to the device
    // name, so a script need not treat a missing own name as a special case.
    return QJsonObject {
        { QStringLiteral("name"), device.deviceName() },
        { QStringLiteral("default"), isDefault },
        { QStringLiteral("ownName"), ownName.isEmpty() ? device.deviceName() : ownName },
        { QStringLiteral("kind"), kind },
        { QStringLiteral("backend"), device.realm() },
        { QStringLiteral("sampleRate"), sampleRate },
        { QStringLiteral("channelCount"), channelCount },
        { QStringLiteral("sampleFormat"), sampleFormat },
        { QStringLiteral("sampleRates"), intArray(device.supportedSampleRates()) },
        { QStringLiteral("channelCounts"), intArray(device.supportedChannelCounts()) },
        { QStringLiteral("sampleSizes"), intArray(device.supportedSampleSizes()) },
        { QStringLiteral("sampleTypes"), types },
    };
}

QList<Input> inputs()
{
    QList<Input> list;
    const QAudioDeviceInfo defaultDevice = QAudioDeviceInfo::defaultInputDevice();
    const QList<QAudioDeviceInfo> devices = QAudioDeviceInfo::availableDevices(QAudio::AudioInput);
    for (const QAudioDeviceInfo &device : devices) {
        Input input;
        input.device = device;
        input.isDefault = device == defaultDevice;
        const QVariantMap properties
            = CaptureBackends::deviceProperties(QAudio::AudioInput, device);
        const QAudioFormat preferred = device.preferredFormat();
        const QString own = properties.value(QStringLiteral("name")).toString();
        // A backend that gives no name yields an empty string here. That differs from the device
        // name, but assigning it leaves ownName empty, the same result as for a matching name.
        if (own != device.deviceName())
            input.ownName = own;
        const QString kind = properties.value(QStringLiteral("kind")).toString();
        // A kind the backend gave is at most reworded; the realm is consulted only when the answer
        // is empty.
        input.kind = kind.isEmpty() ? kindOfRealm(device) : kindText(kind);
        // The second argument stands in when the key is absent, so rate, channels and format fall
        // back one by one: if the properties hold only a rate of 48000, that rate is kept and the
        // other two come from the preferred format.
        input.sampleRate
            = properties.value(QStringLiteral("sampleRate"), preferred.sampleRate()).toInt();
        input.channelCount
            = properties.value(QStringLiteral("channelCount"), preferred.channelCount()).toInt();
        input.sampleFormat
            = properties.value(QStringLiteral("sampleFormat"), sampleFormatText(preferred))
                  .toString();
        list << input;
    }
    return list;
}

QString resolve(const QString &name)
{
    const QList<QAudioDeviceInfo> devices = QAudioDeviceInfo::availableDevices(QAudio::AudioInput);
    for (const QAudioDeviceInfo &device : devices) {
        // An exact framework name wins and is returned as it is, before a backend could take the
        // same text for an alias.
        if (device.deviceName() == name)
            return name;
    }
    return CaptureBackends::resolveDeviceName(QAudio::AudioInput, name);
}

} // namespace InputCatalog
