// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "pulseaudioinput.h"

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

// Opening a stream on a server that is there takes a few round trips; this bounds a server
// that accepted the connection and then stopped answering.
constexpr int OpenTimeoutMs = 3000;
// How soon a fragment left in the server for want of room is read again.
constexpr pa_usec_t RetryUsec = 10 * PA_USEC_PER_MSEC;

void operationDone(pa_stream *, int, void *userdata)
{
    static_cast<PulseConnection *>(userdata)->signal();
}

} // namespace

PulseAudioInput::PulseAudioInput(const PulseSource &source, QObject *parent)
    : AudioCaptureInput(parent)
    , m_source(source)
{
}

PulseAudioInput::~PulseAudioInput()
{
    shutdown();
}

bool PulseAudioInput::openCapture(const QAudioFormat &format)
{
    pa_sample_spec sample;
    if (!PulseSource::toServerFormat(format, &sample)) {
        qCWarning(lcPulse, "%s: the server cannot record this format",
                  qUtf8Printable(m_source.description));
        return false;
    }
    m_frameBytes = int(pa_frame_size(&sample));
    m_partial.clear();
    m_corked = true;
    m_ended = false;
    m_opened = false;
    m_overrunsLogged = 0;

    auto connection = std::make_unique<PulseConnection>();
    QString why;
    if (!connection->connect(OpenTimeoutMs, &why)) {
        qCWarning(lcPulse, "%s: cannot reach the sound server: %s",
                  qUtf8Printable(m_source.description), qUtf8Printable(why));
        return false;
    }

    PulseLocker locker(connection.get());
    // Qt's formats name no channel positions; files (WAV's channel mask), encoders and
    // applications take several channels in WAV's order, which the server's default (AIFF's)
    // is not beyond two.
    pa_channel_map map;
    pa_channel_map_init_extend(&map, sample.channels, PA_CHANNEL_MAP_WAVEEX);
    const QByteArray name = QCoreApplication::applicationName().toUtf8();
    m_stream = pa_stream_new(connection->context(), name.isEmpty() ? "Recording" : name.constData(),
                             &sample, &map);
    if (!m_stream) {
        qCWarning(lcPulse, "%s: cannot create a record stream: %s",
                  qUtf8Printable(m_source.description), qUtf8Printable(connection->errorText()));
        return false;
    }
    m_connection = std::move(connection);
    pa_stream_set_state_callback(m_stream, streamStateChanged, this);
    pa_stream_set_read_callback(m_stream, streamReadable, this);

    // One period per fragment is how often the server hands audio over; the server keeps its
    // own buffer at its default, our ring (ringBytes()) is the application's slack.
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
    while (state == PA_STREAM_CREATING) {
        m_connection->wait();
        state = pa_stream_get_state(m_stream);
    }
    if (state != PA_STREAM_READY) {
        qCWarning(lcPulse, "%s: the server refused the record stream: %s",
                  qUtf8Printable(m_source.description), qUtf8Printable(m_connection->errorText()));
        return false;
    }
    m_opened = true;
    const pa_buffer_attr *granted = pa_stream_get_buffer_attr(m_stream);
    m_serverSlack = granted ? qint64(granted->maxlength) / 2 : 0;
    qCDebug(lcPulse, "%s: recording from %s, fragments of %u bytes",
            qUtf8Printable(m_source.description), m_source.name.constData(),
            granted ? granted->fragsize : 0u);
    return true;
}

// The mainloop thread hands every fragment over at once and cannot wait for the application:
// two seconds of slack carry an application thread that stalls (a dialog, a slow paint) with
// no loss, and only a longer stall counts as an overrun.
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

// Waits for the server's answer: audio read before it belongs to the time before the
// change, and after a cork the server sends nothing more.
bool PulseAudioInput::cork(bool corked)
{
    if (!m_connection || !m_stream)
        return false;
    PulseLocker locker(m_connection.get());
    if (m_ended)
        return false;
    m_corked = corked;
    if (!corked)
        m_partial.clear();
    return m_connection->await(
        pa_stream_cork(m_stream, corked ? 1 : 0, operationDone, m_connection.get()));
}

void PulseAudioInput::closeCapture()
{
    if (!m_connection)
        return;
    {
        PulseLocker locker(m_connection.get());
        if (m_retry) {
            pa_threaded_mainloop_get_api(m_connection->mainloop())->time_free(m_retry);
            m_retry = nullptr;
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

// Mainloop thread. Hands over whole frames; the rare frame split between two fragments is
// joined first.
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
            const char *bytes = static_cast<const char *>(data);
            qint64 left = qint64(length);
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
        pa_stream_drop(m_stream);
    }
    const qint64 count = overruns();
    if (count > m_overrunsLogged) {
        m_overrunsLogged = count;
        qCWarning(lcPulse,
                  "%s: overrun, audio dropped because the application read too late "
                  "(%lld so far, %lld bytes)",
                  qUtf8Printable(m_source.description), count, overrunBytes());
    }
}

// Mainloop thread. A fragment that does not fit the ring stays in the server's buffer, and
// is read again a little later: the server keeps audio for a while (a source of fixed latency
// sends fragments of seconds at once), and only once that slack is used up is the audio
// dropped as an overrun.
bool PulseAudioInput::keepForLater(qint64 length)
{
    if (captureRoom() >= length || qint64(pa_stream_readable_size(m_stream)) > m_serverSlack)
        return false;
    if (!m_retry) {
        m_retry = pa_context_rttime_new(m_connection->context(), pa_rtclock_now() + RetryUsec,
                                        retryDue, this);
    }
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

// Mainloop thread, or the input's thread under the lock.
void PulseAudioInput::failed(const char *what)
{
    if (m_ended)
        return;
    m_ended = true;
    qCWarning(lcPulse, "%s: the record stream %s: %s", qUtf8Printable(m_source.description), what,
              qUtf8Printable(m_connection->errorText()));
    endCapture(Ending::Failed);
}
