// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef AUDIOCAPTUREQMLPLUGIN_H
#define AUDIOCAPTUREQMLPLUGIN_H

#include <QQmlExtensionPlugin>

// The QML module `QtAudioCapture 1.0`: registers AudioRecorder, AudioInputModel and
// AudioLevel. Loaded by the QML engine from <qml>/QtAudioCapture/ through its qmldir.
class AudioCaptureQmlPlugin : public QQmlExtensionPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QQmlExtensionInterface_iid)

public:
    void registerTypes(const char *uri) override;
};

#endif // AUDIOCAPTUREQMLPLUGIN_H
