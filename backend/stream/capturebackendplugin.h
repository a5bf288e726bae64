// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef CAPTUREBACKENDPLUGIN_H
#define CAPTUREBACKENDPLUGIN_H

#include "audiosystempluginextension.h"
#include "capturebackendextension.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QtMultimedia/qaudiosystemplugin.h>

// What every audio-system plugin of ours does alike: it lists input devices only (no output,
// so applications that play keep whatever backend serves them), each under a handle that is
// the device's complete description (Device::handle(), read back by Device::fromHandle()), and
// makes the framework's inputs (Input) and device infos (Info) from a handle. A backend names
// its devices, its default and what CaptureBackendExtension asks; it may refuse to open any
// device for now (opens(): QTAUDIOCAPTURE_VIRTUAL_ONLY for the real ones), and then still hand
// out what it can make of a handle alone (closedInput(), closedDeviceInfo()). A backend that
// can tell when its devices change makes its notifier (newNotifier()); the plugin makes it once,
// on the first ask, and keeps it on its own thread.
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
        if (!Device::fromHandle(handle, &device))
            return nullptr;
        return opens() ? new Input(device) : closedInput(device);
    }

    QAbstractAudioOutput *createOutput(const QByteArray &) override { return nullptr; }

    QAbstractAudioDeviceInfo *createDeviceInfo(const QByteArray &handle, QAudio::Mode mode) override
    {
        Device device;
        if (mode != QAudio::AudioInput || !Device::fromHandle(handle, &device))
            return nullptr;
        return opens() ? new Info(device) : closedDeviceInfo(device);
    }

    // Made on the first ask, moved to the plugin's thread (where it emits) and owned by the
    // plugin; nullptr while newNotifier() makes none.
    QObject *deviceNotifier() override
    {
        const QMutexLocker lock(&m_notifierMutex);
        if (!m_notifier) {
            m_notifier = newNotifier();
            if (m_notifier) {
                m_notifier->moveToThread(thread());
                m_notifier->setParent(this);
            }
        }
        return m_notifier;
    }

protected:
    // The input devices to list now.
    virtual QList<Device> devices() const = 0;
    // False while no device of this backend may be opened.
    virtual bool opens() const { return true; }
    // What the framework gets for a device while opens() is false: nothing, unless a backend
    // can make an input that fails every open, or a device info from the handle alone.
    virtual QAbstractAudioInput *closedInput(const Device &) { return nullptr; }
    virtual QAbstractAudioDeviceInfo *closedDeviceInfo(const Device &) { return nullptr; }
    // A new notifier, without a parent, or nullptr where this backend cannot tell.
    virtual QObject *newNotifier() { return nullptr; }

private:
    QMutex m_notifierMutex;
    QObject *m_notifier = nullptr; // a child of the plugin once made
};

#endif // CAPTUREBACKENDPLUGIN_H
