// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "pulseaudioinput.h"

#include "backendenvironment.h"
#include "pulseclient.h"
#include "pulseconnection.h"
#include "pulselog.h"

#include <QCoreApplication>

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/rtclock.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

namespace {

// The most an open waits for the server, connecting included; a server that is there answers
// in a few milliseconds.
constexpr int OpenTimeoutMs = 2000;
// The most a pause, resume or stop waits for the server's answer. A stop reads until then
// what the server sent before it.
constexpr int AnswerTimeoutMs = 2000;
// How soon a fragment left in the server for want of room is read again.
constexpr pa_usec_t RetryUsec = 10 * PA_USEC_PER_MSEC;
// A running stream asks the server for its timing this often; a server that leaves that many
// of these periods unanswered has stopped (SIGSTOP, hung) and the stream ends.
constexpr pa_usec_t PingUsec = PA_USEC_PER_SEC;
constexpr int PingsBeforeGivingUp = 3;

void operationDone(pa_stream *, int, void *userdata)
{
    static_cast<PulseConnection *>(userdata)->signal();
}

pa_time_event *timerIn(PulseConnection *connection, pa_usec_t usec, pa_time_event_cb_t callback,
                       void *userdata)
{
    return pa_context_rttime_new(connection->context(), pa_rtclock_now() + usec, callback,
                                 userdata);
}

} // namespace

PulseAudioInput::PulseAudioInput(const PulseSource &source, bool refused, QObject *parent)
    : AudioCaptureInput(parent)
    , m_source(source)
    , m_refused(refused)
{
}

bool PulseAudioInput::confinedToVirtualDevices()
{
    return BackendEnvironment::virtualDevicesOnly();
}

PulseAudioInput::~PulseAudioInput()
{
    shutdown();
}

bool PulseAudioInput::openCapture(const QAudioFormat &format)
{
    if (m_refused || confinedToVirtualDevices()) {
        qCInfo(lcPulse, "%s: not opened, this process records from virtual devices only",
               qUtf8Printable(m_source.description));
        return false;
    }
    pa_sample_spec sample;
    if (!PulseSource::toServerFormat(format, &sample)) {
        qCWarning(lcPulse, "%s: the server cannot record this format",
                  qUtf8Printable(m_source.description));
        return false;
    }
    m_frameBytes = int(pa_frame_size(&sample));
    m_bytesPerSecond = qMax<qint64>(1, qint64(pa_bytes_per_second(&sample)));
    m_partial.clear();
    m_corked = true;
    m_ended = false;
    m_opened = false;
    m_pingsUnanswered = 0;
    m_overrunsLogged = 0;

    const QDeadlineTimer deadline(OpenTimeoutMs);
    QString why;
    m_connection = PulseClient::instance().connection(deadline, &why);
    if (!m_connection) {
        qCWarning(lcPulse, "%s: cannot reach the sound server: %s",
                  qUtf8Printable(m_source.description), qUtf8Printable(why));
        return false;
    }

    PulseLocker locker(m_connection.get());
    // Qt's formats name no channel positions; files (WAV's channel mask), encoders and
    // applications take several channels in WAV's order, which the server's default (AIFF's)
    // is not beyond two.
    pa_channel_map map;
    pa_channel_map_init_extend(&map, sample.channels, PA_CHANNEL_MAP_WAVEEX);
    const QByteArray name = QCoreApplication::applicationName().toUtf8();
    m_stream = pa_stream_new(m_connection->context(),
                             name.isEmpty() ? "Recording" : name.constData(), &sample, &map);
    if (!m_stream) {
        qCWarning(lcPulse, "%s: cannot create a record stream: %s",
                  qUtf8Printable(m_source.description), qUtf8Printable(m_connection->errorText()));
        return false;
    }
    pa_stream_set_state_callback(m_stream, streamStateChanged, this);
    pa_stream_set_read_callback(m_stream, streamReadable, this);

    // One period per fragment is how often the server hands audio over; the server keeps its
    // own buffer at its default (its largest), our ring (ringBytes()) is the application's
    // slack.
    pa_buffer_attr attr;
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(-1);
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(-1);
    attr.fragsize = uint32_t(periodBytes(format));
    const pa_stream_flags_t flags = pa_stream_flags_t(
        PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(m_stream, m_source.name.constData(), &attr, flags) < 0) {
        qCWarning(lcPulse, "%s: cannot connect a record stream: %s",
                  qUtf8Printable(m_source.description), qUtf8Printable(m_connection->errorText()));
        return false;
    }
    pa_stream_state_t state = pa_stream_get_state(m_stream);
    while (state == PA_STREAM_CREATING && m_connection->waitUntil(deadline))
        state = pa_stream_get_state(m_stream);
    state = pa_stream_get_state(m_stream);
    if (state == PA_STREAM_CREATING) {
        qCWarning(lcPulse, "%s: the server did not answer within %d ms",
                  qUtf8Printable(m_source.description), OpenTimeoutMs);
        PulseClient::instance().unanswered(m_connection.get());
        return false;
    }
    if (state != PA_STREAM_READY) {
        qCWarning(lcPulse, "%s: the server refused the record stream: %s",
                  qUtf8Printable(m_source.description), qUtf8Printable(m_connection->errorText()));
        return false;
    }
    m_opened = true;
    const pa_buffer_attr *granted = pa_stream_get_buffer_attr(m_stream);
    // libpulse drops, without a word, what arrives while its buffer is full: the stream ends
    // before that.
    m_serverSlack = granted ? qint64(granted->maxlength) * 3 / 4 : 0;
    m_ping = timerIn(m_connection.get(), PingUsec, pingDue, this);
    qCDebug(lcPulse, "%s: recording from %s, fragments of %u bytes",
            qUtf8Printable(m_source.description), m_source.name.constData(),
            granted ? granted->fragsize : 0u);
    return true;
}

