// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "streamrelay.h"

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

// The main thread owns the pipe's write end, while the copying thread drains the read end into the
// target and closes both of those when it leaves. Closing the last write end is what ends the
// copy, so finish() releases its own before joining. It can run again harmlessly, as the
// destructor does.
StreamRelay::~StreamRelay()
{
    finish();
}

bool StreamRelay::start(int targetFd)
{
    target = targetFd;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        ::close(target);
        target = -1;
        return false;
    }
    pipeRead = fds[0];
    pipeWrite = fds[1];
    try {
        thread = std::thread(&StreamRelay::run, this);
    } catch (const std::system_error &error) {
        for (int *fd : { &pipeRead, &pipeWrite, &target }) {
            ::close(*fd);
            *fd = -1;
        }
        // Set after the closes, which could overwrite errno.
        errno = error.code().value();
        return false;
    }
    return true;
}

void StreamRelay::releaseWriteEnd()
{
    if (pipeWrite >= 0) {
        ::close(pipeWrite);
        pipeWrite = -1;
    }
}

void StreamRelay::finish()
{
    releaseWriteEnd();
    if (thread.joinable())
        thread.join();
}

void StreamRelay::run()
{
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(pipeRead, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means that every write end is closed and the pipe is drained.
        if (got <= 0)
            break;
        ssize_t done = 0;
        while (done < got) {
            const ssize_t put = ::write(target, buffer + done, size_t(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                break;
            done += put;
            // Counts only what the target accepted: after 4096 of 65536 bytes and then an error,
            // 4096 is added.
            copied += put;
        }
        if (done < got)
            break;
    }
    // The recorder's next write then fails, as a write to the target itself would have.
    ::close(pipeRead);
    ::close(target);
}
