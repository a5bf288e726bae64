// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "probefanout.h"

#include "audiocaptureprobecontrol.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMutexLocker>
#include <QPointer>
#include <QTimerEvent>

#include <cstring>
#include <limits>

namespace {

// By default the most a probe's receiver may fall behind, and never less than this many of the
// largest blocks the input wrote: a source that hands out second-long fragments (PulseAudio's
// sine source does) would otherwise lose blocks to a receiver that keeps up.
constexpr qint64 probeBacklogUsecs = 2000000;
constexpr qint64 backlogBlocks = 4;

const QEvent::Type handOutEvent = QEvent::Type(QEvent::registerEventType());
// While blocks come faster than their receivers are woken (a burst, a source faster than real
// time), they are handed out this often instead of once per wake-up of the writer.
constexpr int batchMs = 2;

} // namespace

void ProbeFanOut::startProbes(const QAudioFormat &format)
{
    probeFormat = format;
    probing = format.isValid();
    probeFrameBytes = format.isValid() ? qMax(format.bytesPerFrame(), 1) : 1;
    // The environment may change the bound, for clients that read a source faster than real
    // time and need every buffer; 0 or less lifts it.
    bool set = false;
    const int backlogMs = qEnvironmentVariableIntValue("QTAUDIOCAPTURE_PROBE_BACKLOG_MS", &set);
    const qint64 backlogUsecs = set ? qint64(backlogMs) * 1000 : probeBacklogUsecs;
    probeBacklogLimit = backlogUsecs <= 0 ? std::numeric_limits<qint64>::max()
        : format.isValid()                ? format.bytesForDuration(backlogUsecs)
                                          : 0;
    probeKickBytes = probeBacklogLimit / 2;
    backlogGrows = !set;
    probeCarry.reserve(probeFrameBytes);
    probeCarry.resize(0);
}

void ProbeFanOut::stopProbes()
{
    probeFormat = QAudioFormat();
    probing = false;
    // Less than one frame: never a buffer of its own.
    probeCarry.resize(0);
    probeJoined = QByteArray();
    probeRaw = QByteArray();
    // Drops after the last queued block are counted once the blocks before them are out.
    if (droppedSinceQueued > 0)
        queueProbed({ QAudioBuffer(), 0, droppedSinceQueued, droppedBytesSinceQueued });
    droppedSinceQueued = 0;
    droppedBytesSinceQueued = 0;
    reusable.clear();
    spentHere.clear();
    QMutexLocker locker(&pendingLock);
    spent.clear();
}

void ProbeFanOut::addProbe(AudioCaptureProbeControl *probe)
{
    for (const Probe &known : qAsConst(probes)) {
        if (known.control == probe)
            return;
    }
    QMutexLocker locker(&pendingLock);
    probes.append({ probe, queuedBlocks });
    probeCount.store(probes.size(), std::memory_order_relaxed);
}

void ProbeFanOut::removeProbe(AudioCaptureProbeControl *probe)
{
    for (int i = 0; i < probes.size(); ++i) {
        if (probes.at(i).control == probe) {
            probes.remove(i);
            // A hand-out under way goes on with the probe that followed it.
            if (i < nextProbe)
                --nextProbe;
            break;
        }
    }
    probeCount.store(probes.size(), std::memory_order_relaxed);
}

void ProbeFanOut::deliver(const char *data, qint64 len)
{
    // Probe buffers hold whole frames only; a frame split between blocks is carried over and
    // delivered at the front of the next buffer, so every buffer starts on a frame boundary and
    // the buffers joined are the file's samples.
    const char *frames = data;
    qint64 frameBytes = len - len % probeFrameBytes;
    qint64 used = frameBytes;
    if (!probeCarry.isEmpty()) {
        const qint64 total = probeCarry.size() + len;
        frameBytes = total - total % probeFrameBytes;
        if (frameBytes == 0) {
            probeCarry.append(data, int(len));
            return;
        }
        used = frameBytes - probeCarry.size();
        probeJoined.resize(0);
        probeJoined.append(probeCarry.constData(), probeCarry.size());
        probeJoined.append(data, int(used));
        frames = probeJoined.constData();
        probeCarry.resize(0);
    }
    probeCarry.append(data + used, int(len - used));
    if (frameBytes == 0 || probeCount.load(std::memory_order_relaxed) == 0)
        return;

    // Only the writer reads the bound: it grows here, with the blocks, unless it was set.
    if (backlogGrows && frameBytes * backlogBlocks > probeBacklogLimit) {
        probeBacklogLimit = frameBytes * backlogBlocks;
        probeKickBytes = probeBacklogLimit / 2;
    }
    // A block always waits when nothing else does, however large.
    const qint64 queued = pendingBytes.load(std::memory_order_relaxed);
    if (queued > 0 && queued + frameBytes > probeBacklogLimit) {
        ++droppedSinceQueued;
        droppedBytesSinceQueued += frameBytes;
        return;
    }
    // A buffer handed back holds blocks of its own size in this recording's format; data()
    // detaches it from any copy a receiver kept, so the receiver's bytes never change.
    // Otherwise the raw-data wrapper borrows the writer's bytes (and is reused, so it costs no
    // allocation per block) and the new audio buffer takes its own copy, the only one, so it
    // never refers to the writer's memory, which is reused as soon as this write returns.
    QAudioBuffer buffer;
    bool reused = false;
    if (!reusable.empty()) {
        reused = reusable.back().bytes == frameBytes;
        if (reused)
            buffer = reusable.back().buffer;
        reusable.pop_back();
    }
    if (reused) {
        std::memcpy(buffer.data(), frames, size_t(frameBytes));
    } else {
        probeRaw.setRawData(frames, uint(frameBytes));
        buffer = QAudioBuffer(probeRaw, probeFormat, -1);
    }
    queueProbed({ buffer, int(frameBytes), droppedSinceQueued, droppedBytesSinceQueued });
    droppedSinceQueued = 0;
    droppedBytesSinceQueued = 0;
}

