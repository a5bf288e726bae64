// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "alsaaudioinput.h"

#include "alsalog.h"
#include "alsapcmopen.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>
#include <vector>

AlsaAudioInput::AlsaAudioInput(const AlsaDevice &device, QObject *parent)
    : AudioCaptureInput(parent)
    , m_device(device)
{
#ifdef QTAUDIOCAPTURE_TEST_HOOKS
    bool ok = false;
    const qint64 failAfter
        = qEnvironmentVariable("QTAUDIOCAPTURE_ALSA_FAIL_AFTER_BYTES").toLongLong(&ok);
    if (ok && failAfter >= 0)
        m_failAfter = failAfter;
    const qint64 overrunAfter
        = qEnvironmentVariable("QTAUDIOCAPTURE_ALSA_OVERRUN_AFTER_BYTES").toLongLong(&ok);
    if (ok && overrunAfter >= 0)
        m_overrunAfter = overrunAfter;
    const qint64 stallAfter
        = qEnvironmentVariable("QTAUDIOCAPTURE_ALSA_STALL_AFTER_BYTES").toLongLong(&ok);
    const int stallMs = qEnvironmentVariableIntValue("QTAUDIOCAPTURE_ALSA_STALL_MS");
    if (ok && stallAfter >= 0 && stallMs > 0) {
        m_stallAfter = stallAfter;
        m_stallMs = stallMs;
    }
#endif
}

AlsaAudioInput::~AlsaAudioInput()
{
    shutdown();
}

bool AlsaAudioInput::openCapture(const QAudioFormat &format)
{
    const QByteArray name = m_device.pcm;
    const int sample = AlsaDevice::alsaFormat(format);
    if (sample < 0 || format.channelCount() <= 0 || format.sampleRate() <= 0) {
        qCWarning(lcAlsa, "%s: no ALSA sample format records this format", name.constData());
        return false;
    }
    // Non-blocking: a device another program holds fails at once (EBUSY) instead of waiting;
    // one whose open hangs fails in a bounded time.
    int error = AlsaPcmOpen::capture(name, &m_pcm);
    if (error < 0) {
        qCWarning(lcAlsa, "%s: cannot open the capture PCM: %s", name.constData(),
                  snd_strerror(error));
        return false;
    }
    m_frameBytes = format.bytesPerFrame();
    m_periodFrames = qMax<unsigned long>(1, periodSize() / m_frameBytes);
    snd_pcm_uframes_t period = m_periodFrames;
    snd_pcm_uframes_t buffer = qMax<snd_pcm_uframes_t>(bufferSize() / m_frameBytes, 2 * period);

    snd_pcm_hw_params_t *hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    const char *step = "the access";
    error = snd_pcm_hw_params_any(m_pcm, hw);
    if (error >= 0)
        error = snd_pcm_hw_params_set_access(m_pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
    if (error >= 0) {
        step = "the sample format";
        error = snd_pcm_hw_params_set_format(m_pcm, hw, snd_pcm_format_t(sample));
    }
    if (error >= 0) {
        step = "the channel count";
        error = snd_pcm_hw_params_set_channels(m_pcm, hw, unsigned(format.channelCount()));
    }
    if (error >= 0) {
        step = "the sample rate";
        error = snd_pcm_hw_params_set_rate(m_pcm, hw, unsigned(format.sampleRate()), 0);
    }
    if (error >= 0) {
        step = "the period";
        int dir = 0;
        error = snd_pcm_hw_params_set_period_size_near(m_pcm, hw, &period, &dir);
    }
    if (error >= 0) {
        step = "the buffer";
        error = snd_pcm_hw_params_set_buffer_size_near(m_pcm, hw, &buffer);
    }
    if (error >= 0) {
        step = "the parameters";
        error = snd_pcm_hw_params(m_pcm, hw);
    }
    if (error < 0) {
        qCWarning(lcAlsa, "%s: the device refuses %s: %s", name.constData(), step,
                  snd_strerror(error));
        return false;
    }
    m_canPause = snd_pcm_hw_params_can_pause(hw) == 1;
    snd_pcm_hw_params_get_period_size(hw, &period, nullptr);
    snd_pcm_hw_params_get_buffer_size(hw, &buffer);
    m_periodFrames = qMax<snd_pcm_uframes_t>(1, period);

    m_rate = format.sampleRate();
    m_batchFrames = batchFrames(m_periodFrames, buffer, m_rate);

    snd_pcm_sw_params_t *sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    error = snd_pcm_sw_params_current(m_pcm, sw);
    if (error >= 0)
        error = snd_pcm_sw_params_set_avail_min(m_pcm, sw, m_batchFrames);
    // Started by us (snd_pcm_start), never by a read.
    if (error >= 0)
        error = snd_pcm_sw_params_set_start_threshold(m_pcm, sw, buffer + 1);
    if (error >= 0)
        error = snd_pcm_sw_params(m_pcm, sw);
    if (error >= 0)
        error = snd_pcm_prepare(m_pcm);
    if (error < 0) {
        qCWarning(lcAlsa, "%s: cannot prepare the capture: %s", name.constData(),
                  snd_strerror(error));
        return false;
    }
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0) {
        qCWarning(lcAlsa, "%s: no eventfd: %s", name.constData(), strerror(errno));
        return false;
    }
    m_paused = false;
    m_read = 0;
    m_xruns = 0;
    qCDebug(lcAlsa,
            "%s: capturing, periods of %lu frames, buffer of %lu frames, read %lu at a time%s",
            name.constData(), static_cast<unsigned long>(period),
            static_cast<unsigned long>(buffer), m_batchFrames, m_canPause ? ", can pause" : "");
    return true;
}

