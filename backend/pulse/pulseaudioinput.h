// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef PULSEAUDIOINPUT_H
#define PULSEAUDIOINPUT_H

#include "audiocaptureinput.h"
#include "pulsesource.h"

#include <memory>

class PulseConnection;
struct pa_mainloop_api;
struct pa_operation;
struct pa_stream;
struct pa_time_event;

// One capture stream from a server source: a record stream on the process's one connection
// (PulseClient). The shared AudioCaptureInput keeps the state machine, volume, notify and
// pull/push plumbing; this class opens the record stream (corked until the start is reported,
// with one period as its fragment size), corks and uncorks it for suspend/resume, and hands
// every fragment the server sends from libpulse's mainloop thread to the input's thread with
// queueCaptured(), which never blocks.
//
// Nothing is lost without a word: a fragment that does not fit the ring waits in libpulse's
// buffer; audio that arrives until the server has answered a pause or a stop is kept (the
// server's answer comes after everything it sent before); and when the application falls
// further behind than the server can hold, the stream ends as a failure (IOError) with all
// it took delivered, instead of leaving a gap. A stream the server ends (server gone, source
// removed: the stream is connected with PA_STREAM_DONT_MOVE, so it fails rather than moves),
// or a server that stops answering the stream's regular timing requests, ends the input with
// IOError too.
//
// Created by the plugin for the framework's QAudioInput, which owns it; public calls and the
// overrides run on the input's thread, the stream callbacks on the mainloop thread. Every wait
// on the server there has a short deadline. closeCapture() detaches the callbacks and timers
// under the mainloop lock, so nothing is handed over once it has returned.
class PulseAudioInput : public AudioCaptureInput
{
    Q_OBJECT

public:
    // A `refused` input fails every open (OpenError), for a backend that serves nothing.
    explicit PulseAudioInput(const PulseSource &source, bool refused = false,
                             QObject *parent = nullptr);
    ~PulseAudioInput() override;

    // QTAUDIOCAPTURE_VIRTUAL_ONLY=1: the process records from the virtual devices only.
    static bool confinedToVirtualDevices();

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
    static void pingDue(pa_mainloop_api *api, pa_time_event *event, const struct timeval *,
                        void *userdata);
    static void pingAnswered(pa_stream *stream, int success, void *userdata);
    bool keepForLater(qint64 length);
    void readFragments();
    void hand(const char *bytes, qint64 length);
    bool cork(bool corked);
    void failed(const char *what);
    void stopAnswering();

    const PulseSource m_source;
    const bool m_refused;
    std::shared_ptr<PulseConnection> m_connection;
    pa_stream *m_stream = nullptr;
    int m_frameBytes = 1;
    qint64 m_bytesPerSecond = 1;

    // Mainloop thread only (and the input's thread under the mainloop lock).
    bool m_corked = true;
    bool m_ended = false;
    bool m_opened = false; // the stream reached READY; failures from then on end the input
    QByteArray m_partial; // a frame split across two fragments
    pa_time_event *m_retry = nullptr; // set while a fragment waits in the server for room
    pa_time_event *m_ping = nullptr; // the next timing request
    pa_operation *m_pingPending = nullptr; // a timing request not answered yet
    int m_pingsUnanswered = 0; // ping periods it has been waiting
    qint64 m_serverSlack = 0; // what may wait in libpulse's buffer before it would drop audio
    qint64 m_overrunsLogged = 0;
};

#endif // PULSEAUDIOINPUT_H