// The mainloop thread hands every fragment over at once and cannot wait for the application:
// two seconds of slack carry an application thread that stalls (a dialog, a slow paint) with
// the fragments handed over at once; beyond that they wait in libpulse's buffer.
qint64 PulseAudioInput::ringBytes(const QAudioFormat &format) const
{
    return qint64(format.bytesForDuration(2 * 1000 * 1000));
}

void PulseAudioInput::startCapture()
{
    cork(false);
}

void PulseAudioInput::pauseCapture()
{
    cork(true);
}

void PulseAudioInput::resumeCapture()
{
    cork(false);
}

// A cork waits, briefly, for the server's answer: until then the audio still comes and is kept,
// since it belongs to the time before the pause and the server sends it before the answer.
bool PulseAudioInput::cork(bool corked)
{
    if (!m_connection || !m_stream)
        return false;
    PulseLocker locker(m_connection.get());
    if (m_ended)
        return false;
    if (!corked) {
        // Nothing to wait for: the audio simply starts to come.
        m_corked = false;
        m_partial.clear();
        pa_operation *operation = pa_stream_cork(m_stream, 0, nullptr, nullptr);
        if (operation)
            pa_operation_unref(operation);
        return operation != nullptr;
    }
    const bool answered = m_connection->await(
        pa_stream_cork(m_stream, corked ? 1 : 0, operationDone, m_connection.get()),
        QDeadlineTimer(AnswerTimeoutMs));
    if (corked) {
        readFragments();
        m_corked = true;
    }
    if (!answered && m_connection->timedOut())
        stopAnswering();
    return answered;
}

