// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "virtualcaptureworker.h"

#include <chrono>
#include <system_error>

// Runs the pump in a loop on a thread of its own, sleeping between calls for as long as each
// result asks. m_mutex guards only the two flags, m_stop and m_woken, and is not held while the
// pump runs, so stop() and wake() never wait for it to set them.
VirtualCaptureWorker::VirtualCaptureWorker(VirtualCapturePump *pump,
                                           std::function<void(VirtualCapturePump::Event)> ended)
    : m_pump(pump)
    , m_ended(std::move(ended))
{
}

VirtualCaptureWorker::~VirtualCaptureWorker()
{
    stop();
}

bool VirtualCaptureWorker::start()
{
    try {
        m_thread = std::thread(&VirtualCaptureWorker::run, this);
    } catch (const std::system_error &) {
        return false;
    }
    return true;
}

void VirtualCaptureWorker::stop()
{
    {
        // Set under the lock, or the worker could check the flags, miss the notification and sleep
        // on.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_condition.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void VirtualCaptureWorker::wake()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Remembered in a flag, as the worker may be inside the pump and not yet waiting.
        m_woken = true;
    }
    m_condition.notify_all();
}

void VirtualCaptureWorker::run()
{
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stop)
                return;
        }
        const VirtualCapturePump::Result result = m_pump->pump();
        if (result.event != VirtualCapturePump::Event::None) {
            m_ended(result.event);
            return;
        }
        if (result.waitMs == 0)
            continue;
        std::unique_lock<std::mutex> lock(m_mutex);
        const auto woken = [this] {
            return m_stop || m_woken;
        };
        if (result.waitMs < 0)
            m_condition.wait(lock, woken);
        else
            m_condition.wait_for(lock, std::chrono::milliseconds(result.waitMs), woken);
        // Cleared only after the wait, so a wake that came during the pump call ends that wait at
        // once.
        m_woken = false;
    }
}
