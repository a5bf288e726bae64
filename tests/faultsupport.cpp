// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "faultsupport.h"

#include "audiocapturesession.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtEndian>

#include <unistd.h>

namespace FaultSupport {

namespace {

// Helpers for tests of failing recordings: a log that turns a session's signals into comparable
// strings, readers for the bytes of a recorded file, and a way to run the current test case again
// as an unprivileged user. The rerun starts this same test binary through setpriv with an
// environment variable set; the child sees that variable and runs the case itself, and the parent
// turns the child's output and exit code into its own result.
const char childVariable[] = "AUDIOCAPTURE_FAULTS_UNPRIVILEGED_CHILD";
constexpr int childTimeoutMs = 120000;

} // namespace

// All four signals feed one list, so a test can check their order across kinds. The log is the
// context object of each connection, so they end when it is destroyed.
SessionLog::SessionLog(AudioCaptureSession *session)
{
    connect(session, &AudioCaptureSession::stateChanged, this,
            [this](QMediaRecorder::State state) { events.append(stateEvent(state)); });
    connect(session, &AudioCaptureSession::statusChanged, this,
            [this](QMediaRecorder::Status status) { events.append(statusEvent(status)); });
    connect(session, &AudioCaptureSession::actualLocationChanged, this, [this](const QUrl &url) {
        events.append(QStringLiteral("location ") + url.toString());
    });
    // The same layout as errorEvent(), so a test can compare the two strings directly.
    connect(session, &AudioCaptureSession::error, this, [this](int code, const QString &text) {
        events.append(QStringLiteral("error %1 %2").arg(code).arg(text));
    });
}

// Starts at the first match and includes it: from "b" in a, b, c, b gives b, c, b. An event that
// never came gives an empty list.
QStringList SessionLog::from(const QString &from) const
{
    const int at = events.indexOf(from);
    return at < 0 ? QStringList() : events.mid(at);
}

QStringList SessionLog::errors() const
{
    return events.filter(QRegularExpression(QStringLiteral("^error ")));
}

QString stateEvent(int state)
{
    return QStringLiteral("state %1").arg(state);
}

QString statusEvent(int status)
{
    return QStringLiteral("status %1").arg(status);
}

QString errorEvent(int code, const char *text)
{
    return QStringLiteral("error %1 %2").arg(code).arg(QLatin1String(text));
}

WavSizes wavSizes(const QByteArray &file)
{
    WavSizes sizes;
    if (file.size() < 44)
        return sizes;
    // Offsets 4 and 40 are riffSize and dataSize in WavHeader; the ids around them are not
    // checked.
    sizes.riff = qFromLittleEndian<quint32>(file.constData() + 4);
    sizes.data = qFromLittleEndian<quint32>(file.constData() + 40);
    return sizes;
}

// Near the end of the file the result is shorter than `length`; a file that cannot be opened gives
// an empty array, just as reading at its end does.
QByteArray readAt(const QString &path, qint64 offset, qint64 length)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset))
        return QByteArray();
    return file.read(length);
}

bool isUnprivilegedChild()
{
    return qEnvironmentVariableIsSet(childVariable);
}

// Ran means that nothing was started and the case goes on in this process. RanInChild means the
// child's outcome is already settled, with any failure recorded here. `reason` is written only for
// Impossible.
Unprivileged runUnprivileged(QString *reason)
{
    // The child is told apart first, so it never starts a child of its own.
    if (isUnprivilegedChild() || geteuid() != 0)
        return Unprivileged::Ran;

    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty()) {
        *reason = QStringLiteral("root ignores permissions, and setpriv (util-linux) is missing "
                                 "to run this case as an unprivileged user");
        return Unprivileged::Impossible;
    }

    QString testCase = QString::fromLatin1(QTest::currentTestFunction());
    const QString tag = QString::fromUtf8(QTest::currentDataTag());
    // QtTest takes "function:tag" as one data row, so the child runs just the row that is current
    // here.
    if (!tag.isEmpty())
        testCase += QLatin1Char(':') + tag;

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
    // Under AddressSanitizer the child's verdict is what counts: LeakSanitizer's tracer, which
    // stops a process's threads at exit, crashed (signal 11) in the child that another user's
    // refused PulseAudio connection leaves behind. The same code runs leak-checked in this
    // process's own cases.
    const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       asan.isEmpty() ? QStringLiteral("detect_leaks=0")
                                      : asan + QStringLiteral(":detect_leaks=0"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Root's supplementary groups are cleared too, as they could still grant access that the new
    // user and group do not have.
    child.start(setpriv,
                { QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                  QStringLiteral("--clear-groups"), QStringLiteral("--"),
                  QCoreApplication::applicationFilePath(), testCase });
    const bool finished = child.waitForFinished(childTimeoutMs);
    const QString output = QString::fromLocal8Bit(child.readAll());
    if (!finished) {
        // The output was read before the kill, so the failure shows how far the child got; the
        // second wait reaps it.
        child.kill();
        child.waitForFinished();
        QTest::qFail(qPrintable(QStringLiteral("as user 65534, no verdict in time:\n") + output),
                     __FILE__, __LINE__);
        return Unprivileged::RanInChild;
    }
    // QtTest's banner shows the child got as far as testing; anything short of that is setpriv
    // failing to switch user (no capability for it here), anything after it a verdict.
    if (!output.contains(QLatin1String("********* Start testing of"))) {
        *reason = QStringLiteral("cannot run as user 65534 (needed: root ignores permissions): ")
            + output.trimmed();
        return Unprivileged::Impossible;
    }
    // A skipped case still exits with 0, so skips are looked for before the exit code. From "SKIP
    // : Test::open(row) no card" the capture is "no card", which becomes this case's reason.
    const QRegularExpressionMatch skipped
        = QRegularExpression(QStringLiteral("^SKIP   : [^(]*\\([^)]*\\) (.*)$"),
                             QRegularExpression::MultilineOption)
              .match(output);
    if (skipped.hasMatch()) {
        *reason = QStringLiteral("as user 65534: ") + skipped.captured(1);
        return Unprivileged::Impossible;
    }
    // Both checks are needed: the exit code means nothing after a crash, and failed tests end in a
    // normal exit with a nonzero code.
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        QTest::qFail(qPrintable(QStringLiteral("as user 65534:\n") + output), __FILE__, __LINE__);
    return Unprivileged::RanInChild;
}

// Stricter than runUnprivileged(), which is content with any user but root: here an ordinary user
// gets Impossible, since the case would run under the same user as the tests.
Unprivileged runAsAnotherUser(QString *reason)
{
    if (!isUnprivilegedChild() && geteuid() != 0) {
        *reason = QStringLiteral("needs a user other than the one running the tests, and only "
                                 "root can run a case as another user");
        return Unprivileged::Impossible;
    }
    return runUnprivileged(reason);
}

} // namespace FaultSupport
