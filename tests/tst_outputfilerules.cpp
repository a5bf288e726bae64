// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "outputfilerules.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <limits>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// QVERIFY2 returns from this helper alone, so after a failed open the caller carries on with the
// test marked as failed. A caller that must stop there has to ask QTest::currentTestFailed()
// itself.
void makeFile(const QString &path)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
}

// Whether a user who is neither owner nor group member can run the executable at `path`.
bool reachableByOthers(const QString &path)
{
    // The file's own execute bit for others comes first; the loop then asks the same of each
    // directory above it, because a path can be used only if every directory on it can be
    // searched.
    if (!(QFileInfo(path).permissions() & QFileDevice::ExeOther))
        return false;
    for (QDir dir = QFileInfo(path).absoluteDir();;) {
        if (!(QFileInfo(dir.absolutePath()).permissions() & QFileDevice::ExeOther))
            return false;
        // cdUp() fails at the root, which ends the walk with every level accepted. For /a/b/tst
        // the loop checks /a/b, /a and /, and a single directory with mode 0700 among them gives
        // false.
        if (!dir.cdUp())
            return true;
    }
}

// Root passes every permission check, so a row that needs an unwritable directory is run again
// in a child process of this executable as "nobody". Returns true when the caller must leave
// the row to that child.
bool handOverToUnprivilegedChild()
{
    // This test also ends the recursion: the child runs with the effective user "nobody", gets
    // false here and carries out the row itself.
    if (geteuid() != 0)
        return false;
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty()) {
        // The function is called instead of the QSKIP macro because the macro contains a plain
        // return, which does not compile in a function returning bool. The same holds for qFail
        // further down.
        QTest::qSkip("running as root without setpriv: an unwritable directory cannot be made",
                     __FILE__, __LINE__);
        return true;
    }
    const QString self = QCoreApplication::applicationFilePath();
    if (!reachableByOthers(self)) {
        QTest::qSkip("running as root from a build tree that \"nobody\" cannot reach: an "
                     "unwritable directory cannot be made",
                     __FILE__, __LINE__);
        return true;
    }
    // Qt Test takes "function:row" on the command line to run a single data row, for example
    // "defaultOutputDirectory:unwritable home". It is passed as one argument without a shell, so
    // the spaces in row names need no quoting.
    const QString row = QLatin1String(QTest::currentTestFunction()) + QLatin1Char(':')
        + QLatin1String(QTest::currentDataTag());
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The directory inherited from root may be one that "nobody" cannot enter, while the root
    // directory can be entered by everyone on a usual system.
    child.setWorkingDirectory(QDir::rootPath());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("TMPDIR")); // root's may not be writable for nobody
    child.setProcessEnvironment(environment);
    // Clearing the supplementary groups matters as much as changing the user, since a group kept
    // from root could still grant write access to a directory.
    child.start(setpriv,
                { QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                  QStringLiteral("--clear-groups"), self, row });
    // The wait is limited to 30 seconds and also fails when the child could not be started. A
    // child still running at that point is killed when the QProcess is destroyed on return.
    if (!child.waitForFinished(30000)) {
        QTest::qFail("the unprivileged child did not finish", __FILE__, __LINE__);
        return true;
    }
    const QByteArray output = child.readAll();
    // Exit code 0 is not enough, because a row that was skipped in the child also ends with 0. The
    // output must hold the line for this very row, such as "PASS   :
    // tst_OutputFileRules::defaultOutputDirectory(unwritable home)".
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0
        || !output.contains(QByteArray("PASS   : tst_OutputFileRules::")
                            + QTest::currentTestFunction() + '(' + QTest::currentDataTag() + ')')) {
        // The child's whole log becomes the failure message, so the check that failed there can be
        // read in the parent's report.
        QTest::qFail(output.constData(), __FILE__, __LINE__);
    }
    // After a pass in the child the caller still gets true and returns without checks of its own,
    // so the row counts as passed in the parent too.
    return true;
}

// Restores write permission on directories a row made unwritable, so the temporary tree can be
// removed whatever the row's outcome.
struct ReadOnlyDirs
{
    // A path is to be added before its permissions change, so that a check failing right after the
    // change still leaves it listed for the destructor.
    QStringList paths;
    ~ReadOnlyDirs()
    {
        // The write bit is added to whatever permissions the directory has by then, so r-x for the
        // owner becomes rwx. Bits for group and others that the row took away stay off.
        for (const QString &path : qAsConst(paths))
            QFile::setPermissions(path, QFile::permissions(path) | QFile::WriteOwner);
    }
};

} // namespace

