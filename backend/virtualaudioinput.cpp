// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "virtualaudioinput.h"

#include "virtualaudiolog.h"
#include "virtualcaptureworker.h"
#include "virtualinputdevice.h"
#include "virtualsignalsource.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <sys/eventfd.h>
#include <unistd.h>

// Runs one virtual audio input: a client's start, stop, suspend and resume calls become a pump
// that moves signal bytes into a sink or a pull buffer, plus the state and notify signals around
// it. The pump is driven by a single-shot timer through pumpOnce(), or by a worker whose wake-ups
// reach collectWorkerMail() through a descriptor; both paths lead into progressed() and ended(). A
// slot may stop, restart or delete the input during an emission. Code that goes on afterwards
// therefore checks that the object is alive and that m_run, which halt() raises, is unchanged.
VirtualAudioInput::VirtualAudioInput(const VirtualDeviceDescription &device, QObject *parent)
    : m_device(device)
{
    setParent(parent);
    // pumpOnce() rearms the timer with the wait each pump result asks for, so a repeating timer
    // would add unwanted turns.
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &VirtualAudioInput::pumpOnce);
}

VirtualAudioInput::~VirtualAudioInput()
{
    // No signal from here: the framework deletes us from its own destructor.
    halt();
    m_pump.reset();
    // The notifier must go before the descriptor it watches is closed; left to the parent's child
    // cleanup, it would outlive the descriptor.
    delete m_wakeNotifier;
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void VirtualAudioInput::start(QIODevice *device)
{
    // Replaces a running capture silently: teardown() emits nothing, so the client sees no
    // StoppedState in between.
    teardown();
    m_pullMode = false;
    if (!device || !device->isWritable()) {
        report(QAudio::OpenError, QAudio::StoppedState, true);
        return;
    }
    if (!open(device))
        return;
    // A slot on the report may call start() again, which runs its own driver. The saved run number
    // keeps this outer call from starting a second one. report() is tested first because no member
    // may be read once the input is deleted.
    const quint64 run = m_run;
    if (report(QAudio::NoError, QAudio::ActiveState) && run == m_run && m_pump)
        runDriver();
}

QIODevice *VirtualAudioInput::start()
{
    teardown();
    m_pullMode = true;
    if (!open(nullptr))
        return nullptr;
    // A local QPointer can still be returned if a slot deletes the input, and reads as null if the
    // device has been destroyed.
    QPointer<VirtualInputDevice> device = m_pullDevice;
    const quint64 run = m_run;
    if (report(QAudio::NoError, QAudio::IdleState) && run == m_run && m_pump)
        runDriver();
    return device;
}

// Everything a start needs, or an OpenError report with the input left stopped. The format
// is checked here because the framework passes any format through unchecked.
bool VirtualAudioInput::open(QIODevice *sink)
{
    QString why;
    std::unique_ptr<VirtualSignalSource> source;
    // A faked failure or an unsupported format leaves the message empty, so only a source that
    // could not be opened logs a warning.
    if (!m_device.failStart && m_device.supports(m_format))
        source = VirtualSignalSource::create(m_device, m_format, &why);
    if (!source) {
        if (!why.isEmpty())
            qCWarning(lcVirtualAudio, "%s: %s", qUtf8Printable(m_device.name), qUtf8Printable(why));
        report(QAudio::OpenError, QAudio::StoppedState, true);
        return false;
    }

    // Done before the pump exists, so a failure here leaves m_pump null, which the other methods
    // read as nothing to run.
    if (m_device.thread == VirtualDeviceDescription::Thread::Worker && !openWakeChannel()) {
        report(QAudio::OpenError, QAudio::StoppedState, true);
        return false;
    }
    m_pump = std::make_unique<VirtualCapturePump>(m_device, m_format, std::move(source), &m_volume);
    // A buffer holds at least one block. With 3528-byte blocks, a request for 1000 becomes 3528,
    // 8000 stays as it is, and no request gives 5 * 3528 = 17640.
    m_bufferSize = m_requestedBufferSize > 0 ? qMax(m_requestedBufferSize, m_pump->blockBytes())
                                             : defaultBufferSize();
    if (sink) {
        m_pump->setSink(sink);
    } else {
        auto *device = new VirtualInputDevice(m_bufferSize, this);
        // Queued, so roomFreed() runs from the event loop and not inside the call that made room.
        device->setRoomCallback(
            [this] { QMetaObject::invokeMethod(this, "roomFreed", Qt::QueuedConnection); });
        m_pullDevice = device;
        m_pump->setBuffer(device);
    }
    m_processed = 0;
    m_seen = 0;
    m_notified = 0;
    m_elapsed.start();
    return true;
}

// The worker wakes this thread through an eventfd rather than by posting an event: no object
// changes hands between the threads, and thread sanitizers see the hand-over as a write and
// a read of the descriptor. Made once per input, at its first worker start.
bool VirtualAudioInput::openWakeChannel()
{
    if (m_wakeFd >= 0)
        return true;
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wakeFd < 0) {
        qCWarning(lcVirtualAudio, "cannot create a worker wake-up descriptor: %s",
                  std::strerror(errno));
        return false;
    }
    m_wakeNotifier = new QSocketNotifier(m_wakeFd, QSocketNotifier::Read, this);
    connect(m_wakeNotifier, SIGNAL(activated(int)), this, SLOT(collectWorkerMail()));
    return true;
}

