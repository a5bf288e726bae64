// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef REENTRYGUARD_H
#define REENTRYGUARD_H

#include <QObject>
#include <QPointer>

// What a step checks after each signal it emits. Every signal reaches the client's handlers
// before it returns, and a handler may delete the object (its recorder with it) or ask for
// something newer, which bumps a serial of the object's. Taken before the first emit; after
// each one the step goes on only while the guard says so:
//
//     emit stateChanged(m_state);
//     if (guard.overtaken())
//         return;
//
// gone() where only the object's life matters: a report that ends a step is made even when a
// handler asked for more meanwhile. Lives on the stack of the object's own thread.
class ReentryGuard
{
public:
    ReentryGuard(QObject *object, const quint64 &serial)
        : object(object)
        , serial(&serial)
        , seen(serial)
    {
    }

    bool gone() const { return object.isNull(); }
    // Gone, or a newer request came: the step that took the guard goes no further.
    bool overtaken() const { return gone() || *serial != seen; }

private:
    QPointer<QObject> object;
    const quint64 *serial; // in the object: read only while it lives
    quint64 seen;
};

#endif // REENTRYGUARD_H
