// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "pulsedevicewatch.h"

#include "pulseclient.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/sample.h>

namespace {

// A burst of server events (a module load makes a sink, its monitor and a default change)
// becomes one signal.
constexpr int CoalesceMs = 50;
// How often a process with no server looks for one. Each look is a stat of the socket where
// PULSE_SERVER names one, or a connection attempt that fails at once.
constexpr int RetryMs = 3000;

// One check in flight: the server's default, then the sources, folded into one signature.
struct Check
{
    std::shared_ptr<PulseDeviceWatch> watch;
    QByteArray signature;
};

void sourceListed(pa_context *, const pa_source_info *info, int eol, void *userdata)
{
    auto *check = static_cast<Check *>(userdata);
    if (eol || !info) {
        if (eol > 0)
            check->watch->observed(check->signature);
        delete check;
        return;
    }
    char formatText[PA_SAMPLE_SPEC_SNPRINT_MAX];
    pa_sample_spec_snprint(formatText, sizeof formatText, &info->sample_spec);
    QByteArray &signature = check->signature;
    signature.append(info->name).append('\t');
    signature.append(info->description ? info->description : "").append('\t');
    signature.append(formatText).append('\n');
}

void serverListed(pa_context *context, const pa_server_info *info, void *userdata)
{
    auto *check = static_cast<Check *>(userdata);
    if (!info) {
        delete check;
        return;
    }
    check->signature = QByteArray("default ");
    check->signature.append(info->default_source_name ? info->default_source_name : "")
        .append('\n');
    pa_operation *operation = pa_context_get_source_info_list(context, sourceListed, check);
    if (operation)
        pa_operation_unref(operation);
    else
        delete check;
}

} // namespace

PulseDeviceNotifier::PulseDeviceNotifier(QObject *parent)
    : QObject(parent)
    , m_coalesce(this)
    , m_retry(this)
{
    m_coalesce.setSingleShot(true);
    m_coalesce.setInterval(CoalesceMs);
    connect(&m_coalesce, &QTimer::timeout, this, &PulseDeviceNotifier::devicesChanged);
    m_retry.setInterval(RetryMs);
    connect(&m_retry, &QTimer::timeout, this,
            [] { PulseClient::instance().connectInBackground(); });
}

void PulseDeviceNotifier::begin()
{
    PulseClient &client = PulseClient::instance();
    const std::shared_ptr<PulseConnection> connection = client.readyNow();
    m_watch = std::make_shared<PulseDeviceWatch>(this, !connection);
    client.setWatch(m_watch);
    if (connection) {
        PulseLocker locker(connection.get());
        m_watch->check(connection.get());
    } else {
        client.connectInBackground();
        m_retry.start();
    }
}

PulseDeviceNotifier::~PulseDeviceNotifier()
{
    if (m_watch)
        m_watch->detach();
}

void PulseDeviceNotifier::listingChanged()
{
    if (!m_coalesce.isActive())
        m_coalesce.start();
}

void PulseDeviceNotifier::serverReachable(bool reachable)
{
    if (reachable)
        m_retry.stop();
    else if (!m_retry.isActive())
        m_retry.start();
}

PulseDeviceWatch::PulseDeviceWatch(PulseDeviceNotifier *notifier, bool serverKnownAbsent)
    : m_notifier(notifier)
    , m_known(serverKnownAbsent)
{
}

void PulseDeviceWatch::serverEvent(PulseConnection *connection, PulseConnection::Event event)
{
    if (event == PulseConnection::Event::Lost) {
        observed(QByteArray());
    } else {
        check(connection);
    }
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_notifier && event != PulseConnection::Event::Changed) {
        const bool reachable = event == PulseConnection::Event::Ready;
        PulseDeviceNotifier *notifier = m_notifier;
        QMetaObject::invokeMethod(
            notifier, [notifier, reachable] { notifier->serverReachable(reachable); },
            Qt::QueuedConnection);
    }
}

void PulseDeviceWatch::check(PulseConnection *connection)
{
    auto *request = new Check { shared_from_this(), QByteArray() };
    pa_operation *operation
        = pa_context_get_server_info(connection->context(), serverListed, request);
    if (operation)
        pa_operation_unref(operation);
    else
        delete request;
}

void PulseDeviceWatch::observed(const QByteArray &signature)
{
    // The first listing counts as a change too: a client listed before the watch began, and a
    // source that came in between would otherwise never be told. Clients compare anyway.
    const std::lock_guard<std::mutex> lock(m_mutex);
    const bool changed = !m_known || signature != m_signature;
    m_signature = signature;
    m_known = true;
    if (changed && m_notifier) {
        PulseDeviceNotifier *notifier = m_notifier;
        QMetaObject::invokeMethod(
            notifier, [notifier] { notifier->listingChanged(); }, Qt::QueuedConnection);
    }
}

void PulseDeviceWatch::detach()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_notifier = nullptr;
}
