// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "pulseclient.h"

#include "pulsedevicewatch.h"
#include "pulselog.h"
#include "pulsesource.h"
#include "soundserverprobe.h"

#include <QFileInfo>

#include <pulse/def.h>

namespace {

// The most one device query waits for the server, connecting included: a server that is not
// there, or refuses us, fails at once; one that accepted and does not answer costs this once
// and is then remembered (unanswered()). A loaded PipeWire session can take most of a second
// to let a client in, so this is not shorter.
constexpr int QueryTimeoutMs = 2000;

// How long a server that did not answer is taken as unavailable before it is tried again.
constexpr qint64 UnansweredMemoryMs = 10000;

// Where libpulse looks for the server, its cookie and its client.conf.
QByteArray serverAddress()
{
    return qgetenv("PULSE_SERVER") + '\n' + qgetenv("XDG_RUNTIME_DIR") + '\n'
        + qgetenv("PULSE_RUNTIME_PATH") + '\n' + qgetenv("HOME");
}

// With no runtime directory and a home it cannot write, libpulse looks for the server in a
// directory it tries to make under the home, and prints "Failed to create secure directory"
// on every attempt. Such an environment gets one attempt per process (until it changes).
bool libpulseComplainsOfHome()
{
    if (SoundServerProbe::serverNamed() || !qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")
        || !qEnvironmentVariableIsEmpty("PULSE_RUNTIME_PATH"))
        return false;
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty()) {
        const QString home = qEnvironmentVariable("HOME");
        if (home.isEmpty())
            return true;
        config = home + QStringLiteral("/.config");
    }
    // The nearest directory that exists has to let us make the rest.
    QFileInfo existing(config);
    while (!existing.exists() && !existing.isRoot())
        existing.setFile(existing.absolutePath());
    return !existing.isDir() || !existing.isWritable();
}

// Errors that mean a server is there and would not let us in, as against no server at all.
bool isRefusal(int code)
{
    switch (code) {
    case PA_ERR_ACCESS:
    case PA_ERR_AUTHKEY:
    case PA_ERR_CONNECTIONTERMINATED:
    case PA_ERR_VERSION:
    case PA_ERR_PROTOCOL:
        return true;
    default:
        return false;
    }
}

} // namespace

PulseClient &PulseClient::instance()
{
    static PulseClient client;
    return client;
}

std::shared_ptr<PulseConnection> PulseClient::connection(const QDeadlineTimer &deadline,
                                                         QString *why)
{
    std::shared_ptr<PulseConnection> connection;
    {
        const QMutexLocker lock(&m_mutex);
        if (!SoundServerProbe::serverMayBeThere()) {
            m_connection.reset();
            *why = QStringLiteral("PULSE_SERVER names no existing socket");
            return nullptr;
        }
        const QByteArray server = serverAddress();
        if (m_connection && (m_server != server || m_connection->hasFailed()))
            m_connection.reset();
        if (!m_connection) {
            if (forbidden(server, why))
                return nullptr;
            m_connection = startConnection(server, why);
            if (!m_connection)
                return nullptr;
        }
        connection = m_connection;
    }
    const PulseConnection::Outcome outcome = connection->waitReady(deadline);
    if (outcome == PulseConnection::Outcome::Ready)
        return connection;
    failed(connection, outcome, why);
    return nullptr;
}

bool PulseClient::listSources(QList<PulseSource> *sources, QByteArray *defaultName,
                              QByteArray *defaultMonitor)
{
    const QDeadlineTimer deadline(QueryTimeoutMs);
    QString why;
    // A kept connection that fails now (the server stopped or was replaced meanwhile) is made
    // once more, within the same deadline, before the answer is "no server".
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::shared_ptr<PulseConnection> current = connection(deadline, &why);
        if (!current)
            break;
        if (PulseSource::query(current.get(), deadline, sources, defaultName, &why, defaultMonitor))
            return true;
        if (current->timedOut()) {
            unanswered(current.get());
            break;
        }
    }
    qCDebug(lcPulse, "no sound server: %s", qUtf8Printable(why));
    return false;
}

// The device watch looks for a server this way every few seconds: a stat where no socket is.
void PulseClient::connectInBackground()
{
    const QMutexLocker lock(&m_mutex);
    if (!SoundServerProbe::serverThere())
        return;
    const QByteArray server = serverAddress();
    if (m_connection && (m_server != server || m_connection->hasFailed()))
        m_connection.reset();
    QString why;
    if (!m_connection && !forbidden(server, &why))
        m_connection = startConnection(server, &why);
}

std::shared_ptr<PulseConnection> PulseClient::readyNow()
{
    std::shared_ptr<PulseConnection> connection;
    {
        const QMutexLocker lock(&m_mutex);
        connection = m_connection;
    }
    if (connection && connection->waitReady(QDeadlineTimer(0)) == PulseConnection::Outcome::Ready)
        return connection;
    return nullptr;
}

void PulseClient::unanswered(PulseConnection *connection)
{
    const QMutexLocker lock(&m_mutex);
    if (m_connection.get() != connection)
        return;
    m_connection.reset();
    m_unanswered.start();
    qCWarning(lcPulse, "the sound server stopped answering; taken as unavailable for %lld s",
              UnansweredMemoryMs / 1000);
}

void PulseClient::setWatch(std::shared_ptr<PulseDeviceWatch> watch)
{
    std::atomic_store(&m_watch, std::move(watch));
}

bool PulseClient::forbidden(const QByteArray &server, QString *why) const
{
    if (server != m_server)
        return false;
    if (m_unanswered.isValid() && !m_unanswered.hasExpired(UnansweredMemoryMs)) {
        *why = QStringLiteral("the server did not answer a moment ago");
        return true;
    }
    if (m_triedWithoutHome) {
        *why = QStringLiteral("no runtime directory, and no home to look for the server in");
        return true;
    }
    return false;
}

// The connection's events reach the watch, whichever connection is current by then.
std::shared_ptr<PulseConnection> PulseClient::startConnection(const QByteArray &server,
                                                              QString *why)
{
    if (server != m_server) {
        m_unanswered.invalidate();
        m_triedWithoutHome = false;
    }
    m_server = server;
    if (libpulseComplainsOfHome())
        m_triedWithoutHome = true;
    auto connection = std::make_shared<PulseConnection>(
        [](PulseConnection *from, PulseConnection::Event event) {
            PulseClient &client = PulseClient::instance();
            if (const std::shared_ptr<PulseDeviceWatch> watch = std::atomic_load(&client.m_watch))
                watch->serverEvent(from, event);
        });
    if (!connection->start(why))
        return nullptr;
    return connection;
}

void PulseClient::failed(const std::shared_ptr<PulseConnection> &connection,
                         PulseConnection::Outcome outcome, QString *why)
{
    const QMutexLocker lock(&m_mutex);
    if (m_connection == connection)
        m_connection.reset();
    if (outcome == PulseConnection::Outcome::TimedOut) {
        m_unanswered.start();
        *why = QStringLiteral("the server accepted the connection and did not answer");
        qCWarning(lcPulse,
                  "the sound server accepted the connection and did not answer; taken "
                  "as unavailable for %lld s",
                  UnansweredMemoryMs / 1000);
        return;
    }
    *why = connection->errorText();
    if (isRefusal(connection->errorCode())) {
        *why = QStringLiteral("the server refused the connection: ") + *why;
        if (m_refusalWarned != *why) {
            m_refusalWarned = *why;
            qCWarning(lcPulse, "%s", qUtf8Printable(*why));
        }
    }
}
