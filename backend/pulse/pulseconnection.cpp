// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "pulseconnection.h"

#include "pulselog.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/proplist.h>
#include <pulse/rtclock.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#include <cstdlib>

Q_LOGGING_CATEGORY(lcPulse, "audiocapture.pulse", QtWarningMsg)

namespace {

struct ConnectWait
{
    PulseConnection *connection;
    bool timedOut = false;
};

void contextStateChanged(pa_context *, void *userdata)
{
    static_cast<PulseConnection *>(userdata)->signal();
}

void connectTimedOut(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *userdata)
{
    auto *wait = static_cast<ConnectWait *>(userdata);
    wait->timedOut = true;
    wait->connection->signal();
}

} // namespace

PulseConnection::PulseConnection() = default;

PulseConnection::~PulseConnection()
{
    if (m_mainloop)
        pa_threaded_mainloop_stop(m_mainloop);
    if (m_context) {
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
    }
    if (m_mainloop)
        pa_threaded_mainloop_free(m_mainloop);
}

bool PulseConnection::serverMayExist()
{
    // An explicit list of servers that are all missing local sockets: nothing to try.
    const QByteArray servers = qgetenv("PULSE_SERVER");
    if (servers.isEmpty())
        return true;
    const QList<QByteArray> entries = servers.simplified().split(' ');
    for (QByteArray entry : entries) {
        if (entry.startsWith('{')) { // "{machine-id}address": only for that machine
            const int end = entry.indexOf('}');
            entry = end < 0 ? QByteArray() : entry.mid(end + 1);
        }
        if (entry.startsWith("unix:"))
            entry = entry.mid(5);
        if (!entry.startsWith('/') || QFileInfo::exists(QFile::decodeName(entry)))
            return true;
    }
    return false;
}

bool PulseConnection::connect(int timeoutMs, QString *why)
{
    m_mainloop = pa_threaded_mainloop_new();
    if (!m_mainloop) {
        *why = QStringLiteral("cannot create a mainloop");
        return false;
    }
    QByteArray name = QCoreApplication::applicationName().toUtf8();
    if (name.isEmpty())
        name = "Qt application";
    pa_proplist *properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, name.constData());
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "qtaudiocapture");
    m_context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_mainloop),
                                             name.constData(), properties);
    pa_proplist_free(properties);
    if (!m_context) {
        *why = QStringLiteral("cannot create a context");
        return false;
    }
    pa_context_set_state_callback(m_context, contextStateChanged, this);

    // Never start a server behind the user's back, whatever client.conf says.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        *why = errorText();
        return false;
    }
    if (pa_threaded_mainloop_start(m_mainloop) < 0) {
        *why = QStringLiteral("cannot start the mainloop thread");
        return false;
    }

    PulseLocker locker(this);
    ConnectWait wait { this };
    pa_time_event *timer = pa_context_rttime_new(
        m_context, pa_rtclock_now() + pa_usec_t(timeoutMs) * PA_USEC_PER_MSEC, connectTimedOut,
        &wait);
    pa_context_state_t state = pa_context_get_state(m_context);
    while (!wait.timedOut && state != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state)) {
        this->wait();
        state = pa_context_get_state(m_context);
    }
    if (timer)
        pa_threaded_mainloop_get_api(m_mainloop)->time_free(timer);
    if (state == PA_CONTEXT_READY)
        return true;
    *why = wait.timedOut && PA_CONTEXT_IS_GOOD(state)
        ? QStringLiteral("the server did not answer within %1 ms").arg(timeoutMs)
        : errorText();
    return false;
}

bool PulseConnection::await(pa_operation *operation)
{
    if (!operation)
        return false;
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING
           && PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context)))
        wait();
    const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
    pa_operation_unref(operation);
    return done;
}

bool PulseConnection::isReady()
{
    if (!m_context)
        return false;
    PulseLocker locker(this);
    return pa_context_get_state(m_context) == PA_CONTEXT_READY;
}

void PulseConnection::lock()
{
    pa_threaded_mainloop_lock(m_mainloop);
}

void PulseConnection::unlock()
{
    pa_threaded_mainloop_unlock(m_mainloop);
}

void PulseConnection::wait()
{
    pa_threaded_mainloop_wait(m_mainloop);
}

void PulseConnection::signal()
{
    pa_threaded_mainloop_signal(m_mainloop, 0);
}

QString PulseConnection::errorText() const
{
    return QString::fromUtf8(pa_strerror(m_context ? pa_context_errno(m_context) : 0));
}
