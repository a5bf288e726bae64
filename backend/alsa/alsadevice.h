// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef ALSADEVICE_H
#define ALSADEVICE_H

#include <QAudioFormat>
#include <QByteArray>
#include <QList>
#include <QString>

// One capture PCM as a listing saw it: ALSA's name for it (what snd_pcm_open takes, such as
// "default" or "hw:CARD=USB,DEV=0") and the name shown to users (its hint description on one
// line, made unique within the listing). The device handle the framework keeps is this whole
// description, so infos and inputs made from it later describe the PCM as listed. A plain
// value; any thread.
struct AlsaDevice
{
    QByteArray pcm;
    QString description;

    QByteArray handle() const;
    static bool fromHandle(const QByteArray &handle, AlsaDevice *device);

    // The capture PCMs of ALSA's device hints, `default` first where it is there. Where a
    // sound server is reachable through our PulseAudio backend (soundServerServes()), the PCMs
    // that lead to that server (pulse, pipewire, default) are left out, so no source shows up
    // twice. With no server there at all, the pulse and pipewire PCMs are left out (they could
    // only fail, or start a server of their own when opened). The null PCM (silence),
    // alsa-plugins' converters and effects (which wrap another PCM) and the jack/oss bridges are
    // left out too.
    // PCMs asked for by name (askedPcms()) are listed too, named by that name as given
    // ("hw:1,0"), when ALSA's configuration defines them and they can capture (or are busy),
    // whether ALSA hints them or not and whatever the rules above say; a hinted PCM asked for
    // by its exact name is listed once, under that name.
    static QList<AlsaDevice> list();
    // The PCM names in QTAUDIOCAPTURE_ALSA_DEVICES (or its older name AUDIOCAPTURE_ALSA_DEVICES),
    // separated by ';': how an application (qrecord -D) reaches a PCM that ALSA's hints do not
    // list, as arecord -D does.
    static QList<QByteArray> askedPcms();
    // Cheap, no connection: our (or the framework's) PulseAudio backend is installed and a
    // server socket is there, or PULSE_SERVER names a server that is not a missing socket.
    static bool soundServerServes();

    // ALSA's sample format for `format` (snd_pcm_format_t), or -1 when there is none.
    static int alsaFormat(const QAudioFormat &format);
    // The format `alsaFormat` stands for with the given rate and channels; invalid for one we
    // do not record.
    static QAudioFormat audioFormat(int alsaFormat, int rate, int channels);
};

#endif // ALSADEVICE_H
