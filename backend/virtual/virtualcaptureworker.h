// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef VIRTUALCAPTUREWORKER_H
#define VIRTUALCAPTUREWORKER_H

#include "virtualcapturepump.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// The thread a "worker" device writes from, as a real backend does when its audio arrives on
// a thread of the sound system and is written from there. It drives the pump until it is told
// to stop or the stream ends; in between it sleeps until the next block is due (real time),
// loops block after block (fast), or waits for the client to read (full pull buffer).
//
// Owned by the audio input, one per run: started at start and resume, joined at stop,
// suspend and deletion, so no write happens once those return. The pump's writes reach the
// input's stream, which wakes the input's thread itself; `ended` (called on the worker thread
// as it finishes) hands the end of the stream over the same way. Standard-library threads and
// locks, so that thread sanitizers see every hand-over.
class VirtualCaptureWorker
{
public:
    VirtualCaptureWorker(VirtualCapturePump *pump,
                         std::function<void(VirtualCapturePump::Event)> ended);
    ~VirtualCaptureWorker();

    // False when no thread could be made (a process limit): nothing runs then.
    bool start();
    void stop(); // joins: the pump is idle once it returns
    void wake(); // the pull buffer has room again

private:
    void run();

    VirtualCapturePump *m_pump;
    std::function<void(VirtualCapturePump::Event)> m_ended;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_stop = false;
    bool m_woken = false;
};

#endif // VIRTUALCAPTUREWORKER_H
