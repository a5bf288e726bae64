// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef STREAMRELAY_H
#define STREAMRELAY_H

#include <QtGlobal>

#include <atomic>
#include <thread>

// Carries a recording into a FIFO, a pipe or a device that cannot be read back, and counts
// what went in, so that the result line says what the reader got (a probe's count lags behind
// a fast or bursty source, and the recorder's clock can too). The recorder writes into a pipe
// of qrecord's own; a thread copies it on to the target. A write to the target that fails
// (ENOSPC on /dev/full, a reader gone) closes the pipe, so that the recorder's next write
// fails and it reports the error as for any file.
//
// Made by the main thread; the copying thread runs from start() until finish().
class StreamRelay
{
public:
    StreamRelay() = default;
    ~StreamRelay();
    StreamRelay(const StreamRelay &) = delete;
    StreamRelay &operator=(const StreamRelay &) = delete;

    // Takes over `target` (an open descriptor) and starts copying. False when no pipe or no
    // thread could be made (errno says why); `target` is then closed.
    bool start(int target);
    // The pipe's write end, for the recorder to open as /proc/self/fd/N.
    int writeEnd() const { return pipeWrite; }
    // The recorder holds its own write end now: the copy ends when the recorder closes it.
    void releaseWriteEnd();
    // Waits until everything the recorder wrote has gone out (or failed).
    void finish();

    qint64 bytes() const { return copied.load(); }

private:
    void run();

    int pipeRead = -1;
    int pipeWrite = -1;
    int target = -1;
    std::atomic<qint64> copied { 0 };
    std::thread thread;
};

#endif // STREAMRELAY_H