// Qt Test pairs each slot with the one of the same name ending in _data, runs that first and then
// calls the test once per row. Every call builds its own directory tree, so rows do not depend on
// each other or on their order.
class tst_OutputFileRules : public QObject
{
    Q_OBJECT

private slots:
    void resolveOutputPath_data();
    void resolveOutputPath();
    void defaultOutputDirectory_data();
    void defaultOutputDirectory();
    void nextClipPath_data();
    void nextClipPath();
};

void tst_OutputFileRules::resolveOutputPath_data()
{
    // $HOME and $DOCS stand for the private home and its Documents folder, the default
    // directory here; home holds takes/ (empty) and cwdonly/, Documents holds clip_0003.wav,
    // takes/clip_0002.wav, and home holds exists.wav.
    QTest::addColumn<QString>("requested");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("expected");
    // True where the clip name was made up by the rules, false where the caller's own name was
    // kept, with or without an added extension.
    QTest::addColumn<bool>("generated");

    const QString wav = QStringLiteral("wav");
    const QString raw = QStringLiteral("raw");
    QTest::newRow("empty") << QString() << wav << QStringLiteral("$DOCS/clip_0004.wav") << true;
    // Numbering is separate for each extension: clip_0003.wav does not count for raw, so the first
    // raw clip is 0001.
    QTest::newRow("empty raw") << QString() << raw << QStringLiteral("$DOCS/clip_0001.raw") << true;
    QTest::newRow("relative") << QStringLiteral("take") << wav << QStringLiteral("$DOCS/take.wav")
                              << false;
    QTest::newRow("nested relative")
        << QStringLiteral("notes/take") << wav << QStringLiteral("$DOCS/notes/take.wav") << false;
    // Both home and Documents have a takes directory. Number 0003 can only come from the one in
    // Documents, which holds clip_0002.wav; the empty one in home would give 0001.
    QTest::newRow("relative existing directory")
        << QStringLiteral("takes") << wav << QStringLiteral("$DOCS/takes/clip_0003.wav") << true;
    // A directory of this name exists in home but not in Documents, so the request is taken as a
    // file name and gets the extension.
    QTest::newRow("relative to the default directory, not the current one")
        << QStringLiteral("cwdonly") << wav << QStringLiteral("$DOCS/cwdonly.wav") << false;
    QTest::newRow("existing directory") << QStringLiteral("$HOME/takes") << wav
                                        << QStringLiteral("$HOME/takes/clip_0001.wav") << true;
    QTest::newRow("existing directory with slash")
        << QStringLiteral("$HOME/takes/") << raw << QStringLiteral("$HOME/takes/clip_0001.raw")
        << true;
    QTest::newRow("existing file")
        << QStringLiteral("$HOME/exists.wav") << wav << QStringLiteral("$HOME/exists.wav") << false;
    QTest::newRow("take.wav") << QStringLiteral("$HOME/take.wav") << wav
                              << QStringLiteral("$HOME/take.wav") << false;
    QTest::newRow("takewav") << QStringLiteral("$HOME/takewav") << wav
                             << QStringLiteral("$HOME/takewav") << false;
    // The extension is compared with case, so .WAV does not count as wav and a second extension is
    // added.
    QTest::newRow("take.WAV") << QStringLiteral("$HOME/take.WAV") << wav
                              << QStringLiteral("$HOME/take.WAV.wav") << false;
    // A foreign extension is kept and the right one is put after it, never in its place.
    QTest::newRow("take.raw as WAV")
        << QStringLiteral("$HOME/take.raw") << wav << QStringLiteral("$HOME/take.raw.wav") << false;
    QTest::newRow("take.raw as raw")
        << QStringLiteral("$HOME/take.raw") << raw << QStringLiteral("$HOME/take.raw") << false;
    QTest::newRow("/tmp/x.wav as raw")
        << QStringLiteral("/tmp/x.wav") << raw << QStringLiteral("/tmp/x.wav.raw") << false;
    // What exists and is no regular file is written as named.
    QTest::newRow("a FIFO") << QStringLiteral("$HOME/f.fifo") << wav
                            << QStringLiteral("$HOME/f.fifo") << false;
    QTest::newRow("/dev/null") << QStringLiteral("/dev/null") << wav << QStringLiteral("/dev/null")
                               << false;
    // The link is followed to what it points at, so it is treated like /dev/null itself and gets
    // no .raw.
    QTest::newRow("a link to a device")
        << QStringLiteral("$HOME/sink") << raw << QStringLiteral("$HOME/sink") << false;
    // No entry of this name is ever created. It differs from the FIFO row only in that, which
    // shows that the exemption rests on what exists on disk and not on the name.
    QTest::newRow("a FIFO that is gone") << QStringLiteral("$HOME/gone.fifo") << wav
                                         << QStringLiteral("$HOME/gone.fifo.wav") << false;
}

