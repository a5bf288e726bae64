// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "audiocaptureinput.h"

#include "capturepulldevice.h"
#include "capturering.h"
#include "capturesamples.h"
#include "capturestreamlog.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <sys/eventfd.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcCaptureStream, "qtaudiocapture.stream", QtWarningMsg)

namespace {

// The most a push-mode wake-up reads from the ring for one write to the client.
constexpr qint64 DrainChunk = 64 * 1024;
// The most one wake-up writes to the client before the thread's other events have their turn.
constexpr qint64 DrainPerWakeUp = 4 * DrainChunk;
// How soon a client's device that took only part of a write is offered the rest again.
constexpr int RetryMs = 10;

} // namespace

// Producers wake this thread through an eventfd rather than by posting an event: no object
// changes hands between the threads, nothing allocates on a sound system's real-time thread,
// and thread sanitizers see the hand-over as a write and a read of the descriptor.
AudioCaptureInput::AudioCaptureInput(QObject *parent)
{
    setParent(parent);
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wakeFd < 0) {
        qCWarning(lcCaptureStream, "cannot create a capture wake-up descriptor: %s",
                  std::strerror(errno));
        return;
    }
    m_wakeNotifier = new QSocketNotifier(m_wakeFd, QSocketNotifier::Read, this);
    connect(m_wakeNotifier, &QSocketNotifier::activated, this, &AudioCaptureInput::wakeUp);
}

