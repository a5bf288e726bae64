// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "testsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLibraryInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <map>
#include <memory>

// The install tree, staged with DESTDIR as a package build stages it, under Qt's own prefix
// (the Debian package's layout) and under another prefix (/opt/..., as `cmake --install
// --prefix` gives it). The plugins keep Qt's layout under the prefix, so under Qt's prefix
// they are in Qt's own directory, and elsewhere the install says how Qt finds them. Either way
// the staged qrecord records through the staged plugin (not the build tree's), which loads
// with its installed run-time search path, and on a machine without audio input falls back
// to the staged virtual backend. Last, a real install under a temporary prefix is taken away
// again by the uninstall target, directories included.
//
// The build tree's install records (install_manifest.txt, install_created_dirs.txt) are put
// back as they were at the end, so a developer's own install can still be uninstalled.
class tst_Install : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void layout_data();
    void layout();
    void recordsThroughStagedFiles_data();
    void recordsThroughStagedFiles();
    void uninstall();

private:
    struct Layout
    {
        QString prefix;
        QString pluginDir;
        QString backendDir;
        std::unique_ptr<QTemporaryDir> stage;
        QString installOutput;
    };

    QString cacheValue(const QString &name) const;
    QString pluginDirUnder(const QString &prefix) const;
    QString backendDirUnder(const QString &prefix) const;
    bool install(const QString &prefix, const QString &destDir, QString *output) const;
    void addLayoutColumns();

    QString buildDir;
    QString cmake;
    std::map<QString, Layout> layouts;
    QMap<QString, QByteArray> savedRecords;
};

namespace {

const QString qtPrefixRow = QStringLiteral("Qt's prefix");
const QString otherPrefixRow = QStringLiteral("another prefix");
const QStringList installRecords { QStringLiteral("install_manifest.txt"),
                                   QStringLiteral("install_created_dirs.txt") };

// Every file and directory under `root`, as paths relative to it.
QStringList treeBelow(const QString &root)
{
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << QDir(root).relativeFilePath(it.next());
    entries.sort();
    return entries;
}

} // namespace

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

QString tst_Install::pluginDirUnder(const QString &prefix) const
{
    const QString dir = cacheValue(QStringLiteral("AUDIOCAPTURE_QT_PLUGIN_DIR"));
    return QDir::isAbsolutePath(dir) ? dir : prefix + QLatin1Char('/') + dir;
}

QString tst_Install::backendDirUnder(const QString &prefix) const
{
    return prefix + QLatin1Char('/') + cacheValue(QStringLiteral("CMAKE_INSTALL_LIBDIR"))
        + QStringLiteral("/qtaudiocapture/plugins");
}

bool tst_Install::install(const QString &prefix, const QString &destDir, QString *output) const
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DESTDIR"));
    if (!destDir.isEmpty())
        env.insert(QStringLiteral("DESTDIR"), destDir);
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(cmake,
                  { QStringLiteral("--install"), buildDir, QStringLiteral("--prefix"), prefix });
    const bool finished = process.waitForFinished(60000);
    *output = QString::fromLocal8Bit(process.readAll());
    return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void tst_Install::initTestCase()
{
    buildDir = qEnvironmentVariable("AUDIOCAPTURE_BUILD_DIR");
    cmake = cacheValue(QStringLiteral("CMAKE_COMMAND"));
    QVERIFY2(QFileInfo(cmake).isExecutable(), qPrintable(cmake));
    if (QDir::isAbsolutePath(cacheValue(QStringLiteral("AUDIOCAPTURE_QT_PLUGIN_DIR"))))
        QSKIP("this build installs its plugins into a fixed directory, whatever the prefix");
    for (const QString &record : installRecords) {
        QFile file(buildDir + QLatin1Char('/') + record);
        if (file.open(QIODevice::ReadOnly))
            savedRecords.insert(record, file.readAll());
    }

    // Qt's prefix is where the Debian package installs: there the plugin directory of the
    // system's Qt is also the one under the staged qrecord's prefix.
    const QMap<QString, QString> prefixes {
        { qtPrefixRow, QLibraryInfo::location(QLibraryInfo::PrefixPath) },
        { otherPrefixRow, QStringLiteral("/opt/qtaudiocapture") },
    };
    for (auto it = prefixes.cbegin(); it != prefixes.cend(); ++it) {
        Layout &layout = layouts[it.key()];
        layout.prefix = it.value();
        layout.pluginDir = pluginDirUnder(layout.prefix);
        layout.backendDir = backendDirUnder(layout.prefix);
        layout.stage = std::make_unique<QTemporaryDir>();
        QVERIFY(layout.stage->isValid());
        QVERIFY2(install(layout.prefix, layout.stage->path(), &layout.installOutput),
                 qPrintable(layout.installOutput));
    }
}

