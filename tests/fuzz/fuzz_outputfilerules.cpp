// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

// Fuzzes where a recording goes: random directory contents (clip names with every kind of
// number, other names, directories, dangling and live symlinks) in a private home directory,
// and a random requested location, through the same rules and the same open-and-retry of a
// generated name that the session uses. What must hold for every input: the path is absolute;
// a generated name, opened as the session opens it (NewOnly, next number on a collision),
// becomes a new file and never one that was there; nothing that was there is changed; nothing
// crashes. A broken property aborts, which libFuzzer reports with the input that caused it.

#include "outputfilerules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringList>
#include <QTemporaryDir>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

// The session gives up on a generated name after this many collisions.
constexpr int clipNameAttempts = 64;

QTemporaryDir *root = nullptr;
QString rootPath;

[[noreturn]] void fail(const char *what, const QString &detail)
{
    std::fprintf(stderr, "property broken: %s: %s\n", what, detail.toLocal8Bit().constData());
    std::abort();
}

void quiet(QtMsgType, const QMessageLogContext &, const QString &) { }

QString clipNumberText(FuzzedDataProvider &input)
{
    switch (input.ConsumeIntegralInRange(0, 6)) {
    case 0:
        return QStringLiteral("%1").arg(input.ConsumeIntegralInRange(0, 20000), 4, 10,
                                        QLatin1Char('0'));
    case 1:
        return QString::number(std::numeric_limits<int>::max()
                               - input.ConsumeIntegralInRange(0, 3));
    case 2:
        return QString::number(input.ConsumeIntegral<int>());
    case 3:
        return QString::number(input.ConsumeIntegral<qint64>());
    case 4:
        return QStringLiteral("00000000000%1").arg(input.ConsumeIntegralInRange(0, 9));
    default:
        return QString::fromUtf8(input.ConsumeRandomLengthString(12).c_str());
    }
}

// A name that can be created in a directory: no slash, no NUL, not "." or "..", not too long.
QString entryName(FuzzedDataProvider &input, const QString &extension)
{
    QString name;
    switch (input.ConsumeIntegralInRange(0, 5)) {
    case 0:
    case 1:
        name = QStringLiteral("clip_") + clipNumberText(input) + QLatin1Char('.') + extension;
        break;
    case 2:
        name = QStringLiteral("clip_") + clipNumberText(input) + QLatin1Char('.')
            + (input.ConsumeBool() ? extension.toUpper() : QStringLiteral("raw.wav"));
        break;
    case 3: {
        static const char *const fixed[]
            = { "Documents",     "My Documents",  "sub",          "clip_.wav",
                "clip_0001.raw", "CLIP_0002.WAV", "clip_0003.wav" };
        name = QString::fromLatin1(fixed[input.ConsumeIntegralInRange<size_t>(0, 6)]);
        break;
    }
    default:
        name = QString::fromUtf8(input.ConsumeRandomLengthString(40).c_str());
        break;
    }
    name.remove(QLatin1Char('/'));
    name.remove(QChar(0));
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
        || name.toUtf8().size() > 200)
        return QString();
    return name;
}

struct Entry
{
    enum Kind { File, Directory, DanglingLink, FileLink, DirectoryLink } kind;
    QString linkTarget;
};

// Fills the home directory, its Documents and its sub directory (when those exist) with
// random entries; a regular file holds its own path, so any change to it shows.
QHash<QString, Entry> populate(FuzzedDataProvider &input, const QString &home,
                               const QString &extension)
{
    QHash<QString, Entry> made;
    const int count = input.ConsumeIntegralInRange(0, 14);
    for (int i = 0; i < count && input.remaining_bytes() > 0; ++i) {
        const int kind = input.ConsumeIntegralInRange(0, 4);
        static const char *const places[] = { "", "/Documents", "/sub" };
        const QString dir = home + QLatin1String(places[input.ConsumeIntegralInRange(0, 2)]);
        const QString name = entryName(input, extension);
        if (name.isEmpty() || !QFileInfo(dir).isDir())
            continue;
        const QString path = dir + QLatin1Char('/') + name;
        if (QFileInfo(path).exists() || QFileInfo(path).isSymLink())
            continue;
        Entry entry { Entry::Kind(kind), QString() };
        bool ok = false;
        switch (entry.kind) {
        case Entry::File: {
            QFile file(path);
            ok = file.open(QIODevice::WriteOnly) && file.write(path.toUtf8()) >= 0;
            break;
        }
        case Entry::Directory:
            ok = QDir().mkdir(path);
            break;
        case Entry::DanglingLink:
            entry.linkTarget = home + QStringLiteral("/nowhere/") + name;
            ok = QFile::link(entry.linkTarget, path);
            break;
        case Entry::FileLink:
            entry.linkTarget = rootPath + QStringLiteral("/target.txt");
            ok = QFile::link(entry.linkTarget, path);
            break;
        case Entry::DirectoryLink:
            entry.linkTarget = rootPath;
            ok = QFile::link(entry.linkTarget, path);
            break;
        }
        if (ok)
            made.insert(path, entry);
    }
    return made;
}