// The capture thread wakes, and wakes the input's thread, once per batch of whole periods
// rather than per period: both wake-ups cost as much as the reading itself. A batch is at most
// half the device's buffer, so as much again is left for a thread kept off the processor before
// the device overruns, and at most 100 ms, so the audio reaches the client soon enough for a
// level shown live; at the default buffer of five 20 ms periods it is two periods.
unsigned long AlsaAudioInput::batchFrames(unsigned long period, unsigned long buffer, int rate)
{
    const unsigned long byBuffer = buffer / period / 2;
    const unsigned long byTime = qMax(1UL, static_cast<unsigned long>(rate) / 10 / period);
    return period * qMax(1UL, qMin(byBuffer, byTime));
}

// Two seconds of slack for the application's thread, as the PulseAudio backend has: a thread
// that stalls (a dialog, a slow paint) loses nothing, the audio waits in the ring and then in
// ALSA's buffer. A source faster than real time (ALSA's file plugin) also no longer waits a
// millisecond whenever a few periods are in the ring.
qint64 AlsaAudioInput::ringBytes(const QAudioFormat &format) const
{
    return qint64(format.bytesForDuration(2 * 1000 * 1000));
}

void AlsaAudioInput::startCapture()
{
    if (!m_pcm)
        return;
    const int error = snd_pcm_start(m_pcm);
    if (error < 0) {
        failed("could not be started", error);
        return;
    }
    startThread(Ending::FailedToOpen);
}

void AlsaAudioInput::pauseCapture()
{
    if (!m_pcm)
        return;
    stopThread();
    readRest();
    if (m_canPause && snd_pcm_state(m_pcm) == SND_PCM_STATE_RUNNING
        && snd_pcm_pause(m_pcm, 1) == 0) {
        m_paused = true;
        return;
    }
    snd_pcm_drop(m_pcm);
}

void AlsaAudioInput::resumeCapture()
{
    if (!m_pcm)
        return;
    if (m_paused) {
        m_paused = false;
        if (snd_pcm_pause(m_pcm, 0) == 0) {
            startThread(Ending::Failed);
            return;
        }
        snd_pcm_drop(m_pcm);
    }
    int error = snd_pcm_prepare(m_pcm);
    if (error >= 0)
        error = snd_pcm_start(m_pcm);
    if (error < 0) {
        failed("could not be resumed", error);
        return;
    }
    startThread(Ending::Failed);
}