void tst_OutputFileRules::resolveOutputPath()
{
    QFETCH(QString, requested);
    QFETCH(QString, extension);
    QFETCH(QString, expected);
    QFETCH(bool, generated);

    TestSupport::ScopedHome home;
    const QString docs = home.filePath(QStringLiteral("Documents"));
    QDir root(home.path());
    QVERIFY(root.mkpath(QStringLiteral("Documents/takes")));
    QVERIFY(root.mkpath(QStringLiteral("takes")));
    QVERIFY(root.mkpath(QStringLiteral("cwdonly")));
    makeFile(docs + QStringLiteral("/clip_0003.wav"));
    makeFile(docs + QStringLiteral("/takes/clip_0002.wav"));
    makeFile(home.filePath(QStringLiteral("exists.wav")));
    QCOMPARE(::mkfifo(QFile::encodeName(home.filePath(QStringLiteral("f.fifo"))).constData(), 0600),
             0);
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), home.filePath(QStringLiteral("sink"))));

    // The rows are built before the temporary home exists, so they carry placeholders that are
    // filled in here, for the request and the expected path alike.
    const auto expand = [&](QString text) {
        return text.replace(QLatin1String("$DOCS"), docs)
            .replace(QLatin1String("$HOME"), home.path());
    };

    // Starting from the opposite of the expected value makes the row fail if the function leaves
    // the flag untouched.
    bool wasGenerated = !generated;
    QCOMPARE(OutputFileRules::resolveOutputPath(expand(requested), extension, &wasGenerated),
             expand(expected));
    QCOMPARE(wasGenerated, generated);
    // The flag is optional and must not affect the path. The repeated call would also notice a
    // file created by the first one: the "empty" row would then give clip_0005.wav instead of
    // clip_0004.wav.
    QCOMPARE(OutputFileRules::resolveOutputPath(expand(requested), extension), expand(expected));
}

void tst_OutputFileRules::defaultOutputDirectory_data()
{
    // Paths are relative to a scratch root holding home/ (HOME), work/ (the current directory)
    // and tmp/ (TMPDIR); "." is the relative current directory.
    QTest::addColumn<QStringList>("dirs");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("readOnly");
    QTest::addColumn<QString>("homeVar");
    QTest::addColumn<QString>("expected");

    const QStringList none;
    const QString home = QStringLiteral("home");
    const QStringList documents { QStringLiteral("home/Documents") };
    const QStringList myDocuments { QStringLiteral("home/My Documents") };
    const QStringList both = documents + myDocuments;
    // No row creates this directory, so HOME then points at nothing.
    const QString missingHome = QStringLiteral("absent");

    // Together the rows fix the order of candidates: Documents, My Documents, home itself, the
    // current directory, the temporary directory and at last the relative ".". A candidate is
    // passed over when it is missing, is not a directory or cannot be written.
    QTest::newRow("Documents") << documents << none << none << home
                               << QStringLiteral("home/Documents");
    QTest::newRow("Documents and My Documents")
        << both << none << none << home << QStringLiteral("home/Documents");
    QTest::newRow("My Documents only")
        << myDocuments << none << none << home << QStringLiteral("home/My Documents");
    QTest::newRow("neither") << none << none << none << home << home;
    QTest::newRow("Documents is a file")
        << myDocuments << documents << none << home << QStringLiteral("home/My Documents");
    // Both document folders exist under home/, but HOME names absent, so they must not be found.
    QTest::newRow("home missing") << both << none << none << missingHome << QStringLiteral("work");
    QTest::newRow("unwritable Documents")
        << both << none << documents << home << QStringLiteral("home/My Documents");
    QTest::newRow("unwritable Documents and My Documents") << both << none << both << home << home;
    QTest::newRow("unwritable home")
        << none << none << QStringList { home } << home << QStringLiteral("work");
    QTest::newRow("unwritable home and current")
        << none << none << QStringList { home, QStringLiteral("work") } << home
        << QStringLiteral("tmp");
    QTest::newRow("home missing, unwritable current")
        << none << none << QStringList { QStringLiteral("work") } << missingHome
        << QStringLiteral("tmp");
    QTest::newRow("nothing writable")
        << none << none << QStringList { home, QStringLiteral("work"), QStringLiteral("tmp") }
        << home << QStringLiteral(".");
}

