// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef PULSECLIENT_H
#define PULSECLIENT_H

#include "pulseconnection.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QString>

#include <memory>

class PulseDeviceWatch;
struct PulseSource;

// The process's one connection to the sound server, as parec keeps one: device queries and
// every capture stream share it, so a process with many recorders costs the server one client
// slot (a server lets in 64). Made on first use, made again when the server went or the
// environment now names another one.
//
// A server that accepted us and then did not answer within a caller's deadline is remembered
// as unavailable for a while: every call meanwhile answers "no server" at once instead of
// waiting again. A server that refuses the connection (access denied, too many clients) is
// said so once, as a warning. The mutex guards only the bookkeeping and is never held while
// waiting for the server. One instance per process; any thread.
class PulseClient
{
public:
    static PulseClient &instance();

    // The connection, ready, waiting for it at most until `deadline`; nullptr with the reason
    // when there is no server, it refused us, or it did not answer in time.
    std::shared_ptr<PulseConnection> connection(const QDeadlineTimer &deadline, QString *why);
    // The server's sources, its default source and, when asked for, the default sink's
    // monitor, over the connection, all within one short deadline; false (and nothing listed)
    // when there is no server or it did not answer in time.
    bool listSources(QList<PulseSource> *sources, QByteArray *defaultName,
                     QByteArray *defaultMonitor = nullptr);
    // Starts connecting if there is no connection and nothing speaks against trying; returns at
    // once. The device watch hears when it is ready.
    void connectInBackground();
    // A request on `connection` went unanswered: the server is taken as unavailable for a while.
    void unanswered(PulseConnection *connection);
    // The connection if it is there and ready now; never waits, never connects.
    std::shared_ptr<PulseConnection> readyNow();

    // The watch that hears of the server's events on whatever connection is current.
    void setWatch(std::shared_ptr<PulseDeviceWatch> watch);

private:
    PulseClient() = default;

    // Under the mutex.
    bool forbidden(const QByteArray &server, QString *why) const;
    std::shared_ptr<PulseConnection> startConnection(const QByteArray &server, QString *why);
    void failed(const std::shared_ptr<PulseConnection> &connection,
                PulseConnection::Outcome outcome, QString *why);

    QMutex m_mutex;
    std::shared_ptr<PulseConnection> m_connection;
    QByteArray m_server; // the environment m_connection (or the last attempt) was made for
    QElapsedTimer m_unanswered; // valid while a server that did not answer is remembered
    bool m_triedWithoutHome = false; // see forbidden()
    QString m_refusalWarned;
    std::shared_ptr<PulseDeviceWatch> m_watch;
};

#endif // PULSECLIENT_H
