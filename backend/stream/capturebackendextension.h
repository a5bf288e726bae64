// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef CAPTUREBACKENDEXTENSION_H
#define CAPTUREBACKENDEXTENSION_H

#include <QByteArray>
#include <QString>
#include <QVariantMap>
#include <QtMultimedia/qaudio.h>
#include <QtPlugin>

class QObject;

// What our own backend plugins offer beside the framework's audio-system interface, so that
// the media-service plugin (and qrecord) can follow the machine's devices without polling
// every backend. Found on the plugin's root object with qobject_cast (CaptureBackends::loaded()
// looks them up); a backend that is not ours simply does not answer it, and then nothing
// follows. The plugin object owns everything it hands out. Never deleted through.
class CaptureBackendExtension
{
public:
    // An object with a signal `devicesChanged()`, emitted on that object's thread (the thread
    // that created the plugin) once per burst of changes to the input list, a description or
    // the default input. nullptr where the backend cannot tell (the lists are then fixed).
    virtual QObject *deviceNotifier() = 0;

    // The framework's device name for a name users type: a sound server's own source name
    // (as `pactl list short sources` shows it), or an alias such as "@DEFAULT_SOURCE@" and
    // "@DEFAULT_MONITOR@". Empty where this backend knows no such device.
    virtual QByteArray resolveDeviceName(QAudio::Mode mode, const QString &name) const = 0;

    // What a listing shows of one device: "name" (the backend's own name), "kind"
    // ("microphone", "monitor", "alsa", "test"), and its own format as "sampleRate",
    // "channelCount" and "sampleFormat" ("s16", "s24", "s32", "f32", "u8"). Empty for a
    // device this backend does not know.
    virtual QVariantMap deviceProperties(QAudio::Mode mode, const QByteArray &device) const = 0;

protected:
    ~CaptureBackendExtension() = default;
};
Q_DECLARE_INTERFACE(CaptureBackendExtension, "org.qtaudiocapture.capturebackendextension/1.0")

#endif // CAPTUREBACKENDEXTENSION_H
