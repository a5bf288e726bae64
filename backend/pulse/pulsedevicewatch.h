// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef PULSEDEVICEWATCH_H
#define PULSEDEVICEWATCH_H

#include "pulseconnection.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <memory>
#include <mutex>

class PulseDeviceWatch;

// The backend's device notifier: devicesChanged() once per burst of changes to the server's
// sources, their descriptions and formats, or its default source, and when the server comes or
// goes. It learns of them from the subscription on the process's one connection (no polling
// while a server is there); with no server it tries to connect every few seconds, in the
// background. Owned by the plugin and living on the plugin's thread, where it emits.
class PulseDeviceNotifier : public QObject
{
    Q_OBJECT

public:
    explicit PulseDeviceNotifier(QObject *parent = nullptr);
    ~PulseDeviceNotifier() override;

    // Starts watching; called on the notifier's own thread.
    void begin();

Q_SIGNALS:
    void devicesChanged();

private:
    friend class PulseDeviceWatch;
    // Posted by the watch from the mainloop thread.
    void listingChanged();
    void serverReachable(bool reachable);

    std::shared_ptr<PulseDeviceWatch> m_watch;
    QTimer m_coalesce;
    QTimer m_retry;
};

// The notifier's half on the mainloop threads: asks the server, after each of its events, for
// the sources and the default (without waiting: the answers come as callbacks), and tells the
// notifier only when what a listing would show has changed, so that a stream starting on a
// source (a state change event) is no change. Shared by the notifier and the client; the
// notifier detaches itself when it goes.
class PulseDeviceWatch : public std::enable_shared_from_this<PulseDeviceWatch>
{
public:
    PulseDeviceWatch(PulseDeviceNotifier *notifier, bool serverKnownAbsent);

    // Mainloop thread, from the connection's event handler.
    void serverEvent(PulseConnection *connection, PulseConnection::Event event);
    // Asks a connection that is ready now for the listing. The caller holds its lock.
    void check(PulseConnection *connection);
    void detach();

    // Called back with what a listing shows; mainloop thread.
    void observed(const QByteArray &signature);

private:
    std::mutex m_mutex;
    PulseDeviceNotifier *m_notifier;
    QByteArray m_signature;
    bool m_known;
};

#endif // PULSEDEVICEWATCH_H