void ProbeFanOut::queueProbed(ProbedBlock block)
{
    QEvent *handOut = nullptr;
    {
        QMutexLocker locker(&pendingLock);
        if (reusable.empty()) {
            reusable.swap(spent);
        } else {
            reusable.insert(reusable.end(), spent.begin(), spent.end());
            spent.clear();
        }
        pendingBytes.fetch_add(block.bytes, std::memory_order_relaxed);
        pending.push_back(std::move(block));
        ++queuedBlocks;
        // Batching, the timer hands the blocks out; but never so late that the bound drops
        // what the receivers would have kept up with.
        const bool post = !handOutPosted
            && (!batching || pendingBytes.load(std::memory_order_relaxed) >= probeKickBytes);
        handOutPosted = handOutPosted || post;
        // Made under the lock that its receiver takes before reading it: the event queue's own
        // lock is inside Qt, where a thread checker cannot see it.
        if (post)
            handOut = new QEvent(handOutEvent);
    }
    // One event for whatever is queued until it runs: a receiver that is behind costs the
    // writer no wake-up per block.
    if (handOut)
        QCoreApplication::postEvent(this, handOut);
}

void ProbeFanOut::customEvent(QEvent *event)
{
    bool handOut;
    {
        QMutexLocker locker(&pendingLock);
        handOut = event->type() == handOutEvent;
        if (handOut)
            handOutPosted = false;
    }
    if (handOut)
        handOutProbed();
    else
        QObject::customEvent(event);
}

void ProbeFanOut::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == batchTimer)
        handOutProbed();
    else
        QObject::timerEvent(event);
}

void ProbeFanOut::handOutProbed()
{
    // What the writer queued is taken over in one go, only when what was taken before is out:
    // the lock is taken twice per hand-out, not per block, and the writer's side of the queue
    // stays its own. Only as many blocks as were taken over when it began are handed out: a
    // writer faster than the receivers cannot keep this from returning to the event loop.
    if (handing.empty()) {
        QMutexLocker locker(&pendingLock);
        handing.swap(pending);
    }
    size_t budget = handing.size();
    size_t handedOut = 0;
    // A receiver may delete the recorder, and this file with it, from its handler.
    const QPointer<ProbeFanOut> alive(this);
    for (; budget > 0 && !handing.empty(); --budget) {
        // A copy: a hand-out nested in a receiver's handler may finish the block and drop it
        // while the signal still passes it to other receivers.
        ProbedBlock block = handing.front();
        const quint64 number = handedOutBlocks;
        if (block.bytes > 0) {
            while (handedOutBlocks == number && nextProbe < probes.size()) {
                const Probe probe = probes.at(nextProbe++);
                if (probe.firstBlock <= number)
                    probe.control->emitBuffer(block.buffer);
                if (!alive)
                    return;
            }
        }
        // A hand-out nested in a receiver's handler may have finished this block already.
        if (handedOutBlocks != number)
            continue;
        for (const Probe &probe : qAsConst(probes)) {
            if (probe.firstBlock <= number)
                probe.control->countDropped(block.droppedBefore, block.droppedBytesBefore);
        }
        // While the writer runs, it reuses what it allocated, or frees it on its own thread:
        // freeing it here would make the writer's allocator wait for this thread. This side's
        // copy is dropped first, so the writer's is not shared when it is written again.
        block.buffer = QAudioBuffer();
        if (probing && block.bytes > 0)
            spentHere.push_back({ handing.front().buffer, block.bytes });
        handing.pop_front();
        pendingBytes.fetch_sub(block.bytes, std::memory_order_relaxed);
        ++handedOutBlocks;
        nextProbe = 0;
        ++handedOut;
    }
    // Two blocks or more at once: the writer is ahead of this thread's wake-ups, and waking it
    // for every block would cost more than the blocks themselves. Blocks at real time come one
    // at a time and are handed out as they come. Whatever nested hand-outs decided, this one
    // decides last, and leaves what is queued either to the timer or to a posted event.
    QMutexLocker locker(&pendingLock);
    if (probing) {
        if (spent.empty())
            spent.swap(spentHere);
        else
            spent.insert(spent.end(), spentHere.begin(), spentHere.end());
    }
    spentHere.clear();
    const bool burst = handedOut >= 2;
    if (burst != batching) {
        batching = burst;
        if (batching) {
            batchTimer = startTimer(batchMs, Qt::PreciseTimer);
        } else {
            killTimer(batchTimer);
            batchTimer = 0;
        }
    }
    if (!batching && !(pending.empty() && handing.empty()) && !handOutPosted) {
        handOutPosted = true;
        QCoreApplication::postEvent(this, new QEvent(handOutEvent));
    }
}
