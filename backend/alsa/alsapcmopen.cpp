// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "alsapcmopen.h"

#include "alsalog.h"

#include <QMutex>
#include <QSet>

#include <alsa/asoundlib.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// Carries one open from the worker thread back to capture(). The mutex guards the other fields, so
// exactly one side ends up owning the opened PCM: the caller if `finished` came in time, the
// worker if `abandoned` was set first. Both hold it by shared_ptr, so it outlives whichever leaves
// first.
struct Attempt
{
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;
    snd_pcm_t *pcm = nullptr;
    int result = 0;
};

// The PCMs whose open is still stuck on an abandoned thread.
QMutex stuckMutex;
// Call with stuckMutex held.
QSet<QByteArray> &stuck()
{
    static QSet<QByteArray> names;
    return names;
}

int openHere(const QByteArray &name, snd_pcm_t **pcm, int mode)
{
    const int result
        = snd_pcm_open(pcm, name.constData(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK | mode);
    // Callers such as Pcm close any non-null handle, so a failed open must leave none.
    if (result < 0)
        *pcm = nullptr;
    return result;
}

} // namespace

int AlsaPcmOpen::capture(const QByteArray &name, snd_pcm_t **pcm, int mode, int timeoutMs)
{
    *pcm = nullptr;
    {
        const QMutexLocker lock(&stuckMutex);
        if (stuck().contains(name))
            return -ETIMEDOUT;
    }
    const auto attempt = std::make_shared<Attempt>();
    try {
        // Captures by value: after a timeout the caller's arguments may be gone while this still
        // runs.
        std::thread([attempt, name, mode] {
            snd_pcm_t *opened = nullptr;
            const int result = openHere(name, &opened, mode);
            std::lock_guard<std::mutex> lock(attempt->mutex);
            attempt->finished = true;
            if (attempt->abandoned) {
                if (opened)
                    snd_pcm_close(opened);
                const QMutexLocker stuckLock(&stuckMutex);
                stuck().remove(name);
                return;
            }
            attempt->pcm = opened;
            attempt->result = result;
            attempt->done.notify_all();
        }).detach();
    } catch (const std::system_error &) {
        // The timeout does not apply here.
        return openHere(name, pcm, mode);
    }
    std::unique_lock<std::mutex> lock(attempt->mutex);
    // The predicate covers an open that finished before this wait began, and spurious wakeups.
    if (!attempt->done.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                [&] { return attempt->finished; })) {
        // attempt->mutex stays held until the name is inserted, so the worker cannot remove it
        // first and leave it stuck for good.
        attempt->abandoned = true;
        const QMutexLocker stuckLock(&stuckMutex);
        stuck().insert(name);
        qCWarning(lcAlsa,
                  "%s: the PCM did not open within %d ms (a file PCM reading a FIFO "
                  "nobody writes?)",
                  name.constData(), timeoutMs);
        return -ETIMEDOUT;
    }
    *pcm = attempt->pcm;
    return attempt->result;
}