QString requestedText(FuzzedDataProvider &input, const QString &home,
                      const QHash<QString, Entry> &made)
{
    const QString random = QString::fromUtf8(input.ConsumeRandomLengthString(64).c_str());
    switch (input.ConsumeIntegralInRange(0, 6)) {
    case 0:
        return QString();
    case 1:
        return random;
    case 2:
    case 3: {
        if (made.isEmpty())
            return random;
        auto it = made.cbegin();
        std::advance(it, input.ConsumeIntegralInRange<int>(0, made.size() - 1));
        return input.ConsumeBool() ? it.key() : QDir(home).relativeFilePath(it.key());
    }
    case 4:
        return QStringLiteral("sub/") + random;
    case 5:
        return home + QLatin1Char('/') + random;
    default:
        return input.ConsumeBool() ? QStringLiteral("sub") : QStringLiteral("Documents");
    }
}

bool insideRoot(const QString &dir)
{
    const QString canonical = QFileInfo(dir).canonicalFilePath();
    return !canonical.isEmpty()
        && (canonical == rootPath || canonical.startsWith(rootPath + QLatin1Char('/')));
}

// The session's open of a generated name: never truncates, takes the next number on a
// collision. Returns the path of the file it created.
QString openGenerated(QString path, const QString &extension)
{
    for (int attempt = 1;; ++attempt) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return path;
        const QFileInfo taken(path);
        if (attempt == clipNameAttempts || !(taken.exists() || taken.isSymLink()))
            fail("generated name cannot be opened", path);
        path = OutputFileRules::nextClipPath(
            taken.absoluteDir(), extension,
            OutputFileRules::clipNumber(taken.fileName(), extension));
        if (!QDir::isAbsolutePath(path))
            fail("next clip path is relative", path);
    }
}

void checkGenerated(const QString &path, const QString &extension,
                    const QHash<QString, Entry> &made)
{
    // A listed entry (anything but a dangling link, which a directory listing does not show)
    // must never be proposed at all; the retry is only for races.
    const QFileInfo proposed(path);
    if (proposed.exists())
        fail("generated name names an existing entry", path);
    if (!insideRoot(proposed.absolutePath()))
        return; // a requested "../.." that reaches a real directory: nothing is created there
    const QString created = openGenerated(path, extension);
    if (made.contains(created))
        fail("generated name opened an existing entry", created);
    QFile::remove(created);
}

void checkUntouched(const QHash<QString, Entry> &made)
{
    for (auto it = made.cbegin(); it != made.cend(); ++it) {
        const QFileInfo info(it.key());
        switch (it.value().kind) {
        case Entry::File: {
            QFile file(it.key());
            if (!file.open(QIODevice::ReadOnly) || file.readAll() != it.key().toUtf8())
                fail("existing file changed", it.key());
            break;
        }
        case Entry::Directory:
            if (!info.isDir() || info.isSymLink())
                fail("existing directory changed", it.key());
            break;
        default:
            if (info.symLinkTarget() != it.value().linkTarget)
                fail("existing symlink changed", it.key());
            break;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Paths with a NUL make Qt warn on every call; the properties are checked here instead.
    qInstallMessageHandler(quiet);
    root = new QTemporaryDir;
    if (!root->isValid())
        fail("no temporary directory", QString());
    rootPath = QFileInfo(root->path()).canonicalFilePath();
    QFile target(rootPath + QStringLiteral("/target.txt"));
    if (!target.open(QIODevice::WriteOnly))
        fail("cannot create link target", target.fileName());
    // The rules take the default directory from HOME and the current directory.
    qputenv("HOME", QFile::encodeName(rootPath + QStringLiteral("/home")));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const QString home = rootPath + QStringLiteral("/home");
    QDir(home).removeRecursively();
    QDir().mkpath(home);
    QDir::setCurrent(home);
    if (input.ConsumeBool())
        QDir().mkdir(home + QStringLiteral("/Documents"));
    if (input.ConsumeBool())
        QDir().mkdir(home + QStringLiteral("/sub"));

    const QString extension = input.ConsumeBool() ? QStringLiteral("wav") : QStringLiteral("raw");
    const QHash<QString, Entry> made = populate(input, home, extension);

    const int after = input.ConsumeIntegral<int>();
    const QString requested = requestedText(input, home, made);

    bool generated = false;
    const QString path = OutputFileRules::resolveOutputPath(requested, extension, &generated);
    if (!QDir::isAbsolutePath(path))
        fail("resolved path is relative", requested + QStringLiteral(" -> ") + path);
    if (generated)
        checkGenerated(path, extension, made);
    else if (!path.endsWith(extension))
        fail("named path lacks the extension", path);

    const QString next = OutputFileRules::nextClipPath(QDir(home), extension, after);
    if (!QDir::isAbsolutePath(next))
        fail("next clip path is relative", next);
    if (QFileInfo(next).exists())
        fail("next clip path names an existing entry", next);
    // Above `after` and every listed number, unless the numbers ran out at the top and the
    // lowest free one was taken.
    const int number = OutputFileRules::clipNumber(QFileInfo(next).fileName(), extension);
    const QStringList listed = QDir(home).entryList(
        QStringList(QStringLiteral("clip_*.") + extension), QDir::NoFilter, QDir::NoSort);
    int highest = qMax(after, 0);
    for (const QString &name : listed)
        highest = qMax(highest, OutputFileRules::clipNumber(name, extension));
    if (number <= 0 || (highest < std::numeric_limits<int>::max() && number != highest + 1))
        fail("next clip number is not one above the highest", next);

    checkUntouched(made);
    return 0;
}
