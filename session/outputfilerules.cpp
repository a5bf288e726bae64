// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "outputfilerules.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringList>

#include <limits>

#include <sys/stat.h>

namespace OutputFileRules {

namespace {

const QLatin1String clipPrefix("clip_");

} // namespace

QString resolveOutputPath(const QString &requested, const QString &extension, bool *generated)
{
    if (generated)
        *generated = false;
    if (requested.isEmpty()) {
        if (generated)
            *generated = true;
        return nextClipPath(defaultOutputDirectory(), extension);
    }

    QString path = requested;
    if (QFileInfo(path).isRelative())
        path = defaultOutputDirectory().absoluteFilePath(path);

    if (QFileInfo(path).isDir()) {
        if (generated)
            *generated = true;
        return nextClipPath(QDir(path), extension);
    }

    // Something that exists and is no regular file (a FIFO, a device, /dev/stdout) is written
    // as named: a name of its own would make a new file beside it that nobody reads.
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) == 0 && !S_ISREG(info.st_mode))
        return path;

    // Only the last characters count: "take.wav" and "takewav" are both left alone.
    if (!path.endsWith(extension))
        path += QStringLiteral(".%1").arg(extension);
    return path;
}

QDir defaultOutputDirectory()
{
    const QString home = QDir::homePath();
    const QStringList candidates = {
        QDir(home).filePath(QStringLiteral("Documents")),
        QDir(home).filePath(QStringLiteral("My Documents")),
        home,
        QDir::currentPath(),
        QDir::tempPath(),
    };
    for (const QString &candidate : candidates) {
        const QDir dir(candidate);
        if (dir.exists() && QFileInfo(candidate).isWritable())
            return dir;
    }
    return QDir(QString());
}

int clipNumber(const QString &fileName, const QString &extension)
{
    const int digits = fileName.length() - 6 - extension.length();
    if (digits < 0)
        return 0;
    bool ok = false;
    const int number = fileName.mid(5, digits).toInt(&ok, 10);
    return ok ? number : 0;
}

QString nextClipPath(const QDir &dir, const QString &extension, int after)
{
    // The directory's own entry filter and sorting apply: matching directories count too, and
    // names that differ only in letter case match as well.
    const QStringList entries
        = dir.entryList(QStringList(clipPrefix + QStringLiteral("*.%1").arg(extension)),
                        QDir::NoFilter, QDir::NoSort);

    int last = qMax(after, 0);
    for (const QString &entry : entries)
        last = qMax(last, clipNumber(entry, extension));

    int next = last < std::numeric_limits<int>::max() ? last + 1 : 1;
    if (last == std::numeric_limits<int>::max()) {
        // Numbering has run out at the top: take the lowest number that is not in use.
        QSet<int> used;
        for (const QString &entry : entries)
            used.insert(clipNumber(entry, extension));
        used.insert(after);
        next = 1;
        while (used.contains(next) && next < std::numeric_limits<int>::max())
            ++next;
    }

    const QString name
        = QStringLiteral("clip_%1.%2").arg(next, 4, 10, QLatin1Char('0')).arg(extension);
    return dir.absoluteFilePath(name);
}

} // namespace OutputFileRules
