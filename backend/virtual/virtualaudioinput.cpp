// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "virtualaudioinput.h"

#include "virtualaudiolog.h"
#include "virtualcapturepump.h"
#include "virtualcaptureworker.h"
#include "virtualsignalsource.h"

// Turns the base class's stream calls into runs of one pump. openCapture() builds the source and
// the pump, startCapture() and resumeCapture() begin a run, and pauseCapture() and closeCapture()
// end it through halt(). A run is driven either by the single-shot timer, rearmed with the wait
// each pump call asks for, or by a worker made anew for that run. The pump has no lock, so the
// driver is halted before this thread changes or frees it.
VirtualAudioInput::VirtualAudioInput(const VirtualDeviceDescription &device, QObject *parent)
    : AudioCaptureInput(parent)
    , m_device(device)
{
    setQueuedStateReports(device.lateStateReports);
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &VirtualAudioInput::pumpOnce);
}

VirtualAudioInput::~VirtualAudioInput()
{
    // Called here and not left to the base destructor, by which time the overrides and members of
    // this class are gone.
    shutdown();
}

// The format is checked here because the framework passes any format through unchecked.
bool VirtualAudioInput::openCapture(const QAudioFormat &format)
{
    QString why;
    std::unique_ptr<VirtualSignalSource> source;
    if (!m_device.failStart && m_device.supports(format))
        source = VirtualSignalSource::create(m_device, format, &why);
    // A device set to fail, or a format outside its lists, leaves `why` empty and is refused
    // without a log line.
    if (!source) {
        if (!why.isEmpty())
            qCWarning(lcVirtualAudio, "%s: %s", qUtf8Printable(m_device.name), qUtf8Printable(why));
        return false;
    }
    m_pump = std::make_unique<VirtualCapturePump>(m_device, format, std::move(source), this);
    return true;
}

void VirtualAudioInput::startCapture()
{
    // No beginSegment() here: the pump's constructor has already started the clock.
    runDriver(Ending::FailedToOpen);
}

void VirtualAudioInput::pauseCapture()
{
    halt();
}

void VirtualAudioInput::resumeCapture()
{
    // Must come before the driver starts. Otherwise the pause would count as time to fill: after 5
    // s with 20 ms blocks, 250 blocks would be due at once.
    m_pump->beginSegment();
    runDriver(Ending::Failed);
}

void VirtualAudioInput::closeCapture()
{
    // The worker holds a plain pointer to the pump, so it is joined before the pump goes.
    halt();
    m_pump.reset();
}

// The worker is held while the pump drops its pending audio, so the two never meet.
void VirtualAudioInput::discardCapture()
{
    if (!m_pump)
        return;
    const bool working = m_worker != nullptr;
    if (working)
        halt();
    m_pump->discardPending();
    if (working)
        runDriver(Ending::Failed);
}

void VirtualAudioInput::roomAvailable()
{
    // An inactive timer means that the pump asked to wait for room. The state check keeps a
    // suspended or stopped stream from being driven again.
    if (m_worker)
        m_worker->wake();
    else if (m_pump && !m_timer.isActive()
             && (state() == QAudio::ActiveState || state() == QAudio::IdleState))
        m_timer.start(0);
}

int VirtualAudioInput::periodBytes(const QAudioFormat &format) const
{
    return VirtualCapturePump::blockBytesFor(m_device, format);
}

// A worker thread that cannot be made (a process limit) ends the stream with `failure`, as a
// real device that cannot start does, instead of an exception that ends the process.
void VirtualAudioInput::runDriver(Ending failure)
{
    if (m_device.thread == VirtualDeviceDescription::Thread::Input) {
        // Goes through the event loop, so the first pump call comes after the caller has returned.
        m_timer.start(0);
        return;
    }
    m_worker = std::make_unique<VirtualCaptureWorker>(
        m_pump.get(), [this](VirtualCapturePump::Event event) {
            endCapture(event == VirtualCapturePump::Event::Failed ? Ending::Failed
                                                                  : Ending::Drained);
        });
    if (!m_worker->start()) {
        qCWarning(lcVirtualAudio, "%s: cannot start the capture thread",
                  qUtf8Printable(m_device.name));
        m_worker.reset();
        endCapture(failure);
    }
}

void VirtualAudioInput::halt()
{
    m_timer.stop();
    if (m_worker) {
        m_worker->stop();
        m_worker.reset();
    }
}

void VirtualAudioInput::pumpOnce()
{
    if (!m_pump)
        return;
    // After an event, or a wait of -1, the timer stays off; in the second case roomAvailable()
    // starts it again.
    const VirtualCapturePump::Result result = m_pump->pump();
    if (result.event != VirtualCapturePump::Event::None)
        endCapture(result.event == VirtualCapturePump::Event::Failed ? Ending::Failed
                                                                     : Ending::Drained);
    else if (result.waitMs >= 0)
        m_timer.start(result.waitMs);
}
