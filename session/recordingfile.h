// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef RECORDINGFILE_H
#define RECORDINGFILE_H

#include "audiofilter.h"

#include <QAudioFormat>
#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class QObject;
struct WavHeader;

// The file a recording writes: the end of the write chain. It opens the target, stages the
// bytes, writes them, finalises the file and reports the first failure of a recording.
//
// Owned by value by the session. write() runs on the audio input's writer thread while it
// records; everything else runs on the session's thread while no input writes (before start,
// after stop).
//
// Whatever is written before the file is opened (a WAV header, a codec's headers) waits in the
// stage, so the whole chain is built, and its settings accepted, before any file is touched;
// beginAudio() or beginEncoded() write it to disk.
//
// A PCM recording's bytes reach the disk in whole spans at span-aligned file offsets, staged
// here rather than by a buffered file: the 44-byte WAV header would otherwise put every later
// write off page alignment, which costs the kernel more than all of the chain's own work. A
// span is 64 KiB, or less where that would be more than a quarter of a second of audio: what a
// killed process loses is what is staged. Each write ends on a span boundary and takes in
// everything the block brings up to the last one, several spans from a large block, so the
// kernel sees writes as long as the input's blocks allow. Only the staged tail is written at
// stop. A compressed recording is not staged: its encoder hands on whole frames or pages, a
// few a second, and each goes to disk in one write as it comes, so a killed process leaves
// only whole ones behind.
//
// The file is opened through a descriptor of its own, non-blocking, so a FIFO that nobody
// reads fails to open instead of blocking the caller; the descriptor then blocks again, so no
// write is ever lost. The recording is finalised through that same descriptor, never by name:
// a file that was moved is finalised where it is, and a file that took its old name is never
// touched.
//
// While it records, a regular file is made durable (fdatasync) every few seconds (syncIntervalMs,
// QTAUDIOCAPTURE_SYNC_INTERVAL_MS; 0 or less turns it off), so a power cut loses at most that
// much beside what is staged: the kernel's own writeback may wait half a minute or more. This
// takes a thread of its own, one per recording, which sleeps between syncs: fdatasync can block
// for seconds on a slow, busy or network disk, and neither the audio input's writer thread
// (whose capture would stall) nor the application's thread (whose events would) may wait for
// it. Without a thread (the system refuses one) the file is made durable at the end only.
//
// A failed write cannot be reported from the writing thread: the first failure of a recording
// is kept, with the recorder error code it maps to, and handed to the failure receiver's
// thread by a queued call of the handler given to watchWriteFailures(). After a failure
// nothing more is written: the file ends with the last whole frame (PCM) or the last whole
// page or frame (compressed) that reached it.
class RecordingFile : public AudioSink
{
public:
    RecordingFile() = default;
    ~RecordingFile() override;
    RecordingFile(const RecordingFile &) = delete;
    RecordingFile &operator=(const RecordingFile &) = delete;

    void setFileName(const QString &name) { path = name; }
    QString fileName() const { return path; }
    bool isOpen() const { return descriptor >= 0; }

    // Opens the file write-only for a recording, never replacing an existing one when
    // `newOnly`. What was written before waits in the stage. Fails at once, without blocking,
    // for a FIFO that has no reader.
    bool open(bool newOnly);
    // Sizes the span for PCM audio in `format` and writes what was written so far (the header)
    // to disk. Call before the input starts.
    void beginAudio(const QAudioFormat &format);
    // Writes the codec's headers to disk; from here on each write goes out whole. False when
    // that write failed.
    bool beginEncoded();
    // Makes a regular file durable at a steady interval from now until finish(). Call once
    // failures are armed (watchWriteFailures()) and the audio is begun.
    void startSyncing();
    // Forgets what was staged for a recording whose file was never opened.
    void discard();

    bool write(const char *data, qint64 len) override;
    bool seek(qint64 offset) override;
    qint64 position() const override;

    // Ends the recording once the input has stopped writing: writes what is still staged, makes
    // a regular file's data durable, lets `header` (if any) patch its sizes through the open
    // descriptor, makes that durable too, appends `infoChunk` (a WAV file's tags, see
    // WavInfoChunk) and closes. Any failure on the way counts as a failed write (writeFailure()).
    void finish(WavHeader *header = nullptr, const QByteArray &infoChunk = QByteArray());

    // Arms failure reporting for one recording: `handler` runs queued in the thread of
    // `context`, and not at all once `context` is deleted; a null handler only keeps the
    // failure for writeFailure(). A null context disarms it.
    void watchWriteFailures(QObject *context, std::function<void()> handler);
    // QMediaRecorder::NoError, or the code of the first failure since failures were last armed:
    // OutOfSpaceError for a full disk, else ResourceError. Safe from any thread.
    int writeFailure() const;
    // Counts a failure of a stage before the file (a codec's), once per recording.
    void reportFailure();

    static constexpr int maxSpanBytes = 64 * 1024;
    static constexpr int syncIntervalMs = 2000;
    // The span for audio in `format`: the largest power of two that is at most maxSpanBytes
    // and at most a quarter of a second of audio.
    static int spanBytesFor(const QAudioFormat &format);

private:
    enum class Mode { Staged, Spans, Whole };

    bool stageBytes(const char *data, qint64 len);
    bool writeStaged();
    bool writeToDisk(const char *data, qint64 len);
    // Both pieces in order, in one write where the system takes it whole.
    bool writeJoined(const char *head, qint64 headLen, const char *tail, qint64 tailLen);
    // After a failed write: the file is cut back to what it held before it (whole pages) or to
    // whole frames of audio, and nothing more is written.
    void cutBack(qint64 before);
    void failAt(int reason);
    void stopSyncing();
    void reportFailure(int reason);

    QString path;
    int descriptor = -1;
    bool regularFile = false;
    Mode mode = Mode::Staged;
    // The bytes since the last span boundary, fewer than spanBytes once the audio began; the
    // first stageOnDisk of them have been written already.
    QByteArray stage;
    int stageOnDisk = 0;
    int spanBytes = maxSpanBytes;
    // Where the audio starts and how long its frames are, for cutting back to whole frames.
    qint64 audioStart = 0;
    int frameBytes = 1;
    bool broken = false; // a write failed: nothing more is written
    QObject *failureContext = nullptr;
    std::function<void()> failureHandler;
    std::atomic<int> failure { 0 };
    int failedErrno = 0; // the thread that failed only, until it is reported
    // The durability thread, and what wakes it early to end.
    std::thread syncer;
    std::mutex syncLock;
    std::condition_variable syncWake;
    bool syncEnd = false;
};

#endif // RECORDINGFILE_H