AudioCaptureInput::~AudioCaptureInput()
{
    // A subclass has called shutdown(); the framework deletes us from its own destructor, so
    // nothing is emitted from here.
    Q_ASSERT(!m_capturing);
    if (m_pullDevice)
        m_pullDevice->close();
    delete m_wakeNotifier;
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void AudioCaptureInput::shutdown()
{
    teardown();
}

void AudioCaptureInput::start(QIODevice *device)
{
    teardown();
    m_pullMode = false;
    if (!device || !device->isWritable()) {
        report(QAudio::OpenError, QAudio::StoppedState, true);
        return;
    }
    if (!open(device))
        return;
    const quint64 run = m_run;
    if (report(QAudio::NoError, QAudio::ActiveState) && run == m_run && m_capturing)
        startCapture();
}

QIODevice *AudioCaptureInput::start()
{
    teardown();
    m_pullMode = true;
    if (!open(nullptr))
        return nullptr;
    const QPointer<CapturePullDevice> device = m_pullDevice;
    const quint64 run = m_run;
    if (report(QAudio::NoError, QAudio::IdleState) && run == m_run && m_capturing)
        startCapture();
    return device.data();
}

// Everything a start needs, or an OpenError report with the input left stopped. The stream's
// counters and ring are set before the backend opens, since its capture may deliver at once.
bool AudioCaptureInput::open(QIODevice *sink)
{
    const qint64 previous = deliveredBytes();
    m_bufferSize = m_requestedBufferSize > 0 ? qMax(m_requestedBufferSize, periodBytes(m_format))
                                             : defaultBufferSize();
    if (m_wakeFd >= 0) {
        m_sampleBytes = CaptureSamples::sampleBytes(m_format);
        m_ring = std::make_unique<CaptureRing>(qMax<qint64>(m_bufferSize, ringBytes(m_format)));
        m_sink = sink;
        m_delivered.store(0);
        m_overruns.store(0);
        m_overrunBytes.store(0);
        m_ending.store(-1);
        m_roomWanted.store(-1);
        m_overrunsReported = 0;
        m_seen = 0;
        m_notified = 0;
        m_notifyEvery.store(notifyBytes());
        m_outbox.clear();
        m_capturing = openCapture(m_format);
        // What a failed open left half made is released as a close releases it.
        if (!m_capturing)
            closeCapture();
    }
    if (!m_capturing) {
        m_sink = nullptr;
        m_ring.reset();
        m_delivered.store(previous);
        report(QAudio::OpenError, QAudio::StoppedState, true);
        return false;
    }
    if (!sink)
        m_pullDevice = new CapturePullDevice(m_ring.get(), this);
    m_elapsed.start();
    return true;
}

void AudioCaptureInput::closeBackend()
{
    if (!m_capturing)
        return;
    m_capturing = false;
    closeCapture();
}

// Ends the stream without a report. The ring goes once no producer can reach it any more.
void AudioCaptureInput::teardown()
{
    ++m_run;
    closeBackend();
    if (m_pullDevice) {
        m_pullDevice->close();
        m_pullDevice->deleteLater();
        m_pullDevice = nullptr;
    }
    m_sink = nullptr;
    m_outbox.clear();
    m_ring.reset();
}

// What the backend handed over before the stop still goes to a push-mode client, and an end
// the backend reported meanwhile still counts: a client that stops in the same event-loop turn
// as a device failure hears of the failure, and keeps every byte captured before it.
void AudioCaptureInput::stop()
{
    QAudio::Error error = QAudio::NoError;
    if (m_capturing) {
        closeBackend(); // no producer can reach the ring from here on
        const QPointer<AudioCaptureInput> alive(this);
        const quint64 run = m_run;
        if (!m_pullMode && m_state != QAudio::SuspendedState
            && !drainToClient(std::numeric_limits<qint64>::max()))
            error = QAudio::IOError;
        if (!alive || run != m_run)
            return; // the client's device stopped or deleted us from its write
        const int ending = m_ending.exchange(-1);
        if (ending == int(Ending::Failed))
            error = QAudio::IOError;
        else if (ending == int(Ending::FailedToOpen))
            error = QAudio::OpenError;
    }
    teardown();
    report(error, QAudio::StoppedState);
}

void AudioCaptureInput::reset()
{
    discardCapture();
    if (m_ring)
        m_ring->discard();
    m_outbox.clear();
}

void AudioCaptureInput::suspend()
{
    if (m_state != QAudio::ActiveState && m_state != QAudio::IdleState)
        return;
    ++m_run;
    if (m_capturing)
        pauseCapture();
    report(QAudio::NoError, QAudio::SuspendedState);
}

void AudioCaptureInput::resume()
{
    if (m_state != QAudio::SuspendedState || !m_capturing)
        return;
    const quint64 run = m_run;
    if (report(QAudio::NoError, m_pullMode ? QAudio::IdleState : QAudio::ActiveState)
        && run == m_run && m_capturing) {
        resumeCapture();
        post(); // audio that came in while suspended goes out now
    }
}

void AudioCaptureInput::post()
{
    if (m_posted.exchange(true))
        return;
    if (::eventfd_write(m_wakeFd, 1) != 0)
        qCWarning(lcCaptureStream, "cannot wake the input thread: %s", std::strerror(errno));
}

qint64 AudioCaptureInput::queueCaptured(const char *data, qint64 length)
{
    if (length <= 0 || !m_ring)
        return 0;
    const CaptureRing::Regions regions = m_ring->beginWrite(length);
    if (!regions.first) {
        m_overruns.fetch_add(1);
        m_overrunBytes.fetch_add(length);
        post();
        return 0;
    }
    std::memcpy(regions.first, data, size_t(regions.firstLength));
    std::memcpy(regions.second, data + regions.firstLength, size_t(regions.secondLength));
    const double gain = currentVolume();
    if (gain < 1.0) {
        // A sample cut by the end of the storage is scaled in a copy of its own.
        const qint64 cut = regions.firstLength % m_sampleBytes;
        CaptureSamples::applyGain(regions.first, regions.firstLength - cut, m_format, gain);
        qint64 secondAt = 0;
        if (cut > 0 && regions.secondLength > 0) {
            char sample[8];
            const qint64 rest = qMin<qint64>(m_sampleBytes - cut, regions.secondLength);
            std::memcpy(sample, regions.first + regions.firstLength - cut, size_t(cut));
            std::memcpy(sample + cut, regions.second, size_t(rest));
            CaptureSamples::applyGain(sample, cut + rest, m_format, gain);
            std::memcpy(regions.first + regions.firstLength - cut, sample, size_t(cut));
            std::memcpy(regions.second, sample + cut, size_t(rest));
            secondAt = rest;
        }
        CaptureSamples::applyGain(regions.second + secondAt, regions.secondLength - secondAt,
                                  m_format, gain);
    }
    m_ring->endWrite(length);
    if (m_pullMode)
        m_delivered.fetch_add(length);
    post();
    return length;
}

qint64 AudioCaptureInput::captureRoom() const
{
    return m_ring ? m_ring->writable() : 0;
}

qint64 AudioCaptureInput::writeDirect(const char *data, qint64 length)
{
    if (length <= 0 || !m_ring)
        return 0;
    if (m_pullMode) {
        if (!m_ring->write(data, length)) {
            m_overruns.fetch_add(1);
            m_overrunBytes.fetch_add(length);
            post();
            return 0;
        }
        m_delivered.fetch_add(length);
        post();
        return length;
    }
    const qint64 written = m_sink->write(data, length);
    if (written > 0) {
        // A push-mode write leaves the input's thread nothing to do but a notify() that is
        // due: it is woken for that only, not once per block, which at 20 ms blocks from a
        // fast source would cost as much as the write itself.
        const qint64 before = m_delivered.fetch_add(written);
        const qint64 every = m_notifyEvery.load(std::memory_order_relaxed);
        if (every > 0 && (before + written) / every != before / every)
            post();
    }
    return written < 0 ? -1 : written;
}

// Armed, then checked again: a client read in between either sees the request or leaves the
// room this second look finds, so no wake-up is lost (at worst one comes needlessly).
bool AudioCaptureInput::waitForRoom(qint64 length)
{
    if (!m_ring || m_ring->writable() >= length)
        return false;
    m_roomWanted.store(length);
    if (m_ring->writable() < length)
        return true;
    m_roomWanted.store(-1);
    return false;
}

void AudioCaptureInput::clientRead()
{
    const qint64 wanted = m_roomWanted.load();
    if (wanted < 0 || !m_ring || m_ring->writable() < wanted || m_roomWanted.exchange(-1) < 0)
        return;
    // Queued: the client is inside read(), and the backend may deliver from its handler.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_capturing)
                roomAvailable();
        },
        Qt::QueuedConnection);
}