void PulseAudioInput::closeCapture()
{
    if (!m_connection)
        return;
    {
        PulseLocker locker(m_connection.get());
        pa_mainloop_api *api = pa_threaded_mainloop_get_api(m_connection->mainloop());
        // What the server sent before the stop still reaches the client: corked and answered,
        // it has sent all it will.
        if (m_stream && m_opened && !m_ended && !m_corked && !m_connection->hasFailed()) {
            const bool answered = m_connection->await(
                pa_stream_cork(m_stream, 1, operationDone, m_connection.get()),
                QDeadlineTimer(AnswerTimeoutMs));
            if (m_retry) {
                api->time_free(m_retry);
                m_retry = nullptr;
            }
            m_serverSlack = -1; // no more waiting for room: what does not fit is an overrun
            const qint64 before = overruns();
            readFragments();
            // Audio captured before the stop that the client never got makes the take a failed
            // one (stop() reports it), not a short one.
            if (overruns() > before)
                endCapture(Ending::Failed);
            if (!answered && m_connection->timedOut())
                PulseClient::instance().unanswered(m_connection.get());
        }
        m_corked = true;
        if (m_retry) {
            api->time_free(m_retry);
            m_retry = nullptr;
        }
        if (m_ping) {
            api->time_free(m_ping);
            m_ping = nullptr;
        }
        if (m_pingPending) {
            pa_operation_cancel(m_pingPending);
            pa_operation_unref(m_pingPending);
            m_pingPending = nullptr;
        }
        if (m_stream) {
            pa_stream_set_state_callback(m_stream, nullptr, nullptr);
            pa_stream_set_read_callback(m_stream, nullptr, nullptr);
            pa_stream_disconnect(m_stream);
            pa_stream_unref(m_stream);
            m_stream = nullptr;
        }
    }
    m_connection.reset();
}

void PulseAudioInput::streamStateChanged(pa_stream *stream, void *userdata)
{
    auto *input = static_cast<PulseAudioInput *>(userdata);
    // While opening, openCapture() waits for the outcome and reports it itself.
    if (!input->m_opened) {
        input->m_connection->signal();
        return;
    }
    switch (pa_stream_get_state(stream)) {
    case PA_STREAM_FAILED:
        input->failed("failed");
        break;
    case PA_STREAM_TERMINATED:
        input->failed("was ended by the server");
        break;
    default:
        break;
    }
    input->m_connection->signal();
}

void PulseAudioInput::streamReadable(pa_stream *, size_t, void *userdata)
{
    static_cast<PulseAudioInput *>(userdata)->readFragments();
}

// Mainloop thread, or the input's thread under the lock.
void PulseAudioInput::readFragments()
{
    while (pa_stream_readable_size(m_stream) > 0) {
        const void *data = nullptr;
        size_t length = 0;
        if (pa_stream_peek(m_stream, &data, &length) < 0) {
            failed("could not be read");
            return;
        }
        if (length == 0)
            break;
        if (data && !m_corked && !m_ended) {
            if (keepForLater(qint64(length) + m_partial.size()))
                return;
            qint64 take = qint64(length);
            if (m_serverSlack < 0) {
                // The last read at a stop: what fits goes, the rest is counted as lost.
                const qint64 room = captureRoom() - captureRoom() % m_frameBytes;
                if (take > room + m_frameBytes) {
                    hand(static_cast<const char *>(data), room);
                    data = static_cast<const char *>(data) + room;
                    take -= room;
                }
            }
            hand(static_cast<const char *>(data), take);
        }
        pa_stream_drop(m_stream);
    }
    // Only at a stop, with the ring full, does audio go this way.
    const qint64 count = overruns();
    if (count > m_overrunsLogged) {
        m_overrunsLogged = count;
        qCWarning(lcPulse, "%s: the application did not take the last %.2f s of audio",
                  qUtf8Printable(m_source.description),
                  double(overrunBytes()) / double(m_bytesPerSecond));
    }
}

