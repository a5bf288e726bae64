// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// The install tree, staged with DESTDIR as a package build stages it: the files land where the
// system's Qt and a shell look for them, and the staged qrecord records through the staged
// plugin (not the build tree's), which loads with its installed run-time search path. On a
// machine without audio input the staged qrecord falls back to the staged virtual backend.
class tst_Install : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void layout();
    void runPath();
    void recordsThroughStagedFiles_data();
    void recordsThroughStagedFiles();

private:
    QString cacheValue(const QString &name) const;
    QString staged(const QString &absolute) const { return stage.path() + absolute; }

    QString buildDir;
    QString prefix;
    QString qtPluginDir;
    QString backendDir;
    QTemporaryDir stage;
};

QString tst_Install::cacheValue(const QString &name) const
{
    QFile cache(buildDir + QStringLiteral("/CMakeCache.txt"));
    if (!cache.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    const QRegularExpression entry(QStringLiteral("^%1:[A-Z]+=(.*)$").arg(name));
    while (!cache.atEnd()) {
        const QRegularExpressionMatch match
            = entry.match(QString::fromUtf8(cache.readLine()).trimmed());
        if (match.hasMatch())
            return match.captured(1);
    }
    return QString();
}

void tst_Install::initTestCase()
{
    buildDir = qEnvironmentVariable("AUDIOCAPTURE_BUILD_DIR");
    QVERIFY(stage.isValid());
    const QString cmake = cacheValue(QStringLiteral("CMAKE_COMMAND"));
    QVERIFY2(QFileInfo(cmake).isExecutable(), qPrintable(cmake));

    // Installed into Qt's own prefix, as the Debian package is, so that the plugin directory
    // of the system's Qt is also the one beside the staged qrecord.
    prefix = QLibraryInfo::location(QLibraryInfo::PrefixPath);
    qtPluginDir = cacheValue(QStringLiteral("AUDIOCAPTURE_QT_PLUGIN_DIR"));
    if (!qtPluginDir.startsWith(prefix + QLatin1Char('/')))
        QSKIP("this build installs its plugin outside Qt's prefix");
    backendDir = prefix + QLatin1Char('/') + cacheValue(QStringLiteral("CMAKE_INSTALL_LIBDIR"))
        + QStringLiteral("/qtaudiocapture/plugins");

    QProcess install;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DESTDIR"), stage.path());
    install.setProcessEnvironment(env);
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(cmake,
                  { QStringLiteral("--install"), buildDir, QStringLiteral("--prefix"), prefix });
    QVERIFY(install.waitForFinished(60000));
    QVERIFY2(install.exitCode() == 0, install.readAll().constData());
}

void tst_Install::layout()
{
    QVERIFY(QFileInfo(staged(prefix + QStringLiteral("/bin/qrecord"))).isExecutable());
    QVERIFY(
        QFile::exists(staged(qtPluginDir + QStringLiteral("/mediaservice/libaudiocapture.so"))));
    QVERIFY(QFile::exists(staged(backendDir + QStringLiteral("/audio/libvirtualaudio.so"))));
    // In Qt's own audio/ directory the backend would be an input device of every Qt program.
    QVERIFY(!QFile::exists(staged(qtPluginDir + QStringLiteral("/audio/libvirtualaudio.so"))));
    // The sound-server backend, where it is built, goes where every Qt application finds it.
    if (cacheValue(QStringLiteral("AUDIOCAPTURE_PULSE")) == QLatin1String("ON"))
        QVERIFY(
            QFile::exists(staged(qtPluginDir + QStringLiteral("/audio/libaudiocapturepulse.so"))));
}

void tst_Install::runPath()
{
    const QString readelf = QStandardPaths::findExecutable(QStringLiteral("readelf"));
    if (readelf.isEmpty())
        QSKIP("readelf (binutils) is needed to read the run-time search path");
    QProcess process;
    process.start(readelf,
                  { QStringLiteral("-d"),
                    staged(qtPluginDir + QStringLiteral("/mediaservice/libaudiocapture.so")) });
    QVERIFY(process.waitForFinished());
    const QString dynamic = QString::fromLocal8Bit(process.readAllStandardOutput());
    // Installed, the plugin points two levels up, never into the build tree.
    QVERIFY2(dynamic.contains(QStringLiteral("(RUNPATH)"))
                 && dynamic.contains(QStringLiteral("[$ORIGIN/../../lib]")),
             qPrintable(dynamic));
    QVERIFY(!dynamic.contains(buildDir));
}

void tst_Install::recordsThroughStagedFiles_data()
{
    QTest::addColumn<QByteArray>("devices");
    QTest::addColumn<QString>("note");

    // Either way the machine has no input of its own, and qrecord says what it records instead.
    QTest::newRow("virtual ramp") << ('[' + TestSupport::rampDevice() + ']')
                                  << QStringLiteral(
                                         "recording the virtual test signal \"ramp\" instead");
    QTest::newRow("no devices described: the test tone")
        << QByteArray()
        << QStringLiteral("recording the virtual test signal \"Virtual Audio Input\" instead");
}

void tst_Install::recordsThroughStagedFiles()
{
    QFETCH(QByteArray, devices);
    QFETCH(QString, note);

    // The fallback to the staged backend happens only where Qt has no audio plugin of its own,
    // and a copy of the plugin in the system's tree would compete with the staged one.
    if (!QDir(QLibraryInfo::location(QLibraryInfo::PluginsPath) + QStringLiteral("/audio"))
             .entryList({ QStringLiteral("*.so") }, QDir::Files)
             .isEmpty())
        QSKIP("the system's Qt has audio plugins: qrecord records those, not the staged backend");
    if (QFile::exists(qtPluginDir + QStringLiteral("/mediaservice/libaudiocapture.so")))
        QSKIP("the plugin is installed on this machine as well");

    QTemporaryDir home;
    const QString path = home.filePath(QStringLiteral("staged.wav"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_PLUGIN_PATH"));
    env.remove(QStringLiteral("QT_MULTIMEDIA_PREFERRED_PLUGINS"));
    env.remove(QStringLiteral("VIRTUAL_AUDIO_DEVICES"));
    if (!devices.isEmpty())
        env.insert(QStringLiteral("VIRTUAL_AUDIO_DEVICES"), QString::fromUtf8(devices));
    env.insert(QStringLiteral("HOME"), home.path());

    QProcess process;
    process.setProcessEnvironment(env);
    process.start(
        staged(prefix + QStringLiteral("/bin/qrecord")),
        { QStringLiteral("--verbose"), QStringLiteral("-d"), QStringLiteral("0.2"), path });
    QVERIFY(process.waitForFinished(20000));
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
    QVERIFY2(process.exitCode() == 0, qPrintable(err));

    const QString stagedRoot = QDir(stage.path()).canonicalPath();
    QVERIFY2(err.contains(QStringLiteral("recording service AudioCaptureService from ") + stagedRoot
                          + qtPluginDir + QStringLiteral("/mediaservice/libaudiocapture.so\n")),
             qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("audio plugins: ") + stagedRoot + backendDir
                          + QStringLiteral("/audio/libvirtualaudio.so\n")),
             qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("qrecord: no audio input device found; ") + note),
             qPrintable(err));
    QVERIFY2(out.startsWith(path + QStringLiteral(": WAV, 16-bit signed, 48000 Hz, stereo, 0.2")),
             qPrintable(out));

    const QByteArray data = TestSupport::readFile(path).mid(44);
    QVERIFY(!data.isEmpty());
    if (!devices.isEmpty())
        QCOMPARE(TestSupport::rampOffset(data, 0), qint64(0));
    else
        QVERIFY(data != QByteArray(data.size(), '\0'));
}

QTEST_GUILESS_MAIN(tst_Install)
#include "tst_install.moc"
