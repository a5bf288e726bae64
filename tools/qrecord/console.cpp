// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "console.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Prints lines and a redrawn status line for the user, and turns key presses on standard input
// into signals. The output side remembers in liveShown whether a status line stands on the
// terminal, so a message, error or result can wipe it before printing; the next showLive() draws
// it anew. The input side changes the terminal's mode on construction and undoes that on
// destruction.
const char eraseLine[] = "\r\033[K";

} // namespace

int Console::columns()
{
    struct winsize size = {};
    // A terminal may report zero columns, which counts as no answer.
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

Console::Console(bool quiet)
    : terminal(isatty(STDERR_FILENO) == 1)
    , quiet(quiet)
{
}

void Console::writeErr(const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

void Console::eraseLive()
{
    if (liveShown)
        writeErr(eraseLine);
    liveShown = false;
}

void Console::showLive(const QString &text)
{
    if (!terminal || quiet)
        return;
    // The last column stays free: writing into it makes some terminals wrap at once.
    const int width = columns() - 1;
    QString line = text;
    // At 80 columns the width is 79, and longer text becomes 76 characters plus the dots.
    if (line.size() > width)
        line = line.left(qMax(0, width - 3)) + QStringLiteral("...");
    // Erasing first keeps the tail of a longer earlier line from showing behind a shorter one.
    writeErr(eraseLine + line.toLocal8Bit());
    liveShown = true;
}

void Console::message(const QString &text)
{
    if (quiet)
        return;
    eraseLive();
    writeErr(text.toLocal8Bit() + '\n');
}

void Console::error(const QString &text)
{
    eraseLive();
    writeErr(text.toLocal8Bit() + '\n');
}

bool Console::result(const QString &text, bool toStderr)
{
    eraseLive();
    const QByteArray line = text.toLocal8Bit() + '\n';
    FILE *stream = toStderr ? stderr : stdout;
    const bool written
        = std::fwrite(line.constData(), 1, size_t(line.size()), stream) == size_t(line.size());
    // A full disk may show only when the buffer is flushed, so both the write and the flush count.
    return std::fflush(stream) == 0 && written;
}

KeyInput::KeyInput(QObject *parent)
    : QObject(parent)
    , notifier(new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this))
{
    if (isatty(STDIN_FILENO) == 1 && tcgetattr(STDIN_FILENO, &savedTerminal) == 0) {
        keyTerminal = savedTerminal;
        // ISIG is left as it was, so Ctrl-C can still raise its signal.
        keyTerminal.c_lflag &= tcflag_t(~(ICANON | ECHO));
        keyTerminal.c_cc[VMIN] = 1;
        keyTerminal.c_cc[VTIME] = 0;
        restoreTerminal = tcsetattr(STDIN_FILENO, TCSANOW, &keyTerminal) == 0;
    }
    connect(notifier, &QSocketNotifier::activated, this, &KeyInput::readKeys);
}

void KeyInput::resumeKeys()
{
    if (restoreTerminal)
        tcsetattr(STDIN_FILENO, TCSANOW, &keyTerminal);
}

KeyInput::~KeyInput()
{
    if (restoreTerminal)
        tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
}

void KeyInput::readKeys()
{
    char keys[64];
    const ssize_t count = ::read(STDIN_FILENO, keys, sizeof keys);
    if (count < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (count <= 0) {
        // End of input stays readable, so a notifier left on would fire again without end.
        notifier->setEnabled(false);
        emit endOfInput();
        return;
    }
    for (ssize_t i = 0; i < count; ++i) {
        switch (keys[i]) {
        case ' ':
        case '\n':
        case '\r':
            emit togglePause();
            break;
        case 'q':
        case 'Q':
            emit quit();
            // Keys after the q in the same read are dropped.
            return;
        default:
            break;
        }
    }
}
