// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "inputcatalog.h"

#include "capturebackendextension.h"
#include "pluginpaths.h"

#include <QCoreApplication>
#include <QHash>
#include <QJsonArray>
#include <QPluginLoader>
#include <QScopedPointer>
#include <QtMultimedia/qaudiosystem.h>
#include <QtMultimedia/qaudiosystemplugin.h>

namespace {

// One of our backends: its factory, through which the framework's device names and the
// backend's handles are matched, and its extension.
struct Backend
{
    QAudioSystemFactoryInterface *factory = nullptr;
    CaptureBackendExtension *extension = nullptr;

    QString nameOf(const QByteArray &handle) const
    {
        const QScopedPointer<QAbstractAudioDeviceInfo> info(
            factory->createDeviceInfo(handle, QAudio::AudioInput));
        return info ? info->deviceName() : QString();
    }

    QByteArray handleOf(const QString &name) const
    {
        const QList<QByteArray> handles = factory->availableDevices(QAudio::AudioInput);
        for (const QByteArray &handle : handles) {
            if (nameOf(handle) == name)
                return handle;
        }
        return QByteArray();
    }
};

// Each audio plugin of ours by the realm its devices carry, looked up once. The framework
// loaded the same libraries, so the instances are the ones serving its devices.
const QHash<QString, Backend> &backends()
{
    static const QHash<QString, Backend> found = [] {
        QHash<QString, Backend> byRealm;
        const QStringList files = PluginPaths::audioPluginFiles();
        for (const QString &file : files) {
            QPluginLoader loader(file);
            const QJsonArray keys = loader.metaData()
                                        .value(QStringLiteral("MetaData"))
                                        .toObject()
                                        .value(QStringLiteral("Keys"))
                                        .toArray();
            if (keys.isEmpty() || byRealm.contains(keys.first().toString())
                || loader.metaData().value(QStringLiteral("IID")).toString()
                    != QLatin1String(QAudioSystemFactoryInterface_iid))
                continue;
            QObject *instance = loader.instance();
            Backend backend;
            backend.factory = qobject_cast<QAudioSystemFactoryInterface *>(instance);
            backend.extension = qobject_cast<CaptureBackendExtension *>(instance);
            if (backend.factory && backend.extension)
                byRealm.insert(keys.first().toString(), backend);
        }
        return byRealm;
    }();
    return found;
}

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
    if (realm == QLatin1String("audiocapturepulse"))
        return device.deviceName().startsWith(QLatin1String("Monitor of "))
            ? QStringLiteral("monitor")
            : QStringLiteral("microphone");
    return QStringLiteral("input");
}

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
    QString text
        = QStringLiteral("%1 %2%3: %4, %5 Hz, %6 ch, %7")
              .arg(isDefault ? QLatin1Char('*') : QLatin1Char(' '))
              .arg(device.deviceName(), isDefault ? QStringLiteral(" (default)") : QString(), kind)
              .arg(sampleRate)
              .arg(channelCount)
              .arg(sampleFormat);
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
        QVariantMap properties;
        const auto backend = backends().constFind(device.realm());
        if (backend != backends().constEnd()) {
            const QByteArray handle = backend->handleOf(device.deviceName());
            if (!handle.isEmpty())
                properties = backend->extension->deviceProperties(QAudio::AudioInput, handle);
        }
        const QAudioFormat preferred = device.preferredFormat();
        const QString own = properties.value(QStringLiteral("name")).toString();
        if (own != device.deviceName())
            input.ownName = own;
        const QString kind = properties.value(QStringLiteral("kind")).toString();
        input.kind = kind.isEmpty() ? kindOfRealm(device) : kindText(kind);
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
        if (device.deviceName() == name)
            return name;
    }
    for (const Backend &backend : backends()) {
        const QByteArray handle = backend.extension->resolveDeviceName(QAudio::AudioInput, name);
        if (!handle.isEmpty())
            return backend.nameOf(handle);
    }
    return QString();
}

} // namespace InputCatalog
