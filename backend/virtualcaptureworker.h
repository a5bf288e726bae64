// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef VIRTUALCAPTUREWORKER_H
#define VIRTUALCAPTUREWORKER_H

#include "virtualcapturepump.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// The thread a "worker" device writes from, as the framework's real backends do when their
// audio arrives on a thread of the sound system. It drives the pump until it is told to stop
// or the stream ends; in between it sleeps until the next block is due (real time), loops
// block after block (fast), or waits for the client to read (full pull buffer).
//
// Owned by the audio input, one per run: started at start and resume, joined at stop,
// suspend and deletion, so no write happens once those return. What the worker has to report
// waits in a mailbox guarded by the worker's mutex; `post` (called on the worker thread when
// the mailbox fills) only wakes the input's thread, which then calls collect().
// Standard-library threads and locks, so that thread sanitizers see every hand-over.
class VirtualCaptureWorker
{
public:
    struct Mail
    {
        bool progressed = false; // the pump delivered since the last collect()
        VirtualCapturePump::Event ended = VirtualCapturePump::Event::None;
    };

    VirtualCaptureWorker(VirtualCapturePump *pump, std::function<void()> post);
    ~VirtualCaptureWorker();

    void start();
    void stop(); // joins: the pump is idle once it returns
    void wake(); // the pull buffer has room again
    Mail collect();

private:
    void run();
    void deliver(bool progressed, VirtualCapturePump::Event ended);

    VirtualCapturePump *m_pump;
    std::function<void()> m_post;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_stop = false;
    bool m_woken = false;
    bool m_posted = false;
    Mail m_mail;
};

#endif // VIRTUALCAPTUREWORKER_H
