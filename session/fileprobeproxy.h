// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef FILEPROBEPROXY_H
#define FILEPROBEPROXY_H

#include "audiofileencoder.h"
#include "audioformats.h"
#include "wavsampleconverter.h"

#include <QAudioBuffer>
#include <QAudioFormat>
#include <QByteArray>
#include <QFile>
#include <QMutex>
#include <QVector>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class AudioCaptureProbeControl;
struct WavHeader;

// The session's output file. The audio input writes every captured block into it; the block
// is queued for the registered probe controls and then goes to disk, so probes need no second
// data path and see exactly what the file gets.
//
// Owned by value by the session. writeData() runs on whichever thread the audio input writes
// from; everything else, the probe list and the handing out of probed buffers included, runs on
// the session's thread, where the probe controls live too. The queue of probed blocks is the
// only state both sides touch and is guarded by pendingLock. probeFormat, the probes' partial
// frame, the sample converter, the span and the failure receiver are set only while no input
// writes (before start, after stop), so they need no lock.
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
//
// A recording's bytes reach the disk in whole spans at span-aligned file offsets, staged by
// the file object itself rather than by QFile's buffer: the 44-byte WAV header would otherwise
// put every later write off page alignment, which costs the kernel more than all of this
// class's own work. A span is 64 KiB, or less where that would be more than a quarter of a
// second of audio: what a killed process loses is what is staged. Each write ends on a span
// boundary and takes in everything the block brings up to the last one, several spans from a
// large block, so the kernel sees writes as long as the input's blocks allow. Only the staged
// tail is written at stop; what is written before the audio starts (the WAV header) goes to
// disk at once.
//
// The file is opened by this class through a descriptor of its own, non-blocking, so a FIFO
// that nobody reads fails to open instead of blocking the caller; the descriptor then blocks
// again, so no write is ever lost. The recording is finalised through that same descriptor,
// never by name: a file that was moved is finalised where it is, and a file that took its old
// name is never touched.
//
// A compressed recording is not staged: its encoder (made by beginEncoding(), on the same
// thread rules as the converter) hands out whole frames or pages, a few a second, and each
// goes to disk in one write as it comes, so a killed process leaves only whole ones behind.
//
// A failed disk write cannot be reported from the writing thread: the first failure of a
// recording is kept, with the recorder error code it maps to, and handed to the failure
// receiver's thread by a queued call of the handler given to watchWriteFailures().
class FileProbeProxy
    : public QFile
    , private AudioFileEncoder::Output
{
public:
    FileProbeProxy() = default;
    ~FileProbeProxy() override;

    // The name set last, also while the file is open through its descriptor.
    QString fileName() const override;

    // Probing is on exactly while probeFormat is valid. Probes get whole frames of it only: a
    // block that ends inside a frame keeps that part back until the next block completes it.
    void startProbes(const QAudioFormat &format);
    void stopProbes();
    void addProbe(AudioCaptureProbeControl *probe);
    // The probe gets the blocks written after this. After removeProbe() returns the probe is
    // never called again. Both are safe while an input writes.
    void removeProbe(AudioCaptureProbeControl *probe);

    // Opens the file write-only for a recording (`extraFlags`: NewOnly or nothing), with
    // staging on. Fails at once, without blocking, for a FIFO that has no reader.
    bool openForRecording(QIODevice::OpenMode extraFlags);
    // Sizes the span for audio in `format` and writes what was written so far (the header)
    // to disk. Call before the input starts.
    void beginAudio(const QAudioFormat &format);
    // Ends the recording once the input has stopped writing: writes what is still staged, makes
    // a regular file's data durable, lets `header` (if any) patch its sizes through the open
    // descriptor, makes that durable too and closes. Any failure on the way counts as a failed
    // write (writeFailure()).
    void finishRecording(WavHeader *header = nullptr);

    // Encodes the recording with `codec` from here on, its headers written at once; call after
    // beginAudio(). False when the codec refuses the format or settings, or a write failed.
    bool beginEncoding(AudioFormats::Codec codec, const QAudioFormat &format,
                       const QAudioEncoderSettings &settings);

    // Samples in `format` are converted to WAV's form on their way to disk (WAV recordings
    // only); an invalid format writes the bytes as they come.
    void setWavConversion(const QAudioFormat &format);

    // Arms failure reporting for one recording: `handler` runs queued in the thread of
    // `context`, and not at all once `context` is deleted; a null handler only keeps the
    // failure for writeFailure(). A null context disarms it.
    void watchWriteFailures(QObject *context, std::function<void()> handler);
    // QMediaRecorder::NoError, or the code of the first failed write since failures were last
    // armed: OutOfSpaceError for a full disk, else ResourceError. Safe from any thread.
    int writeFailure() const;

    static constexpr int maxSpanBytes = 64 * 1024;
    // The span for audio in `format`: the largest power of two that is at most maxSpanBytes
    // and at most a quarter of a second of audio.
    static int spanBytesFor(const QAudioFormat &format);

protected:
    qint64 writeData(const char *data, qint64 len) override;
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

    bool writeEncoded(const char *data, qint64 len) override;
    bool seekEncoded(qint64 offset) override;
    qint64 encodedPosition() const override;

    void deliverToProbes(const char *data, qint64 len);
    void queueProbed(ProbedBlock block);
    void handOutProbed();
    bool stageBytes(const char *data, qint64 len);
    bool writeStaged();
    bool writeToDisk(const char *data, qint64 len);
    // Both pieces in order, in one write where the system takes it whole. Staging only.
    bool writeJoined(const char *head, qint64 headLen, const char *tail, qint64 tailLen);
    void failAt(int reason);
    void reportWriteFailure();

    QAudioFormat probeFormat;
    bool probing = false; // probeFormat is valid
    qint64 probeBacklogLimit = 0;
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

    // The bytes since the last span boundary, fewer than spanBytes; the first stageOnDisk of
    // them have been written already. Used only while staging.
    QByteArray stage;
    int stageOnDisk = 0;
    int spanBytes = maxSpanBytes;
    bool staging = false;
    int descriptor = -1;
    QString path;
    WavSampleConverter converter;
    std::unique_ptr<AudioFileEncoder> encoder;
    bool regularFile = false;
    QObject *failureContext = nullptr;
    std::function<void()> failureHandler;
    std::atomic<int> failure { 0 };
    int failedErrno = 0; // the thread that failed only, until it is reported
};

#endif // FILEPROBEPROXY_H
