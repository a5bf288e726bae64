// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "audioinputselector.h"

#include "audiocapturesession.h"

#include <QAudioDeviceInfo>

AudioInputSelector::AudioInputSelector(QObject *parent)
    : QAudioInputSelectorControl(parent)
    , session(qobject_cast<AudioCaptureSession *>(parent))
{
    const QList<QAudioDeviceInfo> devices = QAudioDeviceInfo::availableDevices(QAudio::AudioInput);
    for (const QAudioDeviceInfo &device : devices) {
        inputNames.append(device.deviceName());
        inputDescriptions.append(device.deviceName());
    }
    activeInputName = defaultInput();
}

AudioInputSelector::~AudioInputSelector() = default;

QList<QString> AudioInputSelector::availableInputs() const
{
    return inputNames;
}

QString AudioInputSelector::inputDescription(const QString &name) const
{
    const int index = inputNames.indexOf(name);
    return index < 0 ? QString() : inputDescriptions.at(index);
}

QString AudioInputSelector::defaultInput() const
{
    return QAudioDeviceInfo::defaultInputDevice().deviceName();
}

QString AudioInputSelector::activeInput() const
{
    return activeInputName;
}

void AudioInputSelector::setActiveInput(const QString &name)
{
    if (name == activeInputName)
        return;
    activeInputName = name;
    session->setCaptureDevice(name);
    emit activeInputChanged(name);
}
