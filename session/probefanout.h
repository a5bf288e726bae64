// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef PROBEFANOUT_H
#define PROBEFANOUT_H

#include <QAudioBuffer>
#include <QAudioFormat>
#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QVector>

#include <atomic>
#include <deque>
#include <vector>

class AudioCaptureProbeControl;

// The recording's audio probes: every block the audio input writes is queued here once and
// handed to each registered probe control from the session's thread, so probes need no second
// data path and see exactly what the file gets.
//
// Owned by value by the session. deliver() runs on whichever thread the audio input writes
// from; everything else, the probe list and the handing out of probed buffers included, runs on
// the session's thread, where the probe controls live too. The queue of probed blocks is the
// only state both sides touch and is guarded by pendingLock. The format and the probes' partial
// frame are set only while no input writes (before start, after stop), so they need no lock.
//
// Each block is copied once, into one audio buffer that all probes share (a receiver that
// writes into its buffer detaches its own copy), and queued once: one posted event hands out
// everything queued by then, every block to every probe in order, so the writer pays for one
// copy and at most one wake-up per block however many probes there are. While the writer
// runs, the buffers handed out go back to it, and it copies the next blocks of the same size
// into them: in a steady recording nothing is allocated or freed per block, and its allocator
// never waits for the other thread. A buffer a receiver keeps lives on with the receiver: the
// writer's own copy detaches from it before it is written into. When blocks come
// faster than that thread wakes (a source faster than real time, a burst after a stall), a
// timer hands them out every few milliseconds instead, until they come one at a time again;
// a queue half the backlog bound is handed out at once. The receivers may re-enter the event
// loop, release probes or stop the recording from their handlers: where the hand-out has got
// to is kept here, not on the stack, so a nested hand-out carries on from there and every
// probe still gets each block once and in order.
class ProbeFanOut : public QObject
{
public:
    ProbeFanOut() = default;

    // Probing is on exactly while the format is valid. Probes get whole frames of it only: a
    // block that ends inside a frame keeps that part back until the next block completes it.
    void startProbes(const QAudioFormat &format);
    void stopProbes();
    bool isProbing() const { return probing; }
    void addProbe(AudioCaptureProbeControl *probe);
    // The probe gets the blocks written after this. After removeProbe() returns the probe is
    // never called again. Both are safe while an input writes.
    void removeProbe(AudioCaptureProbeControl *probe);

    // The writer's thread: queues the whole frames of a block for every probe.
    void deliver(const char *data, qint64 len);

protected:
    void customEvent(QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    struct ProbedBlock
    {
        QAudioBuffer buffer; // invalid: only drops to count
        int bytes = 0; // the buffer's, which it computes at some cost
        qint64 droppedBefore = 0; // blocks dropped since the one before, and their bytes
        qint64 droppedBytesBefore = 0;
    };
    struct SpentBuffer
    {
        QAudioBuffer buffer;
        int bytes;
    };
    struct Probe
    {
        AudioCaptureProbeControl *control;
        quint64 firstBlock; // the number of the first queued block it gets
    };

    void queueProbed(ProbedBlock block);
    void handOutProbed();

    QAudioFormat probeFormat;
    bool probing = false; // probeFormat is valid
    qint64 probeBacklogLimit = 0; // the writer's once probing started
    bool backlogGrows = false; // the default bound, which the largest blocks raise
    int probeFrameBytes = 0;
    // The session's thread only: the registered probes, the blocks taken over from the queue
    // and not yet handed out, the number of the block being handed out, the next probe to get
    // it, and the buffers handed out since the writer was last given some back.
    QVector<Probe> probes;
    std::deque<ProbedBlock> handing;
    quint64 handedOutBlocks = 0;
    int nextProbe = 0;
    std::vector<SpentBuffer> spentHere;
    std::atomic<int> probeCount { 0 };
    // Queued blocks, their bytes (with those taken over and not yet handed out), the blocks
    // queued ever, and whether a hand-out is posted.
    QMutex pendingLock;
    std::deque<ProbedBlock> pending;
    std::atomic<qint64> pendingBytes { 0 };
    quint64 queuedBlocks = 0;
    bool handOutPosted = false; // a hand-out event is on its way
    bool batching = false; // the timer runs and hands out what is queued
    std::vector<SpentBuffer> spent; // handed out, for the writer to reuse or free
    qint64 probeKickBytes = 0;
    int batchTimer = 0;
    // Writer thread only: drops not yet queued for counting.
    qint64 droppedSinceQueued = 0;
    qint64 droppedBytesSinceQueued = 0;
    // Writer thread only: the start of a frame the last block did not complete, the room in
    // which it is joined to the next block, the wrapper of what goes to the probes, and the
    // buffers handed back to be written again (no more than are out at a time, which the
    // backlog bound limits).
    QByteArray probeCarry;
    QByteArray probeJoined;
    QByteArray probeRaw; // borrows the frames of the block being queued
    std::vector<SpentBuffer> reusable;
};

#endif // PROBEFANOUT_H