void VirtualAudioInput::runDriver()
{
    if (m_device.thread == VirtualDeviceDescription::Thread::Input) {
        // Even the first block waits for the event loop, so start() returns before any data is
        // delivered.
        m_timer.start(0);
        return;
    }
    // The callback captures the descriptor by value, so the worker thread reads no member of this
    // object.
    const int fd = m_wakeFd;
    m_worker = std::make_unique<VirtualCaptureWorker>(m_pump.get(), [fd] {
        if (::eventfd_write(fd, 1) != 0)
            qCWarning(lcVirtualAudio, "cannot wake the input thread: %s", std::strerror(errno));
    });
    m_worker->start();
}

// A wake-up left by an earlier worker may collect from the current one: harmless, it only
// takes what is there.
void VirtualAudioInput::collectWorkerMail()
{
    // Reading clears the counter, merging several wake-ups into one. It must come before
    // collect(): a wake-up arriving in between then triggers another activation, where the reverse
    // order could swallow it.
    eventfd_t count = 0;
    ::eventfd_read(m_wakeFd, &count);
    if (!m_worker)
        return;
    const VirtualCaptureWorker::Mail mail = m_worker->collect();
    const quint64 run = m_run;
    if (mail.progressed || mail.ended != VirtualCapturePump::Event::None) {
        if (!progressed())
            return;
    }
    // An end collected from one run must not end a new run that a slot has started meanwhile.
    if (run == m_run && mail.ended != VirtualCapturePump::Event::None)
        ended(mail.ended);
}

// Stops whatever drives the pump but keeps the pump, which lets suspend() use it and resume()
// carry on with the same stream.
void VirtualAudioInput::halt()
{
    ++m_run;
    m_timer.stop();
    if (m_worker) {
        m_worker->stop();
        m_worker.reset();
    }
}

void VirtualAudioInput::teardown()
{
    halt();
    if (m_pump) {
        // Saved after the driver has stopped, so processedBytes() still gives the final total once
        // the pump is gone.
        m_processed = m_pump->delivered();
        m_pump.reset();
    }
    if (m_pullDevice) {
        m_pullDevice->close();
        // Deletion is deferred because a slot may call stop() while this very device is emitting
        // its signal.
        m_pullDevice->deleteLater();
        m_pullDevice = nullptr;
    }
}