void tst_Install::cleanupTestCase()
{
    for (const QString &record : installRecords) {
        const QString path = buildDir + QLatin1Char('/') + record;
        QFile::remove(path);
        if (savedRecords.contains(record)) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(savedRecords.value(record));
        }
    }
}

void tst_Install::addLayoutColumns()
{
    QTest::addColumn<QString>("layoutName");
}

void tst_Install::layout_data()
{
    addLayoutColumns();
    QTest::addColumn<bool>("inQtsOwnDirectory");
    QTest::newRow("Qt's prefix: Qt's own plugin directory") << qtPrefixRow << true;
    QTest::newRow("another prefix: lib/<arch>/qt5/plugins under it") << otherPrefixRow << false;
}

void tst_Install::layout()
{
    QFETCH(QString, layoutName);
    QFETCH(bool, inQtsOwnDirectory);
    const Layout &layout = layouts.at(layoutName);
    const QString root = layout.stage->path();
    const QString qtOwnPlugins = QLibraryInfo::location(QLibraryInfo::PluginsPath);

    QCOMPARE(layout.pluginDir == qtOwnPlugins, inQtsOwnDirectory);
    if (!inQtsOwnDirectory) {
        QCOMPARE(layout.pluginDir,
                 layout.prefix
                     + QDir(QLibraryInfo::location(QLibraryInfo::PrefixPath))
                           .relativeFilePath(qtOwnPlugins)
                           .prepend(QLatin1Char('/')));
    }
    QVERIFY(QFileInfo(root + layout.prefix + QStringLiteral("/bin/qrecord")).isExecutable());
    const QString plugin
        = root + layout.pluginDir + QStringLiteral("/mediaservice/libaudiocapture.so");
    QVERIFY(QFile::exists(plugin));
    QVERIFY(QFile::exists(root + layout.backendDir + QStringLiteral("/audio/libvirtualaudio.so")));
    // In Qt's own audio/ directory the backend would be an input device of every Qt program.
    QVERIFY(!QFile::exists(root + layout.pluginDir + QStringLiteral("/audio/libvirtualaudio.so")));

    // Only outside Qt's directory does the install say how applications find the plugins.
    const QString hint = QStringLiteral("export QT_PLUGIN_PATH=") + layout.pluginDir
        + QStringLiteral("${QT_PLUGIN_PATH:+:$QT_PLUGIN_PATH}");
    QVERIFY2(layout.installOutput.contains(hint) == !inQtsOwnDirectory,
             qPrintable(layout.installOutput));
    QVERIFY2(layout.installOutput.contains(QStringLiteral("QT_PLUGIN_PATH")) == !inQtsOwnDirectory,
             qPrintable(layout.installOutput));
    // The sound-server backend, where it is built, goes where every Qt application finds it.
    if (cacheValue(QStringLiteral("AUDIOCAPTURE_PULSE")) == QLatin1String("ON"))
        QVERIFY(QFile::exists(root + layout.pluginDir
                              + QStringLiteral("/audio/libaudiocapturepulse.so")));
    if (cacheValue(QStringLiteral("AUDIOCAPTURE_ALSA")) == QLatin1String("ON"))
        QVERIFY(QFile::exists(root + layout.pluginDir
                              + QStringLiteral("/audio/libaudiocapturealsa.so")));

    const QString readelf = QStandardPaths::findExecutable(QStringLiteral("readelf"));
    if (readelf.isEmpty())
        QSKIP("readelf (binutils) is needed to read the run-time search path");
    QProcess process;
    process.start(readelf, { QStringLiteral("-d"), plugin });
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
    addLayoutColumns();
    QTest::addColumn<QByteArray>("devices");
    QTest::addColumn<QString>("note");

    // Either way the machine has no input of its own, and qrecord says what it records instead.
    const QByteArray ramp = '[' + TestSupport::rampDevice() + ']';
    const QString rampNote = QStringLiteral("recording the virtual test signal \"ramp\" instead");
    const QString toneNote
        = QStringLiteral("recording the virtual test signal \"Virtual Audio Input\" instead");
    for (const QString &layoutName : { qtPrefixRow, otherPrefixRow }) {
        QTest::addRow("%s, virtual ramp", qPrintable(layoutName)) << layoutName << ramp << rampNote;
        QTest::addRow("%s, no devices described: the test tone", qPrintable(layoutName))
            << layoutName << QByteArray() << toneNote;
    }
}

