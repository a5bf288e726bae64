// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "audioinputselector.h"

#include "audiocapturesession.h"
#include "capturebackends.h"
#include "capturedevicewatch.h"

#include <QAudioDeviceInfo>
#include <QPointer>

AudioInputSelector::AudioInputSelector(QObject *parent)
    : QAudioInputSelectorControl(parent)
    , session(qobject_cast<AudioCaptureSession *>(parent))
{
    inputNames = listInputs();
    inputDescriptions = inputNames;
    activeInputName = defaultInput();
    knownDefault = activeInputName;
    connect(new CaptureDeviceWatch(this), &CaptureDeviceWatch::devicesChanged, this,
            &AudioInputSelector::devicesChanged);
}

AudioInputSelector::~AudioInputSelector() = default;

QStringList AudioInputSelector::listInputs()
{
    QStringList names;
    const QList<QAudioDeviceInfo> devices = QAudioDeviceInfo::availableDevices(QAudio::AudioInput);
    for (const QAudioDeviceInfo &device : devices)
        names.append(device.deviceName());
    return names;
}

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
    QString chosen = name;
    if (!name.isEmpty() && !inputNames.contains(name)) {
        const QString resolved = CaptureBackends::resolveDeviceName(QAudio::AudioInput, name);
        if (!resolved.isEmpty())
            chosen = resolved;
    }
    // A choice stands from now on, even the input already selected; the default no longer
    // moves it.
    followsDefault = false;
    if (chosen == activeInputName)
        return;
    activeInputName = chosen;
    session->setCaptureDevice(chosen);
    emit activeInputChanged(chosen);
}

void AudioInputSelector::devicesChanged()
{
    const QStringList names = listInputs();
    const QString newDefault = defaultInput();
    const bool listChanged = names != inputNames;
    if (!listChanged && newDefault == knownDefault)
        return;
    const bool activeWent
        = inputNames.contains(activeInputName) && !names.contains(activeInputName);
    inputNames = names;
    inputDescriptions = names;
    knownDefault = newDefault;

    // The state is complete before any signal goes out: a client that reads the selection
    // from availableInputsChanged() already sees where the next recording goes.
    const QString before = activeInputName;
    if (activeWent)
        followsDefault = true;
    if (followsDefault)
        activeInputName = newDefault;
    // Even a selection that stays is looked up again: its device may be a new one of the
    // same name, or the one the session fell back from may be back.
    session->setCaptureDevice(activeInputName);
    const QString selected = activeInputName;

    const QPointer<AudioInputSelector> alive(this);
    emit availableInputsChanged();
    // A handler may have chosen an input of its own (announced already) or deleted the
    // recorder.
    if (alive && selected != before && activeInputName == selected)
        emit activeInputChanged(selected);
}
