// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef PULSESOURCE_H
#define PULSESOURCE_H

#include <QAudioFormat>
#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QString>

struct pa_sample_spec;

// One source of the sound server as a listing saw it: the server's name for it (what a stream
// connects to), the name shown to users (its description, "Monitor of ..." for a sink's
// monitor, made unique within the listing), its own format, and the format it is best recorded
// in: integer PCM at the source's own rate and channels (16-bit, or the source's own 24 or 32
// bits where it is a wider integer). Sources of float samples (PipeWire's, a sine source) are
// recorded as 16-bit too, the server converting, since float files are what few programs read;
// a client that asks for float gets it.
//
// The device handle the framework keeps is the whole description, so device infos and inputs
// made from a handle later need no server round trip and describe the source as listed. A
// plain value; any thread.
class PulseConnection;

struct PulseSource
{
    QByteArray name;
    QString description;
    QAudioFormat format; // the preferred format, see above
    QByteArray sampleFormat; // the source's own: "s16", "s24", "s32", "f32", "u8", ...
    bool monitor = false;

    QByteArray handle() const;
    static bool fromHandle(const QByteArray &handle, PulseSource *source);

    // The sources of the server `connection` (connected) reaches, as they are now, and which
    // of them is the default (empty when the server names none), and, when asked for, the
    // monitor of the default sink. False when the server did not answer by the deadline or
    // the connection failed; then the list is empty. `why` gets the reason.
    static bool query(PulseConnection *connection, const QDeadlineTimer &deadline,
                      QList<PulseSource> *sources, QByteArray *defaultName, QString *why,
                      QByteArray *defaultMonitor = nullptr);

    // The server's description of a format, or false when the server has no such sample
    // format.
    static bool toServerFormat(const QAudioFormat &format, pa_sample_spec *sample);
    // Every format the server can deliver, checked without a server (and PCM only).
    static bool isSupported(const QAudioFormat &format);
};

#endif // PULSESOURCE_H