void AlsaAudioInput::closeCapture()
{
    stopThread();
    if (m_pcm) {
        readRest();
        snd_pcm_close(m_pcm);
        m_pcm = nullptr;
    }
    if (m_wakeFd >= 0) {
        ::close(m_wakeFd);
        m_wakeFd = -1;
    }
}

// A process that may make no more threads (a process limit) gets a stream that fails to
// start, reported as any failure is, instead of an exception that ends the process.
void AlsaAudioInput::startThread(Ending failure)
{
    m_stop = false;
    m_failed = false;
    try {
        m_thread = std::thread(&AlsaAudioInput::run, this);
    } catch (const std::system_error &error) {
        qCWarning(lcAlsa, "%s: cannot start the capture thread: %s", m_device.pcm.constData(),
                  error.what());
        m_failed = true;
        endCapture(failure);
    }
}

void AlsaAudioInput::stopThread()
{
    if (!m_thread.joinable())
        return;
    m_stop = true;
    const uint64_t one = 1;
    while (::write(m_wakeFd, &one, sizeof one) < 0 && errno == EINTR) { }
    m_thread.join();
    uint64_t count = 0;
    while (::read(m_wakeFd, &count, sizeof count) < 0 && errno == EINTR) { }
}

// The input's thread, with the capture thread joined, at a stop or a pause: what the device
// captured up to then is read as the thread would have read it at its next wake-up. The thread
// waits for a whole batch, so without this a stop would lose up to a batch of the take's end.
void AlsaAudioInput::readRest()
{
    if (m_failed || snd_pcm_state(m_pcm) != SND_PCM_STATE_RUNNING)
        return;
    snd_pcm_sframes_t avail = snd_pcm_avail(m_pcm);
    std::vector<char> buffer(size_t(m_periodFrames) * size_t(m_frameBytes));
    while (avail > 0) {
        const snd_pcm_uframes_t room = snd_pcm_uframes_t(captureRoom() / m_frameBytes);
        const snd_pcm_uframes_t want = std::min({ snd_pcm_uframes_t(avail), m_periodFrames, room });
        if (want == 0)
            return;
        const long frames = snd_pcm_readi(m_pcm, buffer.data(), want);
        if (frames <= 0)
            return;
        m_read += frames * m_frameBytes;
        queueCaptured(buffer.data(), frames * m_frameBytes);
        avail -= frames;
    }
}

