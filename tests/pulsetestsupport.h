// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef PULSETESTSUPPORT_H
#define PULSETESTSUPPORT_H

#include "capturebackendextension.h"
#include "pulseserver.h"

#include <QAudioDeviceInfo>
#include <QByteArray>
#include <QString>
#include <QtTest>

// What the sound-server tests share: the servers of one test process (a PulseAudio daemon,
// and PipeWire where it starts), the rows that run a test against each, and the signal
// played into the null sink.
namespace PulseTestSupport {

// Starts the servers for this test process (once); a server that cannot run leaves its
// reason, reported by server() as a skip.
void startServers();
void stopServers();

// The server of a "pulseaudio"/"pipewire" row, made this process's server, or nullptr with
// the reason in *why.
PulseServer *server(const QByteArray &row, QString *why);

// Adds the rows "pulseaudio" and "pipewire" with a column "serverKind".
void addServerRows();
// Adds the column "serverKind"; rows of its own then start with serverRow().
void addServerColumn();
QTestData &serverRow(const char *kind, const char *name);

// Our backend's input device with this name, given a few seconds to appear; a null info if
// it never does.
QAudioDeviceInfo inputNamed(const QString &name);

// Our backend plugin's extension, from the instance the framework loads too.
CaptureBackendExtension *extension();

// A stereo 16-bit frame counter: frame i is (i & 0xffff, (i >> 16) + 1) as signed
// little-endian samples, so every frame differs from every other and from silence.
QByteArray frameCounter(int frames);

// Where a recording of the frame counter breaks off (for a failure message): the runs of
// consecutive counter frames found, and the silence or other frames between them.
QString describeCounter(const QByteArray &recorded);

} // namespace PulseTestSupport

// Skips the test (with the reason) when the row's server is not there.
#define PULSE_SERVER_FOR_ROW(variable)                                                             \
    QFETCH(QByteArray, serverKind);                                                                \
    QString variable##Why;                                                                         \
    PulseServer *variable = PulseTestSupport::server(serverKind, &variable##Why);                  \
    if (!variable)                                                                                 \
        QSKIP(qPrintable(variable##Why));

#endif // PULSETESTSUPPORT_H