// Whole frames go to the ring; the rare frame split between two fragments is joined first.
void PulseAudioInput::hand(const char *bytes, qint64 left)
{
    if (!m_partial.isEmpty()) {
        const qint64 fill = qMin<qint64>(left, m_frameBytes - m_partial.size());
        m_partial.append(bytes, int(fill));
        bytes += fill;
        left -= fill;
        if (m_partial.size() == m_frameBytes) {
            queueCaptured(m_partial.constData(), m_partial.size());
            m_partial.clear();
        }
    }
    const qint64 whole = left - left % m_frameBytes;
    if (whole > 0)
        queueCaptured(bytes, whole);
    if (left > whole)
        m_partial.append(bytes + whole, int(left - whole));
}

// A fragment that does not fit the ring stays in libpulse's buffer and is read again a little
// later. Once that buffer is near full, waiting longer would lose audio in the middle of the
// take without a word: the stream ends as a failure instead, the file gapless up to here.
bool PulseAudioInput::keepForLater(qint64 length)
{
    if (captureRoom() >= length || m_serverSlack < 0)
        return false;
    const qint64 waiting = qint64(pa_stream_readable_size(m_stream));
    if (waiting > m_serverSlack) {
        qCWarning(lcPulse,
                  "%s: the application fell %.1f s behind the audio, more than the server "
                  "holds; the recording ends here and the %.1f s waiting are lost",
                  qUtf8Printable(m_source.description),
                  double(waiting + captureRoom()) / double(m_bytesPerSecond),
                  double(waiting) / double(m_bytesPerSecond));
        failed("could not be kept");
        return true;
    }
    if (!m_retry)
        m_retry = timerIn(m_connection.get(), RetryUsec, retryDue, this);
    return m_retry != nullptr;
}

void PulseAudioInput::retryDue(pa_mainloop_api *api, pa_time_event *event, const struct timeval *,
                               void *userdata)
{
    auto *input = static_cast<PulseAudioInput *>(userdata);
    api->time_free(event);
    input->m_retry = nullptr;
    if (input->m_stream)
        input->readFragments();
}

void PulseAudioInput::pingDue(pa_mainloop_api *api, pa_time_event *event, const struct timeval *,
                              void *userdata)
{
    auto *input = static_cast<PulseAudioInput *>(userdata);
    api->time_free(event);
    input->m_ping = nullptr;
    if (!input->m_stream || input->m_ended)
        return;
    if (input->m_pingPending) {
        if (++input->m_pingsUnanswered >= PingsBeforeGivingUp) {
            input->stopAnswering();
            return;
        }
    } else {
        input->m_pingPending = pa_stream_update_timing_info(input->m_stream, pingAnswered, input);
        input->m_pingsUnanswered = 0;
    }
    input->m_ping = timerIn(input->m_connection.get(), PingUsec, pingDue, input);
}

void PulseAudioInput::pingAnswered(pa_stream *, int, void *userdata)
{
    auto *input = static_cast<PulseAudioInput *>(userdata);
    if (input->m_pingPending) {
        pa_operation_unref(input->m_pingPending);
        input->m_pingPending = nullptr;
    }
}

// Mainloop thread, or the input's thread under the lock.
void PulseAudioInput::stopAnswering()
{
    if (m_ended)
        return;
    m_ended = true;
    qCWarning(lcPulse, "%s: the sound server stopped answering; the recording ends",
              qUtf8Printable(m_source.description));
    PulseClient::instance().unanswered(m_connection.get());
    endCapture(Ending::Failed);
}

// Mainloop thread, or the input's thread under the lock.
void PulseAudioInput::failed(const char *what)
{
    if (m_ended)
        return;
    m_ended = true;
    if (m_connection->errorCode() != 0)
        qCWarning(lcPulse, "%s: the record stream %s: %s", qUtf8Printable(m_source.description),
                  what, qUtf8Printable(m_connection->errorText()));
    else
        qCWarning(lcPulse, "%s: the record stream %s", qUtf8Printable(m_source.description), what);
    endCapture(Ending::Failed);
}
