// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "takefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TakeFile::~TakeFile()
{
    if (fd >= 0)
        ::close(fd);
}

bool TakeFile::prepare(const QString &location, const QString &extension, QString *recorderLocation,
                       QString *error)
{
    QString path;
    int target = -1;
    QString linkTarget;
    struct stat named = {};
    struct stat out = {};
    const bool outKnown = ::fstat(STDOUT_FILENO, &out) == 0;
    if (location == QLatin1String("-")) {
        intoStdout = true;
    } else if (!location.isEmpty()) {
        // A relative location means the current directory here, as for any command; the
        // recorder itself would take it as relative to its default directory.
        const QFileInfo info(location);
        path = info.absoluteFilePath();
        // /dev/stdout and its kin name this process's standard output, whatever it is.
        const bool exists = ::stat(QFile::encodeName(path).constData(), &named) == 0;
        intoStdout = exists && outKnown && named.st_dev == out.st_dev && named.st_ino == out.st_ino;
        if (!intoStdout && exists && !S_ISDIR(named.st_mode) && !S_ISREG(named.st_mode)) {
            // A FIFO or a device is written as named: no extension makes another file beside
            // it. A FIFO without a reader is not waited for.
            shown = path;
            target = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (target < 0) {
                const QString reason = errno == ENXIO && S_ISFIFO(named.st_mode)
                    ? QStringLiteral("a FIFO with no reader")
                    : openFailureReason(path);
                *error
                    = QStringLiteral("%1: Can't open output location%2")
                          .arg(path,
                               reason.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(reason));
                return false;
            }
            ::fcntl(target, F_SETFL, ::fcntl(target, F_GETFL) & ~O_NONBLOCK);
        } else if (!intoStdout && !S_ISDIR(named.st_mode)
                   && !path.endsWith(QLatin1Char('.') + extension)) {
            path += QLatin1Char('.') + extension;
        }
    }
    if (intoStdout) {
        if (location != QLatin1String("-"))
            shown = path;
        if (outKnown && S_ISREG(out.st_mode)) {
            // A regular file behind stdout is finalised and cut like any other.
            linkTarget = QStringLiteral("/proc/self/fd/%1").arg(STDOUT_FILENO);
        } else {
            target = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
        }
    }
    if (target >= 0) {
        if (!relay.start(target)) {
            *error = QStringLiteral("%1: cannot start copying to it: %2")
                         .arg(shown.isEmpty() ? QStringLiteral("standard output") : shown,
                              QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        relaying = true;
        linkTarget = QStringLiteral("/proc/self/fd/%1").arg(relay.writeEnd());
    }
    if (!linkTarget.isEmpty()) {
        // The recorder adds its extension to any name without it: a link with the right name
        // in a private directory leads it to the relay's pipe, or to stdout's regular file.
        // Into a pipe the WAV sizes stay unknown (0xFFFFFFFF).
        linkDir.reset(new QTemporaryDir);
        path = linkDir->filePath(QStringLiteral("take.") + extension);
        if (!linkDir->isValid() || !QFile::link(linkTarget, path)) {
            *error = QStringLiteral("%1: cannot link to it in %2")
                         .arg(shown.isEmpty() ? QStringLiteral("standard output") : shown,
                              QDir::tempPath());
            return false;
        }
    }
    *recorderLocation = path;
    return true;
}

void TakeFile::hold(const QString &path)
{
    if (fd >= 0 || path.isEmpty())
        return;
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    heldPath = path;
}

QString TakeFile::fate(bool *lost) const
{
    if (lost)
        *lost = false;
    struct stat held = {};
    struct stat named = {};
    if (fd < 0 || ::fstat(fd, &held) != 0)
        return QString();
    if (::stat(QFile::encodeName(heldPath).constData(), &named) == 0 && named.st_dev == held.st_dev
        && named.st_ino == held.st_ino)
        return QString();
    if (held.st_nlink == 0) {
        if (lost)
            *lost = true;
        return QStringLiteral("the file was deleted during the recording; the take is lost");
    }
    // The kernel knows where the file is now, within the file system it was on.
    char where[4096];
    const ssize_t length = ::readlink(
        QStringLiteral("/proc/self/fd/%1").arg(fd).toLatin1().constData(), where, sizeof where - 1);
    const QString now = length > 0 ? QFile::decodeName(QByteArray(where, int(length))) : QString();
    return now.isEmpty() || now == heldPath
        ? QStringLiteral("the file was moved away during the recording")
        : QStringLiteral("the file was moved to %1 during the recording").arg(now);
}

QString TakeFile::openFailureReason(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st = {};
    if (::stat(name.constData(), &st) == 0) {
        if (S_ISFIFO(st.st_mode))
            return QStringLiteral("a FIFO with no reader");
        if (!S_ISREG(st.st_mode))
            return QStringLiteral("not a regular file");
        if (::access(name.constData(), W_OK) != 0)
            return errno == EROFS ? QStringLiteral("read-only file system")
                                  : QStringLiteral("permission denied");
        return QString();
    }
    if (errno == EACCES)
        return QStringLiteral("permission denied");
    const QString dir = QFileInfo(path).absolutePath();
    const QByteArray dirName = QFile::encodeName(dir);
    if (::stat(dirName.constData(), &st) != 0)
        return errno == EACCES ? QStringLiteral("permission denied")
                               : QStringLiteral("no such directory: %1").arg(dir);
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("not a directory: %1").arg(dir);
    if (::access(dirName.constData(), W_OK | X_OK) != 0)
        return errno == EROFS ? QStringLiteral("read-only file system")
                              : QStringLiteral("permission denied");
    return QString();
}
