// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef CAPTUREBACKENDPLUGIN_H
#define CAPTUREBACKENDPLUGIN_H

#include "audiosystempluginextension.h"
#include "capturebackendextension.h"

#include <QByteArray>
#include <QList>
#include <QtMultimedia/qaudiosystemplugin.h>

// What every audio-system plugin of ours does alike: it lists input devices only (no output,
// so applications that play keep whatever backend serves them), each under a handle that is
// the device's complete description (Device::handle(), read back by Device::fromHandle()), and
// makes the framework's inputs (Input) and device infos (Info) from a handle. A backend names
// its devices, its default and what CaptureBackendExtension asks; it may refuse to open any
// device for now (opens(): QTAUDIOCAPTURE_VIRTUAL_ONLY for the real ones).
//
// The concrete plugin (a Q_OBJECT with the plugin metadata) derives from this. One instance per
// process, owned by the framework's plugin loader; any thread.
template<typename Device, typename Input, typename Info>
class CaptureBackendPlugin
    : public QAudioSystemPlugin
    , public AudioSystemPluginExtension
    , public CaptureBackendExtension
{
public:
    explicit CaptureBackendPlugin(QObject *parent = nullptr)
        : QAudioSystemPlugin(parent)
    {
    }

    QList<QByteArray> availableDevices(QAudio::Mode mode) const override
    {
        QList<QByteArray> handles;
        if (mode != QAudio::AudioInput)
            return handles;
        const QList<Device> listed = devices();
        for (const Device &device : listed)
            handles.append(device.handle());
        return handles;
    }

    QAbstractAudioInput *createInput(const QByteArray &handle) override
    {
        Device device;
        if (!opens() || !Device::fromHandle(handle, &device))
            return nullptr;
        return new Input(device);
    }

    QAbstractAudioOutput *createOutput(const QByteArray &) override { return nullptr; }

    QAbstractAudioDeviceInfo *createDeviceInfo(const QByteArray &handle, QAudio::Mode mode) override
    {
        Device device;
        if (mode != QAudio::AudioInput || !opens() || !Device::fromHandle(handle, &device))
            return nullptr;
        return new Info(device);
    }

protected:
    // The input devices to list now.
    virtual QList<Device> devices() const = 0;
    // False while no device of this backend may be opened.
    virtual bool opens() const { return true; }
};

#endif // CAPTUREBACKENDPLUGIN_H
