// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef SIGNALPIPE_H
#define SIGNALPIPE_H

#include <QObject>

#include <initializer_list>

class QSocketNotifier;

// Turns process signals (Ctrl-C, SIGTERM, SIGHUP) into a Qt signal on the main thread, so that
// stopping a recording runs as ordinary code with the file in a known state. The handler only
// writes the signal number into a pipe, which is all a signal handler may safely do; a socket
// notifier reads it back from the event loop.
//
// One instance per process, made by main() before the recording starts and kept until exit;
// from its destructor on, those signals are ignored.
class SignalPipe : public QObject
{
    Q_OBJECT
public:
    explicit SignalPipe(std::initializer_list<int> signalNumbers, QObject *parent = nullptr);
    ~SignalPipe() override;

    bool isValid() const { return readFd >= 0; }
    // Also called from the signal handler itself, with the signal's number, so that a thread
    // other than the main one can learn of it when the main thread is held up. Must be
    // async-signal-safe.
    static void setHandlerHook(void (*hook)(int signalNumber));

signals:
    void received(int signalNumber);

private:
    void drain();
    static void handle(int signalNumber);

    QList<int> handled;
    int readFd = -1;
    QSocketNotifier *notifier = nullptr;
};

#endif // SIGNALPIPE_H
