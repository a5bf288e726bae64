// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "stallguard.h"

#include <chrono>
#include <csignal>
#include <system_error>
#include <unistd.h>

namespace {

// A watcher thread samples the main thread's beat counter once per tick and ends the process when
// a stop is due and the beats have ceased. A stop falls due through requestStop(), which sets this
// process-wide flag, or through the tick count reaching the take's length. Both conditions must
// hold in the same tick.
volatile sig_atomic_t stopRequested = 0;

} // namespace

StallGuard::~StallGuard()
{
    quit = true;
    if (thread.joinable())
        thread.join();
}

void StallGuard::start(double seconds, const QByteArray &text)
{
    if (thread.joinable())
        return;
    message = text;
    try {
        thread = std::thread(&StallGuard::run, this, seconds);
    } catch (const std::system_error &) {
        // Without a thread the recording still runs; only the guard is missing.
    }
}

void StallGuard::requestStop()
{
    stopRequested = 1;
}

void StallGuard::run(double seconds)
{
    unsigned seen = beats.load(std::memory_order_relaxed);
    long ticks = 0;
    int silent = 0;
    // For 1.5 seconds this gives 1500 / 100 + 1 = 16 ticks; -1 means no time limit.
    const long dueTicks = seconds > 0 ? long(seconds * 1000 / tickMs) + 1 : -1;
    while (!quit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(tickMs));
        ++ticks;
        const unsigned now = beats.load(std::memory_order_relaxed);
        // Only equality matters, so the counter may wrap; one beat resets the silence.
        silent = now == seen ? silent + 1 : 0;
        seen = now;
        const bool stopDue = stopRequested || (dueTicks > 0 && ticks >= dueTicks);
        if (stopDue && silent >= patienceTicks && !quit) {
            [[maybe_unused]] const ssize_t written
                = ::write(STDERR_FILENO, message.constData(), size_t(message.size()));
            ::_exit(1);
        }
    }
}
