// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef PULSEAUDIOINPUT_H
#define PULSEAUDIOINPUT_H

#include "audiocaptureinput.h"
#include "pulsesource.h"

#include <atomic>
#include <memory>

class PulseConnection;
struct pa_mainloop_api;
struct pa_stream;
struct pa_time_event;

// One capture stream from a server source: a record stream on a connection of its own. The
// shared AudioCaptureInput keeps the state machine, volume, notify and pull/push plumbing;
// this class opens the record stream (corked until the start is reported, with one period as
// its fragment size), corks and uncorks it for suspend/resume, and hands every fragment the
// server sends from libpulse's mainloop thread to the input's thread with queueCaptured(),
// which never blocks. A stream the server ends (server gone, source removed: the stream is
// connected with PA_STREAM_DONT_MOVE, so it fails rather than moves) ends the input with
// IOError.
//
// Created by the plugin for the framework's QAudioInput, which owns it; public calls and the
// overrides run on the input's thread, the stream callbacks on the mainloop thread.
// closeCapture() detaches the callbacks under the mainloop lock and then stops the mainloop
// thread, so nothing is handed over once it has returned.
class PulseAudioInput : public AudioCaptureInput
{
    Q_OBJECT

public:
    explicit PulseAudioInput(const PulseSource &source, QObject *parent = nullptr);
    ~PulseAudioInput() override;

protected:
    bool openCapture(const QAudioFormat &format) override;
    void startCapture() override;
    void pauseCapture() override;
    void resumeCapture() override;
    void closeCapture() override;
    qint64 ringBytes(const QAudioFormat &format) const override;

private:
    static void streamStateChanged(pa_stream *stream, void *userdata);
    static void streamReadable(pa_stream *stream, size_t length, void *userdata);
    static void retryDue(pa_mainloop_api *api, pa_time_event *event, const struct timeval *,
                         void *userdata);
    bool keepForLater(qint64 length);
    void readFragments();
    bool cork(bool corked);
    void failed(const char *what);

    const PulseSource m_source;
    std::unique_ptr<PulseConnection> m_connection;
    pa_stream *m_stream = nullptr;
    int m_frameBytes = 1;

    // Mainloop thread only (and the input's thread under the mainloop lock).
    bool m_corked = true;
    bool m_ended = false;
    bool m_opened = false; // the stream reached READY; failures from then on end the input
    QByteArray m_partial; // a frame split across two fragments
    pa_time_event *m_retry = nullptr; // set while a fragment waits in the server for room
    qint64 m_serverSlack = 0; // what may wait there before waiting becomes a loss
    qint64 m_overrunsLogged = 0;
};

#endif // PULSEAUDIOINPUT_H
