// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef TYPEDINPUT_H
#define TYPEDINPUT_H

#include <QAudioDeviceInfo>
#include <QString>

// Turns the name typed after -D into the input device the framework lists. The recorder
// chooses by the framework's name only, so a name typed otherwise (a PulseAudio source's own
// name, "@DEFAULT_MONITOR@", an ALSA PCM such as hw:1,0) is resolved here first and passed on
// as the listed device it names.
//
// Used by ClipRecorder on the main thread, before and while the recording is set up; it holds
// no state of its own beyond what it adds to the ALSA backend's environment.
class TypedInput
{
public:
    // The device a typed name means; the default input for an empty name, a null device for a
    // name nothing knows.
    static QAudioDeviceInfo named(const QString &name);
    // Why a typed name chose nothing, with the names that would have.
    static QString unknownText(const QString &name);

private:
    static QAudioDeviceInfo listed(const QString &name);
};

#endif // TYPEDINPUT_H