void VirtualAudioInput::pumpOnce()
{
    if (!m_pump)
        return;
    const quint64 run = m_run;
    const VirtualCapturePump::Result result = m_pump->pump();
    if (result.delivered > 0 && !progressed())
        return;
    if (run != m_run)
        return;
    // A negative wait leaves the timer stopped; roomFreed() can start it again.
    if (result.event != VirtualCapturePump::Event::None)
        ended(result.event);
    else if (result.waitMs >= 0)
        m_timer.start(result.waitMs);
}

void VirtualAudioInput::roomFreed()
{
    if (m_worker)
        m_worker->wake();
    else if (m_pump && !m_timer.isActive()
             && (m_state == QAudio::ActiveState || m_state == QAudio::IdleState))
        m_timer.start(0);
}

// On the input's thread, after the pump has delivered: notifications, and in pull mode the
// client's readyRead. Each emission may stop the input (run changes) or delete it; returns
// false in the second case.
bool VirtualAudioInput::progressed()
{
    if (!m_pump)
        return true;
    const QPointer<VirtualAudioInput> alive(this);
    const quint64 run = m_run;
    const qint64 delivered = m_pump->delivered();
    // Only bytes not yet seen count, so a call made just for an end neither raises the state to
    // Active nor announces data.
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
        if (run != m_run || !m_pump)
            return true;
    }
    const qint64 interval = notifyBytes();
    if (interval <= 0)
        return true;
    // At 44100 Hz, 16-bit stereo and a 1000 ms interval, notifyBytes() is 176400. With 400000
    // bytes delivered, 2 are due, and a large block may emit both in a row.
    const qint64 due = delivered / interval;
    while (m_notified < due) {
        ++m_notified;
        emit notify();
        if (!alive)
            return false;
        if (run != m_run || !m_pump)
            return true;
    }
    return true;
}

void VirtualAudioInput::ended(VirtualCapturePump::Event event)
{
    halt();
    if (event == VirtualCapturePump::Event::Failed) {
        m_processed = m_pump->delivered();
        m_pump.reset();
        report(QAudio::IOError, QAudio::StoppedState);
    } else {
        // The pump and pull buffer stay, so the client can still read what is buffered.
        report(QAudio::NoError, QAudio::IdleState);
    }
}

void VirtualAudioInput::stop()
{
    teardown();
    report(QAudio::NoError, QAudio::StoppedState);
}

void VirtualAudioInput::reset()
{
    if (m_pump)
        m_pump->discardPending();
    if (m_pullDevice)
        m_pullDevice->clearBuffer();
}

void VirtualAudioInput::suspend()
{
    if (m_state != QAudio::ActiveState && m_state != QAudio::IdleState)
        return;
    halt();
    report(QAudio::NoError, QAudio::SuspendedState);
}

void VirtualAudioInput::resume()
{
    if (m_state != QAudio::SuspendedState || !m_pump)
        return;
    // Safe to touch the pump here: suspend() halted the driver, and the next one starts only after
    // the report.
    m_pump->beginSegment();
    const quint64 run = m_run;
    // Pull mode resumes as Idle; progressed() raises it to Active when new bytes arrive.
    if (report(QAudio::NoError, m_pullMode ? QAudio::IdleState : QAudio::ActiveState)
        && run == m_run && m_pump)
        runDriver();
}

// Both values change before either signal goes out, so a handler sees them consistent.
// Returns false when a handler has deleted the input.
bool VirtualAudioInput::report(QAudio::Error error, QAudio::State state, bool always)
{
    const bool errorMoved = m_error != error;
    // A failed start passes always, so StoppedState is announced even if the input was already
    // stopped.
    const bool stateMoved = m_state != state || always;
    m_error = error;
    m_state = state;
    const QPointer<VirtualAudioInput> alive(this);
    if (errorMoved)
        emit errorChanged(error);
    if (!alive)
        return false;
    if (!stateMoved)
        return true;
    if (m_device.lateStateReports) {
        // state() already returns the new value while the signal waits in the queue. Each queued
        // call carries its own state and is dropped if the input is deleted first.
        QMetaObject::invokeMethod(
            this, [this, state] { emit stateChanged(state); }, Qt::QueuedConnection);
        return true;
    }
    emit stateChanged(state);
    return !alive.isNull();
}

