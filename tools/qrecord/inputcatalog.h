// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef INPUTCATALOG_H
#define INPUTCATALOG_H

#include <QAudioDeviceInfo>
#include <QJsonObject>
#include <QList>
#include <QString>

// The input devices as qrecord lists them, and the names users type for them. Our backends
// answer through their extension interface (capturebackendextension.h): a device's kind, its
// own format, the sound server's own name for it, and aliases such as "@DEFAULT_MONITOR@". For
// a device of a backend that does not answer, the framework's preferred format and the
// backend's realm stand in.
//
// Functions of the main thread, called once the plugin paths are settled.
namespace InputCatalog {

struct Input
{
    QAudioDeviceInfo device;
    bool isDefault = false;
    // The backend's own name, where it differs from the framework's device name.
    QString ownName;
    // "microphone", "monitor", "ALSA PCM", "test signal", or "input" where nobody says.
    QString kind;
    int sampleRate = 0;
    int channelCount = 0;
    // "s16", "s24", "s32", "f32", "u8".
    QString sampleFormat;

    // "* second (default): test signal, 44100 Hz, 1 ch, s16"
    QString line() const;
    // Everything known of the device, for scripts.
    QJsonObject record() const;
};

QList<Input> inputs();

// The framework's device name for `name` as a user typed it: a device name as the framework
// lists it, or a name or alias a backend of ours resolves. Empty when nobody knows it.
QString resolve(const QString &name);

} // namespace InputCatalog

#endif // INPUTCATALOG_H
