// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef CONSOLE_H
#define CONSOLE_H

#include <QObject>
#include <QString>

#include <termios.h>

class QSocketNotifier;

// Where qrecord talks to its user: messages and the live status line on stderr, the result on
// stdout (on stderr when the recording itself goes to stdout). On a terminal the live line is
// redrawn in place with a carriage return and an "erase line" sequence, and cut to the terminal's
// width so it never wraps; anywhere else no control code is written and the live line is not shown
// at all.
//
// Owned by main(), used on the main thread.
class Console
{
public:
    explicit Console(bool quiet);

    bool isTerminal() const { return terminal; }
    bool isQuiet() const { return quiet; }
    // The terminal's width in columns (80 when it does not say).
    static int columns();

    // Redraws the live line (terminal only, not quiet).
    void showLive(const QString &text);
    // A message line on stderr, shown unless quiet; a live line gives way to it.
    void message(const QString &text);
    // An error or a warning on stderr, shown even when quiet.
    void error(const QString &text);
    // The result line on stdout (on stderr with `toStderr`), after the live line has been
    // erased; false when it could not be written whole.
    bool result(const QString &text, bool toStderr = false);

private:
    void eraseLive();
    static void writeErr(const QByteArray &bytes);

    bool terminal;
    bool quiet;
    bool liveShown = false;
};

// The keys of interactive mode: space, Enter (or a newline from a pipe) toggle pause and
// resume, "q" stops. A terminal on stdin is put into non-canonical mode without echo so a key
// acts at once; its settings come back when this object goes, which main() guarantees on
// every way out but a crash. End of input (or a terminal hung up) is reported once, and
// listening stops.
//
// Owned by main(), lives on the main thread.
class KeyInput : public QObject
{
    Q_OBJECT
public:
    explicit KeyInput(QObject *parent = nullptr);
    ~KeyInput() override;

    // Puts the terminal back into key-at-a-time mode: the shell restores its own settings when
    // the job is stopped (Ctrl-Z), so they must be applied again once it continues.
    void resumeKeys();

signals:
    void togglePause();
    void quit();
    void endOfInput();

private:
    void readKeys();

    QSocketNotifier *notifier;
    bool restoreTerminal = false;
    struct termios savedTerminal
    {
    };
    struct termios keyTerminal
    {
    };
};

#endif // CONSOLE_H