void tst_Install::recordsThroughStagedFiles()
{
    QFETCH(QString, layoutName);
    QFETCH(QByteArray, devices);
    QFETCH(QString, note);
    const Layout &layout = layouts.at(layoutName);

    // The fallback to the staged backend happens only where Qt has no audio plugin of its own,
    // and a copy of the plugin in the system's tree would compete with the staged one.
    const QString qtOwnPlugins = QLibraryInfo::location(QLibraryInfo::PluginsPath);
    if (!QDir(qtOwnPlugins + QStringLiteral("/audio"))
             .entryList({ QStringLiteral("*.so") }, QDir::Files)
             .isEmpty())
        QSKIP("the system's Qt has audio plugins: qrecord records those, not the staged backend");
    if (QFile::exists(qtOwnPlugins + QStringLiteral("/mediaservice/libaudiocapture.so")))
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
        layout.stage->path() + layout.prefix + QStringLiteral("/bin/qrecord"),
        { QStringLiteral("--verbose"), QStringLiteral("-d"), QStringLiteral("0.2"), path });
    QVERIFY(process.waitForFinished(20000));
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
    QVERIFY2(process.exitCode() == 0, qPrintable(err));

    const QString stagedRoot = QDir(layout.stage->path()).canonicalPath();
    QVERIFY2(err.contains(QStringLiteral("recording service AudioCaptureService from ") + stagedRoot
                          + layout.pluginDir
                          + QStringLiteral("/mediaservice/libaudiocapture.so\n")),
             qPrintable(err));
    // The private backend is among the audio plugins that were loaded (the staged sound-server
    // backend may be listed beside it).
    const QRegularExpression audioPlugins(QStringLiteral("audio plugins: ([^\n]*)\n"));
    const QStringList loaded = audioPlugins.match(err).captured(1).split(QStringLiteral(", "));
    QVERIFY2(loaded.contains(stagedRoot + layout.backendDir
                             + QStringLiteral("/audio/libvirtualaudio.so")),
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

void tst_Install::uninstall()
{
    // A real install, no DESTDIR, twice over (the second finds the first one's directories),
    // into a prefix where one directory existed before, as /usr/local/bin does.
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString prefix = root.filePath(QStringLiteral("prefix"));
    QVERIFY(QDir().mkpath(prefix + QStringLiteral("/bin")));
    QString output;
    QVERIFY2(install(prefix, QString(), &output), qPrintable(output));
    QVERIFY2(install(prefix, QString(), &output), qPrintable(output));
    QVERIFY(
        QFile::exists(pluginDirUnder(prefix) + QStringLiteral("/mediaservice/libaudiocapture.so")));
    QVERIFY(QFile::exists(backendDirUnder(prefix) + QStringLiteral("/audio/libvirtualaudio.so")));
    QVERIFY(QFile::exists(prefix + QStringLiteral("/bin/qrecord")));

    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(cmake,
                  { QStringLiteral("--build"), buildDir, QStringLiteral("--target"),
                    QStringLiteral("uninstall") });
    QVERIFY(process.waitForFinished(60000));
    const QString log = QString::fromLocal8Bit(process.readAll());
    QVERIFY2(process.exitCode() == 0, qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("Removing: ") + prefix + QStringLiteral("/bin/qrecord")),
             qPrintable(log));

    // Every file and every directory the install made is gone; the one that was there stays.
    QCOMPARE(treeBelow(root.path()),
             QStringList({ QStringLiteral("prefix"), QStringLiteral("prefix/bin") }));
    QVERIFY(!QFile::exists(buildDir + QStringLiteral("/install_manifest.txt")));
}

QTEST_GUILESS_MAIN(tst_Install)
#include "tst_install.moc"
