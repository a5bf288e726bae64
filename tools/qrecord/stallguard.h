// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef STALLGUARD_H
#define STALLGUARD_H

#include <QByteArray>

#include <atomic>
#include <thread>

// Keeps a stop a stop when the recording goes into a FIFO, a pipe or a device whose reader has
// stopped reading. The recorder writes on the thread that also runs qrecord's event loop (or
// waits for the thread that writes), so a write blocked on a full pipe would hold off SIGINT,
// SIGTERM and the end of a timed take for as long as the reader sleeps. Nothing in such a
// target can be finalised afterwards (no sizes to patch, nothing to cut), so when a stop is
// due and the main thread has not answered for a while, this guard says so and ends the
// process itself.
//
// It counts its own ticks, not wall time: a process that was stopped (Ctrl-Z, SIGSTOP) and
// continued finds its main thread answering again at once and is left alone.
//
// Made by the main thread, which calls beat() from its event loop; its thread runs from
// start() until the destructor.
class StallGuard
{
public:
    ~StallGuard();

    // Watches from now on. `seconds` is the take's duration (0: until stopped); `message` is
    // the line printed before the process ends with status 1.
    void start(double seconds, const QByteArray &message);
    // The main thread is alive.
    void beat() { beats.fetch_add(1, std::memory_order_relaxed); }
    // Async-signal-safe: a stop was asked for.
    static void requestStop();

    // Ticks without a beat, while a stop is due, after which the process ends.
    static constexpr int tickMs = 100;
    static constexpr int patienceTicks = 20;

private:
    void run(double seconds);

    std::atomic<unsigned> beats { 0 };
    std::atomic<bool> quit { false };
    QByteArray message;
    std::thread thread;
};

#endif // STALLGUARD_H
