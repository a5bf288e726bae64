// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "pulseserver.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// The Debian packages as the README tells a user to install and remove them. The install line
// must give a qrecord that records real sound: apt installs recommended packages only from an
// archive, so the local files it names must hold a backend themselves. The uninstall line must
// name every package debian/control builds. The packages come from scripts/package.sh
// (build-package/ of the source tree, or AUDIOCAPTURE_PACKAGE_DIR); without them the cases that
// need them skip. A qrecord unpacked from exactly the packages of the install line then
// records the default source of a private PulseAudio server.
class tst_Packages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void uninstallLineNamesEveryPackage();
    void installLineResolves();
    void installedQrecordRecordsTheServer();

private:
    // The words of the README's shell line that starts with `start`, continuation lines joined.
    QStringList readmeLine(const QString &start) const;
    QStringList installFiles() const;

    QString source;
    QString packageDir;
    QString version;
    QStringList controlPackages;
};

namespace {

struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

Run run(const QString &program, const QStringList &arguments,
        const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
        int timeoutMs = 60000)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    Run result;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        result.err = program + QStringLiteral(" did not finish");
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

QString packageOf(const QString &debPath)
{
    return QFileInfo(debPath).fileName().section(QLatin1Char('_'), 0, 0);
}

} // namespace

QStringList tst_Packages::readmeLine(const QString &start) const
{
    const QString readme
        = QString::fromUtf8(TestSupport::readFile(source + QStringLiteral("/README.md")));
    const int at = readme.indexOf(start);
    if (at < 0)
        return {};
    // A line in prose ends at its closing backtick; one in a code block at a line end that
    // no backslash continues.
    QString line = readme.mid(at);
    if (at > 0 && readme.at(at - 1) == QLatin1Char('`')) {
        line.truncate(line.indexOf(QLatin1Char('`')));
    } else {
        line.truncate(line.indexOf(QRegularExpression(QStringLiteral("(?<!\\\\)\n"))));
        line.remove(QLatin1Char('\\'));
    }
    return line.simplified().split(QLatin1Char(' '));
}

QStringList tst_Packages::installFiles() const
{
    QStringList files;
    for (const QString &word : readmeLine(QStringLiteral("sudo apt install "))) {
        if (!word.startsWith(QLatin1String("./build-package/")))
            continue;
        const QString pattern = word.mid(int(qstrlen("./build-package/")));
        const QStringList found = QDir(packageDir).entryList({ pattern }, QDir::Files);
        for (const QString &name : found) {
            if (name.section(QLatin1Char('_'), 1, 1) == version)
                files << QDir(packageDir).filePath(name);
        }
    }
    return files;
}

void tst_Packages::initTestCase()
{
    source = qEnvironmentVariable("AUDIOCAPTURE_SOURCE_DIR");
    const QString control
        = QString::fromUtf8(TestSupport::readFile(source + QStringLiteral("/debian/control")));
    const QRegularExpression package(QStringLiteral("^Package: (\\S+)$"),
                                     QRegularExpression::MultilineOption);
    for (auto it = package.globalMatch(control); it.hasNext();)
        controlPackages << it.next().captured(1);
    QVERIFY(controlPackages.contains(QStringLiteral("qtaudiocapture-plugin")));

    const QString changelog
        = QString::fromUtf8(TestSupport::readFile(source + QStringLiteral("/debian/changelog")));
    version
        = QRegularExpression(QStringLiteral("^\\S+ \\(([^)]+)\\)")).match(changelog).captured(1);
    QVERIFY(!version.isEmpty());
    packageDir = qEnvironmentVariable("AUDIOCAPTURE_PACKAGE_DIR",
                                      source + QStringLiteral("/build-package"));
}

void tst_Packages::uninstallLineNamesEveryPackage()
{
    const QStringList line = readmeLine(QStringLiteral("sudo apt remove "));
    QVERIFY2(!line.isEmpty(), "the README has no `sudo apt remove` line");
    QStringList named = line.mid(3);
    QStringList expected = controlPackages;
    named.sort();
    expected.sort();
    QCOMPARE(named, expected);
}

