// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "signalpipe.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The handler's only state: read once per delivery, written before any handler is installed.
volatile sig_atomic_t writeFd = -1;
void (*volatile handlerHook)(int) = nullptr;

} // namespace

SignalPipe::SignalPipe(std::initializer_list<int> signalNumbers, QObject *parent)
    : QObject(parent)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    readFd = fds[0];
    writeFd = fds[1];

    notifier = new QSocketNotifier(readFd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &SignalPipe::drain);

    struct sigaction action = {};
    action.sa_handler = &SignalPipe::handle;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : signalNumbers) {
        if (sigaction(number, &action, nullptr) == 0)
            handled.append(number);
    }
}

SignalPipe::~SignalPipe()
{
    // The process is on its way out with its work done: a late Ctrl-C must not turn that
    // into death by signal, which would tell a calling script the recording was lost.
    for (const int number : qAsConst(handled))
        std::signal(number, SIG_IGN);
    if (readFd >= 0) {
        ::close(readFd);
        ::close(writeFd);
        writeFd = -1;
    }
}

void SignalPipe::setHandlerHook(void (*hook)(int))
{
    handlerHook = hook;
}

void SignalPipe::handle(int signalNumber)
{
    const int savedErrno = errno;
    if (handlerHook)
        handlerHook(signalNumber);
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // A full pipe means many signals are already waiting: dropping this one loses nothing.
    [[maybe_unused]] const ssize_t written = ::write(writeFd, &byte, 1);
    errno = savedErrno;
}

void SignalPipe::drain()
{
    unsigned char bytes[64];
    ssize_t count;
    while ((count = ::read(readFd, bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < count; ++i)
            emit received(bytes[i]);
    }
}