void tst_OutputFileRules::defaultOutputDirectory()
{
    QFETCH(QStringList, dirs);
    QFETCH(QStringList, files);
    QFETCH(QStringList, readOnly);
    QFETCH(QString, homeVar);
    QFETCH(QString, expected);

    // This stands before any set-up because the child builds its own tree. Rows without read-only
    // directories run in this process even as root.
    if (!readOnly.isEmpty() && handOverToUnprivilegedChild())
        return;

    TestSupport::ScopedHome scratch;
    QDir root(scratch.path());
    for (const QString &dir :
         QStringList { QStringLiteral("home"), QStringLiteral("work"), QStringLiteral("tmp") }
             + dirs)
        QVERIFY(root.mkpath(dir));
    for (const QString &file : qAsConst(files)) {
        makeFile(root.filePath(file));
        // A failed check inside makeFile() does not leave this function, so the failure is looked
        // up here.
        if (QTest::currentTestFailed())
            return;
    }

    // The value alone cannot tell an unset variable from an empty one, so whether it was set is
    // kept as well.
    const QByteArray oldTmp = qgetenv("TMPDIR");
    const bool hadTmp = qEnvironmentVariableIsSet("TMPDIR");
    qputenv("HOME", QFile::encodeName(root.filePath(homeVar)));
    qputenv("TMPDIR", QFile::encodeName(root.filePath(QStringLiteral("tmp"))));
    QVERIFY(QDir::setCurrent(root.filePath(QStringLiteral("work"))));

    // The result outlives the block below, whose end restores the permissions before any
    // comparison can return and before scratch removes the tree.
    QDir result;
    {
        ReadOnlyDirs locked;
        for (const QString &dir : qAsConst(readOnly)) {
            const QString path = root.filePath(dir);
            locked.paths << path;
            // Read and execute stay on for the owner, so entries inside a locked directory can
            // still be looked up; only creating files there is refused.
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner));
            // Confirms that the permission really binds this process. For root the directory would
            // still count as writable and the row would prove nothing.
            QVERIFY(!QFileInfo(path).isWritable());
        }
        result = OutputFileRules::defaultOutputDirectory();
    }

    if (hadTmp)
        qputenv("TMPDIR", oldTmp);
    else
        qunsetenv("TMPDIR");

    // The last resort must be checked as a relative path. Made absolute it would read as work, the
    // same as a result that chose the current directory as writable.
    if (expected == QLatin1String(".")) {
        QVERIFY(result.isRelative());
        QCOMPARE(result.path(), QStringLiteral("."));
    } else {
        // A relative result is resolved against the current directory, which is still work at this
        // point.
        QCOMPARE(QDir::cleanPath(result.absolutePath()), QDir::cleanPath(root.filePath(expected)));
    }
}

