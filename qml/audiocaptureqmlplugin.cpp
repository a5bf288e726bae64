// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "audiocaptureqmlplugin.h"

#include "audioinputmodel.h"
#include "audiolevel.h"
#include "qmlaudiorecorder.h"

#include <QtQml>

// Registers three C++ classes as creatable QML types, each at version 1.0, under the URI that the
// QML engine passes in.
void AudioCaptureQmlPlugin::registerTypes(const char *uri)
{
    qmlRegisterType<QmlAudioRecorder>(uri, 1, 0, "AudioRecorder");
    qmlRegisterType<AudioInputModel>(uri, 1, 0, "AudioInputModel");
    qmlRegisterType<AudioLevel>(uri, 1, 0, "AudioLevel");
}