void AudioCaptureInput::endCapture(Ending ending)
{
    int none = -1;
    m_ending.compare_exchange_strong(none, int(ending));
    post();
}

void AudioCaptureInput::scaleSamples(char *data, qint64 length) const
{
    CaptureSamples::applyGain(data, length, m_format, currentVolume());
}

// One wake-up is an ordered sequence: the audio captured so far goes to the client, then the
// progress reports (readyRead, Active, notify), then the end of the stream. The ending is looked
// at before the audio, so that whatever a producer handed over before it ended is certain to be
// in the ring; it is taken only when it is reported, so a client that stops the input from a
// write or a progress report still hears of it from stop(). While push-mode audio is left (a
// burst larger than one wake-up writes, a client that took part of a write) the end waits for
// the next wake-up, which the drain has already asked for: a device that fails after the
// application's thread stalled loses nothing it captured.
void AudioCaptureInput::wakeUp()
{
    eventfd_t count = 0;
    ::eventfd_read(m_wakeFd, &count);
    m_posted.store(false);
    if (!m_ring)
        return;
    const int ending = m_ending.load();
    const QPointer<AudioCaptureInput> alive(this);
    const quint64 run = m_run;
    bool failed = false;
    bool audioLeft = false;
    if (!m_pullMode && m_state != QAudio::SuspendedState) {
        failed = !drainToClient(DrainPerWakeUp);
        if (!alive || run != m_run)
            return;
        audioLeft = !m_outbox.isEmpty() || m_ring->readable() > 0;
    }
    const qint64 overruns = m_overruns.load();
    if (overruns > m_overrunsReported) {
        qCInfo(lcCaptureStream, "overrun: %lld chunks, %lld bytes lost in this stream",
               static_cast<long long>(overruns), static_cast<long long>(m_overrunBytes.load()));
        m_overrunsReported = overruns;
    }
    if (!progressed() || run != m_run)
        return;
    if (!failed && (ending < 0 || audioLeft))
        return;
    m_ending.store(-1);
    if (failed || ending == int(Ending::Failed) || ending == int(Ending::FailedToOpen)) {
        ++m_run;
        closeBackend();
        report(ending == int(Ending::FailedToOpen) ? QAudio::OpenError : QAudio::IOError,
               QAudio::StoppedState);
    } else if (ending == int(Ending::Drained)) {
        ++m_run;
        if (m_capturing)
            pauseCapture();
        report(QAudio::NoError, QAudio::IdleState);
    }
}