// The capture thread.
void AlsaAudioInput::run()
{
    const int count = snd_pcm_poll_descriptors_count(m_pcm);
    if (count <= 0) {
        failed("has no poll descriptors", count);
        return;
    }
    std::vector<pollfd> fds(size_t(count) + 1);
    snd_pcm_poll_descriptors(m_pcm, fds.data(), unsigned(count));
    pollfd &wake = fds[size_t(count)];
    wake.fd = m_wakeFd;
    wake.events = POLLIN;
    const qint64 periodBytes = qint64(m_periodFrames) * m_frameBytes;
    const qint64 batchBytes = qint64(m_batchFrames) * m_frameBytes;
    // One period a read, also when more is there: ALSA's file plugin reads its infile in the
    // pieces asked for, and a FIFO fed a period at a time would return short reads of larger
    // ones. The batch goes to the ring in one piece.
    std::vector<char> buffer(static_cast<size_t>(batchBytes));
    // While the ring is full the thread looks again a millisecond later: a real device has
    // its own buffer to fill meanwhile, and a source faster than real time (ALSA's file plugin)
    // goes on as soon as the client took the audio.
    constexpr int retryMs = 1;

    while (!m_stop.load()) {
        if (captureRoom() < batchBytes) {
            wake.revents = 0;
            poll(&wake, 1, retryMs);
            continue;
        }
        const int ready = poll(fds.data(), fds.size(), -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            failed("could not be polled", -errno);
            return;
        }
        if (wake.revents)
            continue;
        unsigned short events = 0;
        snd_pcm_poll_descriptors_revents(m_pcm, fds.data(), unsigned(count), &events);
        // A hardware PCM wakes us once a batch is there (avail_min). A plugin PCM such as
        // ALSA's pulse PCM makes its descriptor readable, and may report an event, per period
        // whatever avail_min says: the rest of the batch is waited for here instead.
        if (!(events & (POLLIN | POLLERR))) {
            if (m_batchFrames > m_periodFrames)
                waitForBatch(&wake);
            continue;
        }
        if (m_batchFrames > m_periodFrames && !(events & POLLERR) && waitForBatch(&wake))
            continue;
        qint64 filled = 0;
        long frames = 0;
        while (filled + periodBytes <= batchBytes) {
            frames = snd_pcm_readi(m_pcm, buffer.data() + filled, m_periodFrames);
            if (frames == -EAGAIN) {
                frames = 0;
                break;
            }
            if (m_failAfter >= 0 && frames > 0 && m_read + frames * m_frameBytes > m_failAfter) {
                const qint64 rest = m_failAfter - m_read;
                if (rest > 0)
                    filled += rest - rest % m_frameBytes;
                frames = -ENODEV;
            }
            if (m_overrunAfter >= 0 && frames > 0
                && m_read + frames * m_frameBytes > m_overrunAfter) {
                m_overrunAfter = -1;
                m_read += frames * m_frameBytes;
                frames = -EPIPE;
            }
            if (frames <= 0)
                break;
            m_read += frames * m_frameBytes;
            filled += frames * m_frameBytes;
            if (frames < long(m_periodFrames))
                break;
        }
        if (filled > 0)
            queueCaptured(buffer.data(), filled);
        if (frames < 0 && !recover(frames))
            return;
        if (m_stallAfter >= 0 && m_read > m_stallAfter) {
            m_stallAfter = -1;
            wake.revents = 0;
            poll(&wake, 1, m_stallMs);
        }
    }
}

// The capture thread: sleeps until the rest of a batch should be there. True when woken to
// stop.
bool AlsaAudioInput::waitForBatch(pollfd *wake)
{
    const snd_pcm_sframes_t avail = snd_pcm_avail_update(m_pcm);
    if (avail < 0 || static_cast<unsigned long>(avail) >= m_batchFrames)
        return false;
    const qint64 missing = qint64(m_batchFrames) - avail;
    wake->revents = 0;
    return poll(wake, 1, int((missing * 1000 + m_rate - 1) / m_rate)) > 0;
}

// The capture thread. An overrun (-EPIPE) or a suspend of the system (-ESTRPIPE) is
// recovered and recording goes on; anything else ends the stream.
bool AlsaAudioInput::recover(long error)
{
    if (error == -EPIPE) {
        const qint64 count = ++m_xruns;
        qCWarning(lcAlsa,
                  "%s: overrun, the device's buffer filled before it was read (%lld so far)",
                  m_device.pcm.constData(), count);
    }
    if (error == -EPIPE || error == -ESTRPIPE) {
        int result = snd_pcm_recover(m_pcm, int(error), 1);
        if (result >= 0 && snd_pcm_state(m_pcm) == SND_PCM_STATE_PREPARED)
            result = snd_pcm_start(m_pcm);
        if (result >= 0)
            return true;
        error = result;
    }
    failed(error == -ENODEV ? "lost its device" : "failed", error);
    return false;
}

void AlsaAudioInput::failed(const char *what, long error)
{
    qCWarning(lcAlsa, "%s: the capture %s: %s", m_device.pcm.constData(), what,
              snd_strerror(int(error)));
    m_failed = true;
    endCapture(Ending::Failed);
}
