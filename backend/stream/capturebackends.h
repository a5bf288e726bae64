// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef CAPTUREBACKENDS_H
#define CAPTUREBACKENDS_H

#include <QList>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QtMultimedia/qaudio.h>

class CaptureBackendExtension;
class QAudioDeviceInfo;
class QAudioSystemFactoryInterface;

// Finds our own audio backends among the framework's audio plugins and hands out what they
// offer beyond the framework (CaptureBackendExtension): device notifiers, typed names. Only
// plugins whose metadata names one of our backends' keys are loaded, through QPluginLoader,
// which shares the instance the framework's own loader made (or makes the one it will use):
// no backend runs twice. A plugin that is not ours is never loaded here.
//
// The lookup is made once per process, at the first call once a QCoreApplication exists, and
// kept: the framework's list of audio plugins does not change either. Any thread; the plugin
// objects belong to the thread that first loaded them.
class CaptureBackends
{
public:
    struct Backend
    {
        QString key; // the plugin's key, its realm in QAudioDeviceInfo
        QPointer<QObject> plugin;
        CaptureBackendExtension *extension = nullptr;
        QAudioSystemFactoryInterface *factory = nullptr;
    };

    // Our backends that answer CaptureBackendExtension, in the framework's library-path order;
    // one per key.
    static QList<Backend> loaded();

    // Every backend's device notifier (see CaptureBackendExtension::deviceNotifier()); empty
    // when none of them notifies, so the device lists are fixed.
    static QList<QObject *> deviceNotifiers();

    // The framework's device name (QAudioDeviceInfo::deviceName()) of a device users name in
    // their sound system's own words ("tone", "@DEFAULT_MONITOR@"); empty when no backend
    // knows the name.
    static QString resolveDeviceName(QAudio::Mode mode, const QString &name);

    // What the device's backend says of it (CaptureBackendExtension::deviceProperties()):
    // its own name, kind and format. Empty for a device of a backend that does not answer.
    static QVariantMap deviceProperties(QAudio::Mode mode, const QAudioDeviceInfo &device);
};

#endif // CAPTUREBACKENDS_H
