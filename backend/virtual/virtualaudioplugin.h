// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef VIRTUALAUDIOPLUGIN_H
#define VIRTUALAUDIOPLUGIN_H

#include "capturebackendplugin.h"
#include "virtualaudiodeviceinfo.h"
#include "virtualaudioinput.h"
#include "virtualdevicedescription.h"

using VirtualPluginBase
    = CaptureBackendPlugin<VirtualDeviceDescription, VirtualAudioInput, VirtualAudioDeviceInfo>;

// The audio-system plugin the framework loads from <plugin path>/audio/ (key "virtualaudio"):
// lists the virtual input devices, names the default one, and creates their device infos and
// inputs (CaptureBackendPlugin).
//
// Device handles are complete device descriptions (VirtualDeviceDescription::handle()), so the
// plugin keeps no state: every listing reads QTAUDIOCAPTURE_VIRTUAL_DEVICES afresh, and whatever
// the framework creates later from a handle is the device as it was listed. Where the variable
// describes no devices, its one test signal is listed only while no other audio plugin offers
// an input: it stands in for a missing input, never beside a real one. One instance per
// process, owned by the framework's plugin loader; callable from any thread.
class VirtualAudioPlugin : public VirtualPluginBase
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.qt.audiosystemfactory/5.0" FILE "virtualaudio.json")
    Q_INTERFACES(QAudioSystemFactoryInterface AudioSystemPluginExtension CaptureBackendExtension)

public:
    explicit VirtualAudioPlugin(QObject *parent = nullptr);

    QByteArray defaultDevice(QAudio::Mode mode) const override;

    // No notifier (the template makes none): the devices are what the environment described,
    // and a test that changes it changes the lists it builds next, not those built. No names
    // beside the shown ones; kind "test" and the device's preferred format.
    QByteArray resolveDeviceName(QAudio::Mode mode, const QString &name) const override;
    QVariantMap deviceProperties(QAudio::Mode mode, const QByteArray &device) const override;

protected:
    QList<VirtualDeviceDescription> devices() const override;
};

#endif // VIRTUALAUDIOPLUGIN_H
