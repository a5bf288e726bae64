// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef PULSECONNECTION_H
#define PULSECONNECTION_H

#include <QString>

struct pa_context;
struct pa_operation;
struct pa_threaded_mainloop;

// One connection to the sound server: a pa_threaded_mainloop with its own thread and a
// pa_context on it, connected without autospawn. The plugin keeps one for its device queries
// (each query asks the server again, so a listing always sees the server as it is now); every
// capture stream has its own.
//
// Owned by whoever made it; its methods are called by one thread at a time (the owner
// serialises them), never from the mainloop thread. lock()/unlock() guard everything done to the
// context and its streams from outside the mainloop thread, and wait() (under the lock) sleeps
// until a callback calls signal(). The destructor stops the mainloop thread, so no callback runs
// once it has returned.
class PulseConnection
{
public:
    PulseConnection();
    ~PulseConnection();
    PulseConnection(const PulseConnection &) = delete;
    PulseConnection &operator=(const PulseConnection &) = delete;

    // Connects and waits, at most timeoutMs, for the context to be ready. False with a reason
    // when there is no server, it refuses us, or it does not answer in time.
    bool connect(int timeoutMs, QString *why);

    // Waits (locked) for an operation to finish, then unrefs it. False if the context failed.
    bool await(pa_operation *operation);

    void lock();
    void unlock();
    void wait();
    void signal();

    // Connected, and the server has not gone since. Not under the lock.
    bool isReady();

    pa_context *context() const { return m_context; }
    pa_threaded_mainloop *mainloop() const { return m_mainloop; }

    // The context's last error as text.
    QString errorText() const;

    // Whether a server could be there at all, without starting a thread: false only when the
    // server address names a local socket that does not exist. Lets a process with no sound
    // server answer device queries at once.
    static bool serverMayExist();

private:
    pa_threaded_mainloop *m_mainloop = nullptr;
    pa_context *m_context = nullptr;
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
