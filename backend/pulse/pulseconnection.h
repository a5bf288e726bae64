// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef PULSECONNECTION_H
#define PULSECONNECTION_H

#include <QDeadlineTimer>
#include <QString>

#include <pulse/def.h>

#include <atomic>
#include <functional>

struct pa_context;
struct pa_operation;
struct pa_threaded_mainloop;

// One connection to the sound server: a pa_threaded_mainloop with its own thread and a
// pa_context on it, connected without autospawn and subscribed to the server's source and
// server events. PulseClient keeps the process's one connection; device queries and every
// capture stream share it.
//
// Every wait has a deadline: a server that stops answering (SIGSTOP, a hung daemon, a socket
// that accepts and never speaks) costs the waiting thread no more than its caller allows.
// lock()/unlock() guard everything done to the context and its streams from outside the
// mainloop thread; any number of threads may wait at once (a signal wakes them all). The
// destructor stops the mainloop thread, so no callback runs once it has returned. Shared by
// its users (std::shared_ptr); never called from the mainloop thread except signal().
class PulseConnection
{
public:
    // What the mainloop thread reports to the owner's handler.
    enum class Event { Ready, Changed, Lost };
    using EventHandler = std::function<void(PulseConnection *, Event)>;

    explicit PulseConnection(EventHandler handler = EventHandler());
    ~PulseConnection();
    PulseConnection(const PulseConnection &) = delete;
    PulseConnection &operator=(const PulseConnection &) = delete;

    // Starts connecting and returns at once. False with a reason when even that fails.
    bool start(QString *why);

    enum class Outcome { Ready, Failed, TimedOut };
    // Not under the lock: waits until the context is ready or has failed, or the deadline.
    Outcome waitReady(const QDeadlineTimer &deadline);

    // Under the lock: waits for an operation to finish, then unrefs it. False if the context
    // failed or the deadline passed first (timedOut() then says so; the operation is cancelled).
    bool await(pa_operation *operation, const QDeadlineTimer &deadline);
    // Under the lock: sleeps until a callback signals or the deadline passes. False on the
    // deadline.
    bool waitUntil(const QDeadlineTimer &deadline);

    void lock();
    void unlock();
    void signal();

    // The context has failed or was disconnected, or a request went unanswered: the connection
    // is of no more use. Any thread, no lock.
    bool hasFailed() const { return m_failed.load() || m_timedOut.load(); }
    bool timedOut() const { return m_timedOut.load(); }

    pa_context *context() const { return m_context; }
    pa_threaded_mainloop *mainloop() const { return m_mainloop; }

    // The context's last error as text, and its code.
    QString errorText() const;
    int errorCode() const;

private:
    static void stateChanged(pa_context *context, void *userdata);
    static void subscribed(pa_context *context, pa_subscription_event_type_t type, uint32_t index,
                           void *userdata);

    EventHandler m_handler;
    pa_threaded_mainloop *m_mainloop = nullptr;
    pa_context *m_context = nullptr;
    bool m_wasReady = false; // mainloop thread
    std::atomic<bool> m_failed { false };
    std::atomic<bool> m_timedOut { false };
};

// Holds a PulseConnection's lock for a scope.
class PulseLocker
{
public:
    explicit PulseLocker(PulseConnection *connection)
        : m_connection(connection)
    {
        m_connection->lock();
    }
    ~PulseLocker() { m_connection->unlock(); }
    PulseLocker(const PulseLocker &) = delete;
    PulseLocker &operator=(const PulseLocker &) = delete;

private:
    PulseConnection *m_connection;
};

#endif // PULSECONNECTION_H