void tst_Packages::installLineResolves()
{
    const QStringList files = installFiles();
    if (files.isEmpty())
        QSKIP("no packages of this version in build-package/: build them with scripts/package.sh");
    QStringList packages;
    for (const QString &file : files)
        packages << packageOf(file);
    // What qrecord needs to record real sound is on the line itself.
    QVERIFY2(packages.contains(QStringLiteral("qtaudiocapture-plugin")),
             qPrintable(files.join(QLatin1Char(' '))));
    QVERIFY2(packages.contains(QStringLiteral("qrecord")),
             qPrintable(files.join(QLatin1Char(' '))));
    QVERIFY2(packages.contains(QStringLiteral("qtaudiocapture-pulse"))
                 || packages.contains(QStringLiteral("qtaudiocapture-alsa")),
             qPrintable(files.join(QLatin1Char(' '))));

    // apt resolves the line from those files and the archive, without the framework's own
    // backends.
    if (QStandardPaths::findExecutable(QStringLiteral("apt-get")).isEmpty())
        QSKIP("apt-get is needed to resolve the install line");
    QStringList arguments { QStringLiteral("-s"), QStringLiteral("install") };
    for (const QString &file : files)
        arguments << QDir(file).absolutePath();
    const Run apt = run(QStringLiteral("apt-get"), arguments);
    QVERIFY2(apt.exitCode == 0, qPrintable(apt.out + apt.err));
    QVERIFY2(!apt.out.contains(QStringLiteral("libqt5multimedia5-plugins")), qPrintable(apt.out));
    for (const QString &name : packages) {
        QVERIFY2(apt.out.contains(QStringLiteral("Inst ") + name + QLatin1Char(' '))
                     || apt.out.contains(name + QStringLiteral(" is already the newest version")),
                 qPrintable(name + QStringLiteral(": ") + apt.out));
    }
}

void tst_Packages::installedQrecordRecordsTheServer()
{
    const QStringList files = installFiles();
    if (files.isEmpty())
        QSKIP("no packages of this version in build-package/: build them with scripts/package.sh");
    const QString why = PulseServer::missing(PulseServer::Kind::PulseAudio);
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    const QString qtOwnPlugins = QLibraryInfo::location(QLibraryInfo::PluginsPath);
    if (QFile::exists(qtOwnPlugins + QStringLiteral("/mediaservice/libaudiocapture.so")))
        QSKIP("the plugin is installed on this machine as well");

    // The packages' files, unpacked as dpkg would lay them out.
    QTemporaryDir root;
    QVERIFY(root.isValid());
    for (const QString &file : files) {
        const Run unpack
            = run(QStringLiteral("dpkg-deb"), { QStringLiteral("-x"), file, root.path() });
        QVERIFY2(unpack.exitCode == 0, qPrintable(file + unpack.err));
    }

    PulseServer server;
    QString failure;
    QVERIFY2(server.start(&failure), qPrintable(failure));
    QVERIFY(
        !server.pactl({ QStringLiteral("set-default-source"), QStringLiteral("sine") }).isNull());

    // Nothing of the build tree: the plugins are the unpacked ones, found by qrecord beside it.
    QTemporaryDir home;
    QProcessEnvironment env = server.environment();
    env.remove(QStringLiteral("QT_PLUGIN_PATH"));
    env.remove(QStringLiteral("QT_MULTIMEDIA_PREFERRED_PLUGINS"));
    env.remove(QStringLiteral("VIRTUAL_AUDIO_DEVICES"));
    env.insert(QStringLiteral("HOME"), home.path());
    const QString qrecord = root.path() + QStringLiteral("/usr/bin/qrecord");

    const Run list = run(qrecord, { QStringLiteral("-l") }, env, 20000);
    QVERIFY2(list.exitCode == 0, qPrintable(list.out + list.err));
    QVERIFY2(list.out.contains(QStringLiteral("sine")) || list.out.contains(QStringLiteral("Sine")),
             qPrintable(list.out));

    const QString path = home.filePath(QStringLiteral("take.wav"));
    const Run take = run(
        qrecord, { QStringLiteral("--verbose"), QStringLiteral("-d"), QStringLiteral("0.5"), path },
        env, 20000);
    QVERIFY2(take.exitCode == 0, qPrintable(take.err));
    QVERIFY2(!take.err.contains(QStringLiteral("virtual")), qPrintable(take.err));
    QVERIFY2(take.err.contains(QDir(root.path()).canonicalPath() + QStringLiteral("/usr/lib/")),
             qPrintable(take.err));
    QVERIFY2(take.out.startsWith(path + QStringLiteral(": WAV, ")), qPrintable(take.out));
    // The server's sine, not silence.
    const QByteArray data = TestSupport::readFile(path).mid(44);
    QVERIFY(!data.isEmpty());
    QVERIFY(data != QByteArray(data.size(), '\0'));
}

QTEST_GUILESS_MAIN(tst_Packages)
#include "tst_packages.moc"
