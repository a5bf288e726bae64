// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef BACKENDENVIRONMENT_H
#define BACKENDENVIRONMENT_H

#include <QByteArray>
#include <QtGlobal>

// The switches in the environment that every backend of ours honours alike. Read at each call,
// so a test may set them for one listing; any thread.
//
// Every variable is named QTAUDIOCAPTURE_*. Those that users set by their older names keep
// working under them: AUDIOCAPTURE_ALSA_DEVICES, AUDIOCAPTURE_PULSE_BESIDE and
// VIRTUAL_AUDIO_DEVICES (the new name wins where both are set).
namespace BackendEnvironment {

// The value of `name`, or of `oldName` where `name` is not set.
inline QByteArray value(const char *name, const char *oldName = nullptr)
{
    if (qEnvironmentVariableIsSet(name) || !oldName)
        return qgetenv(name);
    return qgetenv(oldName);
}

// QTAUDIOCAPTURE_VIRTUAL_ONLY=1: Qt sees the virtual backend's devices and nothing else. Our
// real backends then list no device and open none, whatever sound server or card is there:
// a test of an application's recording code gets the same inputs on a developer's desktop as
// on CI.
inline bool virtualDevicesOnly()
{
    return qEnvironmentVariableIntValue("QTAUDIOCAPTURE_VIRTUAL_ONLY") != 0;
}

} // namespace BackendEnvironment

#endif // BACKENDENVIRONMENT_H
