// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef PULSESOURCE_H
#define PULSESOURCE_H

#include <QAudioFormat>
#include <QByteArray>
#include <QList>
#include <QString>

struct pa_sample_spec;

// One source of the sound server as a listing saw it: the server's name for it (what a stream
// connects to), the name shown to users (its description, "Monitor of ..." for a sink's
// monitor, made unique within the listing) and its own format.
//
// The device handle the framework keeps is the whole description, so device infos and inputs
// made from a handle later need no server round trip and describe the source as listed. A
// plain value; any thread.
class PulseConnection;

struct PulseSource
{
    QByteArray name;
    QString description;
    QAudioFormat format; // the source's own format, where we can record it as it is
    bool monitor = false;

    QByteArray handle() const;
    static bool fromHandle(const QByteArray &handle, PulseSource *source);

    // The sources of the server `connection` (connected) reaches, as they are now, and which
    // of them is the default (empty when the server names none). False when the server did not
    // answer (the connection failed); then the list is empty. `why` gets the reason.
    static bool query(PulseConnection *connection, QList<PulseSource> *sources,
                      QByteArray *defaultName, QString *why);

    // The server's description of a format, or false when the server has no such sample
    // format.
    static bool toServerFormat(const QAudioFormat &format, pa_sample_spec *sample);
    // Every format the server can deliver, checked without a server (and PCM only).
    static bool isSupported(const QAudioFormat &format);
};

#endif // PULSESOURCE_H