int VirtualAudioInput::bytesReady() const
{
    if (m_state != QAudio::ActiveState && m_state != QAudio::IdleState)
        return 0;
    return m_pullDevice ? int(m_pullDevice->buffered()) : 0;
}

int VirtualAudioInput::periodSize() const
{
    return m_pump ? m_pump->blockBytes() : VirtualCapturePump::blockBytesFor(m_device, m_format);
}

void VirtualAudioInput::setBufferSize(int value)
{
    m_requestedBufferSize = value;
}

int VirtualAudioInput::bufferSize() const
{
    if (m_pump)
        return m_bufferSize;
    return m_requestedBufferSize > 0 ? m_requestedBufferSize : defaultBufferSize();
}

// Five periods: room for a client that reads once per event-loop turn to fall a little behind.
int VirtualAudioInput::defaultBufferSize() const
{
    return 5 * periodSize();
}

void VirtualAudioInput::setNotifyInterval(int milliSeconds)
{
    m_notifyInterval = qMax(0, milliSeconds);
    const qint64 interval = notifyBytes();
    // Counts intervals already passed as notified. With 400000 bytes processed and a 176400-byte
    // interval this is 2, so the next signal comes at 529200 and not as a burst for the past.
    m_notified = interval > 0 ? processedBytes() / interval : 0;
}

int VirtualAudioInput::notifyInterval() const
{
    return m_notifyInterval;
}

qint64 VirtualAudioInput::notifyBytes() const
{
    if (m_notifyInterval <= 0 || m_format.bytesPerFrame() <= 0)
        return 0;
    // Widened before multiplying, as 44100 * 60000 overflows an int. The minimum of one frame
    // keeps a tiny interval from becoming 0, which means off.
    const qint64 frames = qMax<qint64>(1, qint64(m_format.sampleRate()) * m_notifyInterval / 1000);
    return frames * m_format.bytesPerFrame();
}

qint64 VirtualAudioInput::processedBytes() const
{
    return m_pump ? m_pump->delivered() : m_processed;
}

qint64 VirtualAudioInput::processedUSecs() const
{
    const int frameBytes = m_format.bytesPerFrame();
    if (frameBytes <= 0 || m_format.sampleRate() <= 0)
        return 0;
    // Whole frames only: 10 bytes of 4-byte frames count as 2, or 45 microseconds at 44100 Hz.
    return processedBytes() / frameBytes * 1000000 / m_format.sampleRate();
}

qint64 VirtualAudioInput::elapsedUSecs() const
{
    if (m_state == QAudio::StoppedState || !m_elapsed.isValid())
        return 0;
    // Runs on through suspension, since only open() restarts the clock.
    return m_elapsed.nsecsElapsed() / 1000;
}

QAudio::Error VirtualAudioInput::error() const
{
    return m_error;
}

QAudio::State VirtualAudioInput::state() const
{
    return m_state;
}

void VirtualAudioInput::setFormat(const QAudioFormat &format)
{
    // Ignored outside StoppedState, because the pump was built for the current format and the byte
    // and time sums rely on it.
    if (m_state == QAudio::StoppedState)
        m_format = format;
}

QAudioFormat VirtualAudioInput::format() const
{
    return m_format;
}

void VirtualAudioInput::setVolume(qreal volume)
{
    // NaN fails every ordered comparison, so it is turned into silence before clamping; 2.5
    // becomes 1.0.
    m_volume = std::isnan(volume) ? 0.0 : qBound(0.0, double(volume), 1.0);
}

qreal VirtualAudioInput::volume() const
{
    return m_volume;
}