void tst_OutputFileRules::nextClipPath_data()
{
    // Entries ending in "/" are made as directories.
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("extension");
    // A lower bound for numbering: the expected number is one above the larger of this value and
    // the highest number found in the folder.
    QTest::addColumn<int>("after");
    QTest::addColumn<QString>("expected");

    const QString wav = QStringLiteral("wav");
    const QString max = QString::number(std::numeric_limits<int>::max());
    QTest::newRow("empty folder") << QStringList() << wav << 0 << QStringLiteral("clip_0001.wav");
    // Gaps are not filled: with 1 and 7 present the next number is 8, not 2.
    QTest::newRow("gaps") << QStringList { QStringLiteral("clip_0001.wav"),
                                           QStringLiteral("clip_0007.wav") }
                          << wav << 0 << QStringLiteral("clip_0008.wav");
    QTest::newRow("clip_abc") << QStringList { QStringLiteral("clip_0003.wav"),
                                               QStringLiteral("clip_abc.wav"),
                                               QStringLiteral("clip_0010.raw") }
                              << wav << 0 << QStringLiteral("clip_0004.wav");
    QTest::newRow("other extension")
        << QStringList { QStringLiteral("clip_0005.raw"), QStringLiteral("clip_0009.wav.bak") }
        << wav << 0 << QStringLiteral("clip_0001.wav");
    QTest::newRow("raw extension")
        << QStringList { QStringLiteral("clip_0005.raw"), QStringLiteral("clip_0009.wav") }
        << QStringLiteral("raw") << 0 << QStringLiteral("clip_0006.raw");
    // Existing clips are matched without regard to case, unlike the extension of a requested name
    // in resolveOutputPath. The highest number here is 9, from CLIP_0009.WAV.
    QTest::newRow("upper case") << QStringList { QStringLiteral("CLIP_0009.WAV"),
                                                 QStringLiteral("clip_0004.Wav") }
                                << wav << 0 << QStringLiteral("clip_0010.wav");
    // A directory takes up its name as much as a file does, so 12 counts and 13 follows.
    QTest::newRow("directory named like a clip")
        << QStringList { QStringLiteral("clip_0012.wav/"), QStringLiteral("clip_0002.wav") } << wav
        << 0 << QStringLiteral("clip_0013.wav");
    QTest::newRow("other prefix") << QStringList { QStringLiteral("myclip_0009.wav"),
                                                   QStringLiteral("clip0008.wav") }
                                  << wav << 0 << QStringLiteral("clip_0001.wav");
    // Four digits are the minimum width for padding, not a limit.
    QTest::newRow("more than four digits") << QStringList { QStringLiteral("clip_12345.wav") }
                                           << wav << 0 << QStringLiteral("clip_12346.wav");
    // A number that does not fit in an int is ignored like text that is no number, so counting
    // starts at 1.
    QTest::newRow("empty, negative and too large numbers")
        << QStringList { QStringLiteral("clip_.wav"), QStringLiteral("clip_-5.wav"),
                         QStringLiteral("clip_99999999999.wav") }
        << wav << 0 << QStringLiteral("clip_0001.wav");
    // 2147483647 is a valid number but has no successor in an int, so the search falls back to the
    // lowest free number, here 1.
    QTest::newRow("32-bit limit") << QStringList { QStringLiteral("clip_%1.wav").arg(max) } << wav
                                  << 0 << QStringLiteral("clip_0001.wav");
    // With 1, 2 and 4 taken the fallback picks 3, the one case where a gap is filled.
    QTest::newRow("32-bit limit, lowest numbers taken")
        << QStringList { QStringLiteral("clip_%1.wav").arg(max), QStringLiteral("clip_0001.wav"),
                         QStringLiteral("clip_0002.wav"), QStringLiteral("clip_0004.wav") }
        << wav << 0 << QStringLiteral("clip_0003.wav");
    QTest::newRow("after") << QStringList() << wav << 6 << QStringLiteral("clip_0007.wav");
    QTest::newRow("after below the highest") << QStringList { QStringLiteral("clip_0009.wav") }
                                             << wav << 6 << QStringLiteral("clip_0010.wav");
    // The same fallback applies when the limit comes from this argument and not from a file: 1 is
    // taken, so 2 is used.
    QTest::newRow("after at the 32-bit limit")
        << QStringList { QStringLiteral("clip_0001.wav") } << wav << std::numeric_limits<int>::max()
        << QStringLiteral("clip_0002.wav");
}

void tst_OutputFileRules::nextClipPath()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, extension);
    QFETCH(int, after);
    QFETCH(QString, expected);

    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    QDir dir(scratch.path());
    for (const QString &entry : qAsConst(entries)) {
        // The trailing slash is only a marker and is cut off: "clip_0012.wav/" makes a directory
        // named clip_0012.wav.
        if (entry.endsWith(QLatin1Char('/')))
            QVERIFY(dir.mkdir(entry.chopped(1)));
        else
            makeFile(dir.filePath(entry));
    }

    const QString path = OutputFileRules::nextClipPath(dir, extension, after);
    QCOMPARE(path, dir.absoluteFilePath(expected));
    // The name must be free, and asking for it must not create the file.
    QVERIFY(!QFileInfo::exists(path));
}

// Supplies a main() with a QCoreApplication, which applicationFilePath() relies on, and passes on
// the command line, so the child started for a single row runs just that row.
QTEST_GUILESS_MAIN(tst_OutputFileRules)

#include "tst_outputfilerules.moc"
