// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef AUDIOSYSTEMPLUGINEXTENSION_H
#define AUDIOSYSTEMPLUGINEXTENSION_H

#include <QByteArray>
#include <QtMultimedia/qaudio.h>
#include <QtPlugin>

// The framework takes a default device only from an audio plugin that answers this interface
// (or from one whose key is "default", which then gets its first device). The framework
// declares it in a private header, so it is declared here by its identifier; only that string
// and the one virtual function's place in the table have to match. Every backend plugin of
// ours derives from it. Never deleted through.
class AudioSystemPluginExtension
{
public:
    virtual QByteArray defaultDevice(QAudio::Mode mode) const = 0;

protected:
    ~AudioSystemPluginExtension() = default;
};
Q_DECLARE_INTERFACE(AudioSystemPluginExtension, "org.qt-project.qt.audiosystempluginextension")

#endif // AUDIOSYSTEMPLUGINEXTENSION_H
