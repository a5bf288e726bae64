// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

// The set-up of the README's commands as a newcomer meets it on a fresh machine: an
// unprivileged user without a working sudo (user 65534 through setpriv; sudo, where it exists,
// does not let that user in). Each script names exactly the packages its task needs, and the
// one apt-get line to run as root, and exits 1 before doing anything else. The machine is made
// fresh for dpkg-query alone, with an empty package database (DPKG_ADMINDIR); the printed line
// is then checked against the real archive with apt-get's simulation.
class tst_SetupScripts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void missingPackagesNamed_data();
    void missingPackagesNamed();

private:
    QTemporaryDir dir;
    QString clone;
    QString setpriv;
};

void tst_SetupScripts::initTestCase()
{
    if (geteuid() != 0)
        QSKIP("runs as root, to play an unprivileged user through setpriv");
    setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty())
        QSKIP("setpriv (util-linux) is needed to run the scripts as an unprivileged user");

    // A copy of the scripts that user 65534 can read wherever the checkout is, an empty
    // package database and a home directory.
    QVERIFY(dir.isValid());
    QVERIFY(QFile::setPermissions(dir.path(),
                                  QFile::permissions(dir.path()) | QFile::ReadOther
                                      | QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup));
    clone = dir.filePath(QStringLiteral("clone"));
    QVERIFY(QDir().mkpath(clone + QStringLiteral("/scripts")));
    const QString source = qEnvironmentVariable("AUDIOCAPTURE_SOURCE_DIR");
    for (const QString &script : { QStringLiteral("install-deps.sh"), QStringLiteral("record.sh"),
                                   QStringLiteral("test.sh"), QStringLiteral("package.sh") }) {
        QVERIFY2(QFile::copy(source + QStringLiteral("/scripts/") + script,
                             clone + QStringLiteral("/scripts/") + script),
                 qPrintable(script));
    }
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("dpkg/updates"))));
    QFile status(dir.filePath(QStringLiteral("dpkg/status")));
    QVERIFY(status.open(QIODevice::WriteOnly));
    status.close();
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("home"))));
}

void tst_SetupScripts::missingPackagesNamed_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("needed");
    QTest::addColumn<QStringList>("notNeeded");

    const QStringList build { QStringLiteral("build-essential"), QStringLiteral("cmake"),
                              QStringLiteral("qtbase5-dev"), QStringLiteral("qtmultimedia5-dev") };
    const QStringList testTools { QStringLiteral("clang"),
                                  QStringLiteral("libclang-rt-14-dev"),
                                  QStringLiteral("valgrind"),
                                  QStringLiteral("sox"),
                                  QStringLiteral("sndfile-programs"),
                                  QStringLiteral("qttools5-dev-tools") };
    const QStringList packaging { QStringLiteral("debhelper"), QStringLiteral("lintian"),
                                  QStringLiteral("reuse") };
    const QStringList never { QStringLiteral("libqt5multimedia5-plugins") };

    QTest::newRow("record.sh: building and recording only")
        << QStringLiteral("record.sh") << build << (testTools + packaging + never);
    QTest::newRow("test.sh: and the test tools")
        << QStringLiteral("test.sh") << (build + testTools) << (packaging + never);
    QTest::newRow("package.sh: and the packaging tools")
        << QStringLiteral("package.sh") << (build + packaging) << (testTools + never);
}

void tst_SetupScripts::missingPackagesNamed()
{
    QFETCH(QString, script);
    QFETCH(QStringList, needed);
    QFETCH(QStringList, notNeeded);

    QProcess process;
    process.start(setpriv,
                  { QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                    QStringLiteral("--clear-groups"), QStringLiteral("--"), QStringLiteral("env"),
                    QStringLiteral("-i"),
                    QStringLiteral("PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"),
                    QStringLiteral("HOME=") + dir.filePath(QStringLiteral("home")),
                    QStringLiteral("DPKG_ADMINDIR=") + dir.filePath(QStringLiteral("dpkg")),
                    QStringLiteral("bash"), clone + QStringLiteral("/scripts/") + script });
    QVERIFY(process.waitForFinished(60000));
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
    if (err.contains(QLatin1String("setpriv:")))
        QSKIP(qPrintable(QStringLiteral("cannot run as user 65534 here: ") + err.trimmed()));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(process.exitCode() == 1, qPrintable(err));
    QVERIFY2(out.isEmpty(), qPrintable(out));

    // The last line is the command to run, and it installs what the script says is missing.
    const QStringList lines = err.trimmed().split(QLatin1Char('\n'));
    const QString prefix = QStringLiteral("apt-get install --no-install-recommends ");
    QVERIFY2(lines.last().startsWith(prefix), qPrintable(err));
    const QStringList listed = lines.last().mid(prefix.size()).split(QLatin1Char(' '));
    QVERIFY2(err.contains(QStringLiteral("missing packages: ") + listed.join(QLatin1Char(' '))
                          + QLatin1Char('\n')),
             qPrintable(err));
    QVERIFY2(err.contains(QLatin1String("not root and no working sudo")), qPrintable(err));
    for (const QString &package : needed)
        QVERIFY2(listed.contains(package), qPrintable(package + QStringLiteral(": ") + err));
    for (const QString &package : notNeeded)
        QVERIFY2(!listed.contains(package), qPrintable(package + QStringLiteral(": ") + err));

    // The line works as it stands (simulated), and never brings the framework's own plugins.
    QProcess apt;
    apt.setProcessChannelMode(QProcess::MergedChannels);
    apt.start(QStringLiteral("apt-get"),
              QStringList { QStringLiteral("-s"), QStringLiteral("install"),
                            QStringLiteral("--no-install-recommends") }
                  + listed);
    QVERIFY(apt.waitForFinished(60000));
    const QString simulated = QString::fromLocal8Bit(apt.readAll());
    QVERIFY2(apt.exitCode() == 0, qPrintable(simulated));
    QVERIFY2(!simulated.contains(QLatin1String("libqt5multimedia5-plugins")),
             qPrintable(simulated));
}

QTEST_GUILESS_MAIN(tst_SetupScripts)
#include "tst_setupscripts.moc"
