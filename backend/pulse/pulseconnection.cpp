// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "pulseconnection.h"

#include "pulselog.h"

#include <QCoreApplication>

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/operation.h>
#include <pulse/proplist.h>
#include <pulse/rtclock.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

// Runs a libpulse context on its own mainloop thread and turns its asynchronous callbacks into
// waits that end at a deadline. start() wires up and connects the context before the thread runs;
// from then on stateChanged() records the outcome, tells the handler and signals. waitReady() and
// await() sleep under the mainloop lock, which the wait gives up while asleep, and test the state
// again after each wakeup. DeadlineAlarm supplies the timeout that libpulse's own wait lacks, by
// signalling from a timer.
Q_LOGGING_CATEGORY(lcPulse, "qtaudiocapture.pulse", QtWarningMsg)

namespace {

// A timer on the mainloop that wakes the waiting thread at a deadline; made and freed under
// the lock, so its callback (which runs under the lock too) never outlives it.
class DeadlineAlarm
{
public:
    DeadlineAlarm(PulseConnection *connection, const QDeadlineTimer &deadline)
        : m_connection(connection)
    {
        // remainingTime() is 0 once the deadline has passed and -1 for one that never does. With
        // 2000 ms left the timer is set to now + 2000 * 1000 µs.
        const qint64 left = deadline.remainingTime();
        if (left == 0) {
            m_rang = true;
            return;
        }
        if (left < 0)
            return; // forever
        m_event = pa_context_rttime_new(connection->context(),
                                        pa_rtclock_now() + pa_usec_t(left) * PA_USEC_PER_MSEC, rang,
                                        this);
    }
    ~DeadlineAlarm()
    {
        // Null if no timer was made or it has already rung; rang() frees the event itself, so this
        // must not free it again.
        if (m_event)
            pa_threaded_mainloop_get_api(m_connection->mainloop())->time_free(m_event);
    }
    DeadlineAlarm(const DeadlineAlarm &) = delete;
    DeadlineAlarm &operator=(const DeadlineAlarm &) = delete;

    bool hasRung() const { return m_rang; }

private:
    static void rang(pa_mainloop_api *api, pa_time_event *event, const struct timeval *,
                     void *userdata)
    {
        auto *alarm = static_cast<DeadlineAlarm *>(userdata);
        api->time_free(event);
        alarm->m_event = nullptr;
        alarm->m_rang = true;
        alarm->m_connection->signal();
    }

    PulseConnection *m_connection;
    pa_time_event *m_event = nullptr;
    bool m_rang = false;
};

} // namespace

PulseConnection::PulseConnection(EventHandler handler)
    : m_handler(std::move(handler))
{
}

PulseConnection::~PulseConnection()
{
    // The thread stops first, so the rest needs no lock. The callbacks go before the disconnect,
    // which changes the state and would otherwise call the handler from a half-destroyed object.
    // The context uses the mainloop's API, so the mainloop is freed last. Either pointer may be
    // null after a start() that failed early.
    if (m_mainloop)
        pa_threaded_mainloop_stop(m_mainloop);
    if (m_context) {
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
    }
    if (m_mainloop)
        pa_threaded_mainloop_free(m_mainloop);
}

bool PulseConnection::start(QString *why)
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
    // The context keeps its own copy of the properties.
    pa_proplist_free(properties);
    if (!m_context) {
        *why = QStringLiteral("cannot create a context");
        return false;
    }
    // Set before connecting so that no state change is missed. A failure from here on leaves the
    // context and mainloop to the destructor.
    pa_context_set_state_callback(m_context, stateChanged, this);
    pa_context_set_subscribe_callback(m_context, subscribed, this);

    // Never start a server behind the user's back, whatever client.conf says.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        *why = errorText();
        m_failed = true;
        return false;
    }
    if (pa_threaded_mainloop_start(m_mainloop) < 0) {
        *why = QStringLiteral("cannot start the mainloop thread");
        return false;
    }
    return true;
}

PulseConnection::Outcome PulseConnection::waitReady(const QDeadlineTimer &deadline)
{
    PulseLocker locker(this);
    pa_context_state_t state = pa_context_get_state(m_context);
    // Loops because intermediate states and other threads' requests signal too. The state is
    // tested before any wait, so an expired deadline still returns Ready on a ready connection.
    while (state != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state)) {
        if (!waitUntil(deadline))
            return Outcome::TimedOut;
        state = pa_context_get_state(m_context);
    }
    return state == PA_CONTEXT_READY ? Outcome::Ready : Outcome::Failed;
}

bool PulseConnection::waitUntil(const QDeadlineTimer &deadline)
{
    DeadlineAlarm alarm(this, deadline);
    if (alarm.hasRung())
        return false;
    // One wakeup, whatever its cause: true doesn't mean that the caller's condition holds, so
    // callers test it again.
    pa_threaded_mainloop_wait(m_mainloop);
    return !alarm.hasRung();
}

bool PulseConnection::await(pa_operation *operation, const QDeadlineTimer &deadline)
{
    // libpulse returns null when it could not issue the request; this does not count as a timeout.
    if (!operation)
        return false;
    DeadlineAlarm alarm(this, deadline);
    // The operation's own callback has to call signal(), or its completion goes unnoticed until
    // something else wakes this thread.
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING
           && PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context)) && !alarm.hasRung())
        pa_threaded_mainloop_wait(m_mainloop);
    // An operation that finished just as the alarm rang still counts as done.
    const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
    if (!done && alarm.hasRung()) {
        // Never cleared, so hasFailed() stays true from here on. Cancelling keeps a late reply
        // from calling back into data the caller may have released.
        m_timedOut = true;
        pa_operation_cancel(operation);
    }
    pa_operation_unref(operation);
    return done;
}

void PulseConnection::lock()
{
    pa_threaded_mainloop_lock(m_mainloop);
}

void PulseConnection::unlock()
{
    pa_threaded_mainloop_unlock(m_mainloop);
}

void PulseConnection::signal()
{
    pa_threaded_mainloop_signal(m_mainloop, 0);
}

QString PulseConnection::errorText() const
{
    return QString::fromUtf8(pa_strerror(errorCode()));
}

int PulseConnection::errorCode() const
{
    return m_context ? pa_context_errno(m_context) : 0;
}

// Mainloop thread.
void PulseConnection::stateChanged(pa_context *context, void *userdata)
{
    auto *connection = static_cast<PulseConnection *>(userdata);
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY) {
        // Lost is reported only after a Ready, and once: a connection refused while connecting
        // sets m_failed but sends no Lost.
        connection->m_wasReady = true;
        const auto mask
            = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER);
        if (pa_operation *operation = pa_context_subscribe(context, mask, nullptr, nullptr))
            pa_operation_unref(operation);
        if (connection->m_handler)
            connection->m_handler(connection, Event::Ready);
    } else if (!PA_CONTEXT_IS_GOOD(state)) {
        // Set before the handler and the signal, so whoever they reach already sees hasFailed().
        connection->m_failed = true;
    }
    if (!PA_CONTEXT_IS_GOOD(state) && connection->m_wasReady) {
        connection->m_wasReady = false;
        if (connection->m_handler)
            connection->m_handler(connection, Event::Lost);
    }
    connection->signal();
}

void PulseConnection::subscribed(pa_context *, pa_subscription_event_type_t, uint32_t,
                                 void *userdata)
{
    // The event's type and index are dropped, so the handler learns only that something changed.
    // It runs on the mainloop thread and must not wait there.
    auto *connection = static_cast<PulseConnection *>(userdata);
    if (connection->m_handler)
        connection->m_handler(connection, Event::Changed);
}
