// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

// What the build must deliver for the framework to take the plugin at all: metadata that names
// the right factory interface, keys and service as a release build, a library that exports the
// two plugin entry points and nothing else, and a run-time search path that finds Qt's own
// libraries from Qt's plugin tree. All of it is read from the built file, as the framework and
// the dynamic linker read it.

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibrary>
#include <QMediaServiceProviderPlugin>
#include <QPluginLoader>
#include <QProcess>
#include <QSet>
#include <QtTest>

namespace {

// Absolute, since QPluginLoader looks a relative name up in the library paths.
QString pluginPath()
{
    return QFileInfo(QFile::decodeName(qgetenv("AUDIOCAPTURE_BUILD_DIR"))
                     + QStringLiteral("/plugins/mediaservice/libaudiocapture.so"))
        .absoluteFilePath();
}

// Runs a binutils tool on the plugin and gives its non-empty output lines, blanks squeezed; a
// missing tool fails the test rather than passing it.
QStringList toolOutput(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments + QStringList { pluginPath() });
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        qWarning("%s failed: %s %s", qPrintable(program), qPrintable(process.errorString()),
                 process.readAllStandardError().constData());
        return {};
    }
    QStringList lines;
    for (const QString &line :
         QString::fromLocal8Bit(process.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        if (!line.trimmed().isEmpty())
            lines.append(line.simplified());
    }
    return lines;
}

// JSON text of a metadata value, so a mismatch shows both sides.
QByteArray jsonText(const QJsonValue &value)
{
    return QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact);
}

} // namespace

class tst_PluginBuild : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void metaData_data();
    void metaData();
    void metaDataKeysOnly();
    void metaDataBlock();
    void loads();
    void exportsOnlyEntryPoints();
    void runPath();
};

void tst_PluginBuild::initTestCase()
{
    QVERIFY2(!qEnvironmentVariableIsEmpty("AUDIOCAPTURE_BUILD_DIR"),
             "run through ctest, which names the build tree");
    QVERIFY2(QFileInfo(pluginPath()).isFile(), qPrintable(pluginPath()));
}

void tst_PluginBuild::metaData_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QJsonValue>("expected");

    QTest::newRow("interface id") << QStringLiteral(
        "IID") << QJsonValue(QStringLiteral(QMediaServiceProviderFactoryInterface_iid));
    QTest::newRow("class name") << QStringLiteral("className")
                                << QJsonValue(QStringLiteral("AudioCaptureServicePlugin"));
    // A release Qt skips plugins whose metadata says debug; the flag follows QT_NO_DEBUG, which
    // Qt's CMake package defines for every build type but Debug.
#ifdef QT_NO_DEBUG
    const bool debugBuild = false;
#else
    const bool debugBuild = true;
#endif
    QTest::newRow("build kind") << QStringLiteral("debug") << QJsonValue(debugBuild);
    QTest::newRow("plugin keys") << QStringLiteral("Keys")
                                 << QJsonValue(QJsonArray { QStringLiteral("audiocapture") });
    QTest::newRow("services") << QStringLiteral(
        "Services") << QJsonValue(QJsonArray { QStringLiteral(Q_MEDIASERVICE_AUDIOSOURCE) });
}

void tst_PluginBuild::metaData()
{
    QFETCH(QString, field);
    QFETCH(QJsonValue, expected);

    const QJsonObject metaData = QPluginLoader(pluginPath()).metaData();
    QVERIFY2(!metaData.isEmpty(), "no metadata section found");
    const QJsonValue actual = metaData.contains(field)
        ? metaData.value(field)
        : metaData.value(QStringLiteral("MetaData")).toObject().value(field);
    QCOMPARE(jsonText(actual), jsonText(expected));
}

void tst_PluginBuild::metaDataKeysOnly()
{
    // The framework's loader reads "Keys" and "Services"; anything else there is a mistake in
    // the metadata file.
    const QJsonObject metaData
        = QPluginLoader(pluginPath()).metaData().value(QStringLiteral("MetaData")).toObject();
    QStringList keys = metaData.keys();
    keys.sort();
    QCOMPARE(keys, (QStringList { QStringLiteral("Keys"), QStringLiteral("Services") }));
}

void tst_PluginBuild::metaDataBlock()
{
    // The loader reads the block's header before anything else: magic, format 0, the Qt
    // version built against, and the requirements byte, which is 0 for a release build that
    // needs no particular processor features.
    QLibrary library(pluginPath());
    using QueryMetaData = const char *(*)();
    const auto query = reinterpret_cast<QueryMetaData>(library.resolve("qt_plugin_query_metadata"));
    QVERIFY2(query, qPrintable(library.errorString()));
    const QByteArray header(query(), 16);
    QCOMPARE(header.left(12), QByteArray("QTMETADATA !"));
    QCOMPARE(int(header.at(12)), 0);
    QCOMPARE(int(header.at(13)), QT_VERSION_MAJOR);
    QCOMPARE(int(header.at(14)), QT_VERSION_MINOR);
#ifdef QT_NO_DEBUG
    QCOMPARE(int(header.at(15)), 0);
#else
    QCOMPARE(int(header.at(15)), 1);
#endif
}

void tst_PluginBuild::loads()
{
    QPluginLoader loader(pluginPath());
    QVERIFY2(loader.load(), qPrintable(loader.errorString()));
    QObject *instance = loader.instance();
    QVERIFY(instance);
    QCOMPARE(instance->metaObject()->className(), "AudioCaptureServicePlugin");
    QVERIFY(qobject_cast<QMediaServiceProviderFactoryInterface *>(instance));
}

void tst_PluginBuild::exportsOnlyEntryPoints()
{
    // Hidden symbols keep the plugin's classes from clashing with another copy of them (or of
    // the static core library) loaded into the same process.
    const QStringList lines = toolOutput(
        QStringLiteral("nm"), { QStringLiteral("-D"), QStringLiteral("--defined-only") });
    QVERIFY(!lines.isEmpty());

    QSet<QString> functions;
    QStringList others;
    for (const QString &line : lines) {
        const QStringList fields = line.split(QLatin1Char(' '));
        QVERIFY2(fields.size() == 3, qPrintable(line));
        const QString &name = fields.at(2);
        if (name == QLatin1String("_init") || name == QLatin1String("_fini"))
            continue;
        if (fields.at(1) == QLatin1String("T"))
            functions.insert(name);
        else
            others.append(line);
    }
    QCOMPARE(others, QStringList());
    QCOMPARE(functions,
             (QSet<QString> { QStringLiteral("qt_plugin_instance"),
                              QStringLiteral("qt_plugin_query_metadata") }));
}

void tst_PluginBuild::runPath()
{
    // RUNPATH, not RPATH: an RPATH would outrank LD_LIBRARY_PATH, so a user could not point the
    // plugin at another Qt build.
    const QStringList lines = toolOutput(QStringLiteral("readelf"), { QStringLiteral("-d") });
    QVERIFY(!lines.isEmpty());

    QStringList runPaths;
    for (const QString &line : lines) {
        QVERIFY2(!line.contains(QLatin1String("(RPATH)")), qPrintable(line));
        if (line.contains(QLatin1String("(RUNPATH)")))
            runPaths.append(line.section(QLatin1Char('['), 1).section(QLatin1Char(']'), 0, 0));
    }
    QCOMPARE(runPaths, QStringList { QStringLiteral("$ORIGIN/../../lib") });
}

QTEST_GUILESS_MAIN(tst_PluginBuild)
#include "tst_pluginbuild.moc"
