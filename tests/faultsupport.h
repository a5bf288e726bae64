// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef FAULTSUPPORT_H
#define FAULTSUPPORT_H

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QtTest>

class AudioCaptureSession;

// Fixtures of the fault tests: a log of everything a session announces, in order, so a test
// can state the exact sequence a failure produces; WAV header reading; and running one test
// case as an unprivileged user, since the tests run as root and root ignores permissions.
namespace FaultSupport {

// Every state, status, location and error signal of a session as one line of text, in the
// order emitted: "state 1", "status 5", "location file:///tmp/x.wav",
// "error 3 Can't write to output location". Position reports are left out: their number
// depends on timing.
class SessionLog : public QObject
{
    Q_OBJECT
public:
    explicit SessionLog(AudioCaptureSession *session);

    QStringList events;

    int count(const QString &event) const { return events.count(event); }
    // The events from the first one equal to `from` on (empty if it never came).
    QStringList from(const QString &from) const;
    QStringList errors() const;
};

QString stateEvent(int state);
QString statusEvent(int status);
QString errorEvent(int code, const char *text);

// The two size fields of a WAV file's header (riff size, data size); both -1 for a file
// shorter than 44 bytes.
struct WavSizes
{
    qint64 riff = -1;
    qint64 data = -1;
};
WavSizes wavSizes(const QByteArray &file);

// The bytes of a file from `offset` on, read by seeking, at most `length` of them.
QByteArray readAt(const QString &path, qint64 offset, qint64 length);

// Runs the current test function and data row in a child copy of this test program as user
// and group 65534 (nobody) when the test runs as root. Ran: it ran here (not root, or this is
// that child). RanInChild: it ran there and its verdict has been reported. Impossible: it
// cannot run unprivileged here; `reason` says why.
enum class Unprivileged { Ran, RanInChild, Impossible };
Unprivileged runUnprivileged(QString *reason);
// As runUnprivileged(), for a case that needs a user other than the one running the tests (a
// server of the runner's own that must refuse the case): a runner that is not root cannot
// become another user, and gets Impossible.
Unprivileged runAsAnotherUser(QString *reason);

// True in the child copy that runUnprivileged() started. Whatever the case creates there is
// the unprivileged user's own; the build tree it loads plugins from is world-readable.
bool isUnprivilegedChild();

} // namespace FaultSupport

// The first statement of a test case that must not run as root.
#define FAULTS_RUN_UNPRIVILEGED()                                                                  \
    do {                                                                                           \
        QString unprivilegedReason;                                                                \
        switch (FaultSupport::runUnprivileged(&unprivilegedReason)) {                              \
        case FaultSupport::Unprivileged::Ran:                                                      \
            break;                                                                                 \
        case FaultSupport::Unprivileged::RanInChild:                                               \
            return;                                                                                \
        case FaultSupport::Unprivileged::Impossible:                                               \
            QSKIP(qPrintable(unprivilegedReason));                                                 \
        }                                                                                          \
    } while (false)

#endif // FAULTSUPPORT_H