// Push mode through the ring, on the input's thread: one write per chunk; what the client
// does not take stays in front for the next wake-up. A wake-up writes at most `limit` bytes
// and leaves the rest to the next one, so that a burst of seconds (a source of fixed latency
// hands them over at once) does not keep the thread's other events, such as the probes'
// buffers, waiting. False when the client's device failed.
bool AudioCaptureInput::drainToClient(qint64 limit)
{
    const QPointer<AudioCaptureInput> alive(this);
    const quint64 run = m_run;
    qint64 written = 0;
    while (m_sink) {
        if (m_outbox.isEmpty()) {
            const qint64 n = qMin(m_ring->readable(), DrainChunk);
            if (n <= 0)
                return true;
            if (written >= limit) {
                post();
                return true;
            }
            m_outbox.resize(int(n));
            m_ring->read(m_outbox.data(), n);
        }
        const qint64 taken = m_sink->write(m_outbox.constData(), m_outbox.size());
        if (!alive || run != m_run)
            return true;
        if (taken < 0)
            return false;
        m_outbox.remove(0, int(taken));
        m_delivered.fetch_add(taken);
        written += taken;
        if (!m_outbox.isEmpty()) {
            retryLater();
            return true;
        }
    }
    return true;
}

// A client that took only part of a write gets the rest soon even when no more audio comes
// to wake us (the source ran dry, the input is suspended and resumed).
void AudioCaptureInput::retryLater()
{
    if (m_retryArmed)
        return;
    m_retryArmed = true;
    QTimer::singleShot(RetryMs, this, [this] {
        m_retryArmed = false;
        post();
    });
}

// On the input's thread, after audio was delivered: in pull mode the move to Active and the
// client's readyRead, then the notifications. Each emission may stop the input (run changes)
// or delete it; returns false in the second case.
bool AudioCaptureInput::progressed()
{
    const QPointer<AudioCaptureInput> alive(this);
    const quint64 run = m_run;
    const qint64 delivered = deliveredBytes();
    const bool fresh = delivered > m_seen;
    m_seen = delivered;
    if (m_pullMode && fresh) {
        if (m_state == QAudio::IdleState && !report(m_error, QAudio::ActiveState))
            return false;
        if (run != m_run)
            return true;
        if (m_pullDevice && m_pullDevice->buffered() > 0)
            m_pullDevice->announce();
        if (!alive)
            return false;
        if (run != m_run || !m_ring)
            return true;
    }
    const qint64 interval = notifyBytes();
    if (interval <= 0)
        return true;
    const qint64 due = delivered / interval;
    while (m_notified < due) {
        ++m_notified;
        emit notify();
        if (!alive)
            return false;
        if (run != m_run || !m_ring)
            return true;
    }
    return true;
}

// Both values change before either signal goes out, so a handler sees them consistent.
// Returns false when a handler has deleted the input.
bool AudioCaptureInput::report(QAudio::Error error, QAudio::State state, bool always)
{
    const bool errorMoved = m_error != error;
    const bool stateMoved = m_state != state || always;
    m_error = error;
    m_state = state;
    const QPointer<AudioCaptureInput> alive(this);
    if (errorMoved)
        emit errorChanged(error);
    if (!alive)
        return false;
    if (!stateMoved)
        return true;
    if (m_queuedStateReports) {
        QMetaObject::invokeMethod(
            this, [this, state] { emit stateChanged(state); }, Qt::QueuedConnection);
        return true;
    }
    emit stateChanged(state);
    return !alive.isNull();
}

int AudioCaptureInput::bytesReady() const
{
    if (m_state != QAudio::ActiveState && m_state != QAudio::IdleState)
        return 0;
    return m_pullDevice ? int(m_pullDevice->buffered()) : 0;
}

int AudioCaptureInput::periodBytes(const QAudioFormat &format) const
{
    const int frameBytes = format.bytesPerFrame();
    if (frameBytes <= 0 || format.sampleRate() <= 0)
        return 0;
    const qint64 frames = qMax<qint64>(1, qint64(format.sampleRate()) * 20 / 1000);
    return int(qMin<qint64>(frames * frameBytes, 64 * 1024 * 1024));
}

qint64 AudioCaptureInput::ringBytes(const QAudioFormat &) const
{
    return m_bufferSize;
}

int AudioCaptureInput::periodSize() const
{
    return periodBytes(m_format);
}

void AudioCaptureInput::setBufferSize(int value)
{
    m_requestedBufferSize = value;
}

int AudioCaptureInput::bufferSize() const
{
    if (m_ring)
        return m_bufferSize;
    return m_requestedBufferSize > 0 ? m_requestedBufferSize : defaultBufferSize();
}

// Five periods: room for a client that reads once per event-loop turn to fall a little behind.
int AudioCaptureInput::defaultBufferSize() const
{
    return 5 * periodSize();
}

void AudioCaptureInput::setNotifyInterval(int milliSeconds)
{
    m_notifyInterval = qMax(0, milliSeconds);
    const qint64 interval = notifyBytes();
    m_notified = interval > 0 ? deliveredBytes() / interval : 0;
    m_notifyEvery.store(interval);
}

int AudioCaptureInput::notifyInterval() const
{
    return m_notifyInterval;
}

qint64 AudioCaptureInput::notifyBytes() const
{
    if (m_notifyInterval <= 0 || m_format.bytesPerFrame() <= 0)
        return 0;
    const qint64 frames = qMax<qint64>(1, qint64(m_format.sampleRate()) * m_notifyInterval / 1000);
    return frames * m_format.bytesPerFrame();
}

qint64 AudioCaptureInput::processedUSecs() const
{
    const int frameBytes = m_format.bytesPerFrame();
    if (frameBytes <= 0 || m_format.sampleRate() <= 0)
        return 0;
    return deliveredBytes() / frameBytes * 1000000 / m_format.sampleRate();
}

qint64 AudioCaptureInput::elapsedUSecs() const
{
    if (m_state == QAudio::StoppedState || !m_elapsed.isValid())
        return 0;
    return m_elapsed.nsecsElapsed() / 1000;
}

QAudio::Error AudioCaptureInput::error() const
{
    return m_error;
}

QAudio::State AudioCaptureInput::state() const
{
    return m_state;
}

void AudioCaptureInput::setFormat(const QAudioFormat &format)
{
    if (m_state == QAudio::StoppedState)
        m_format = format;
}

QAudioFormat AudioCaptureInput::format() const
{
    return m_format;
}

void AudioCaptureInput::setVolume(qreal volume)
{
    m_volume = std::isnan(volume) ? 0.0 : qBound(0.0, double(volume), 1.0);
}

qreal AudioCaptureInput::volume() const
{
    return m_volume;
}

qint64 AudioCaptureInput::overruns() const
{
    return m_overruns.load();
}

qint64 AudioCaptureInput::overrunBytes() const
{
    return m_overrunBytes.load();
}
