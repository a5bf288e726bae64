// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "pulseserver.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

// The recipe of docs/testing.md, run as a user would run it on a desktop: its CMake lines, its
// devices.json and its test, as the page shows them, built as a project of their own and run
// with ctest while a PulseAudio server runs and our backends, the PulseAudio one included, are
// among Qt's plugins. The recipe's test must see only its virtual devices there. The virtual
// backend's directory is the build tree's (given to the recipe's find_path as found already).
class tst_TestingRecipe : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void recipePassesBesideASoundServer();

private:
    QString cacheValue(const QString &name) const;

    QString buildDir;
    QMap<QString, QString> blocks; // the page's code blocks by language: cmake, json, cpp
};

QString tst_TestingRecipe::cacheValue(const QString &name) const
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

void tst_TestingRecipe::initTestCase()
{
    buildDir = qEnvironmentVariable("AUDIOCAPTURE_BUILD_DIR");
    if (!cacheValue(QStringLiteral("AUDIOCAPTURE_SANITIZE")).isEmpty())
        QSKIP("the recipe builds without the sanitizers, so it cannot load this build's plugins");
    const QString why = PulseServer::missing(PulseServer::Kind::PulseAudio);
    if (!why.isEmpty())
        QSKIP(qPrintable(why));

    QFile page(qEnvironmentVariable("AUDIOCAPTURE_SOURCE_DIR")
               + QStringLiteral("/docs/testing.md"));
    QVERIFY(page.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(page.readAll());
    const QRegularExpression block(QStringLiteral("^```(cmake|json|cpp)\n(.*?)^```$"),
                                   QRegularExpression::MultilineOption
                                       | QRegularExpression::DotMatchesEverythingOption);
    for (auto it = block.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        QVERIFY2(!blocks.contains(match.captured(1)), qPrintable(match.captured(1)));
        blocks.insert(match.captured(1), match.captured(2));
    }
    QCOMPARE(
        blocks.keys(),
        QStringList({ QStringLiteral("cmake"), QStringLiteral("cpp"), QStringLiteral("json") }));
}

void tst_TestingRecipe::recipePassesBesideASoundServer()
{
    QTemporaryDir project;
    QVERIFY(project.isValid());
    const auto write = [&project](const QString &name, const QString &text) {
        QFile file(project.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0;
    };
    QVERIFY(write(QStringLiteral("CMakeLists.txt"),
                  QStringLiteral("cmake_minimum_required(VERSION 3.18)\nproject(recipe CXX)\n")
                      + blocks.value(QStringLiteral("cmake"))));
    QVERIFY(write(QStringLiteral("devices.json"), blocks.value(QStringLiteral("json"))));
    QVERIFY(write(QStringLiteral("tst_recording.cpp"), blocks.value(QStringLiteral("cpp"))));

    const QString cmake = cacheValue(QStringLiteral("CMAKE_COMMAND"));
    const QString build = project.filePath(QStringLiteral("build"));
    const auto run = [](const QString &program, const QStringList &arguments,
                        const QProcessEnvironment &env, QString *output) {
        QProcess process;
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        const bool finished = process.waitForFinished(240000);
        *output = QString::fromLocal8Bit(process.readAll());
        return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    };

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QString output;
    QVERIFY2(run(cmake,
                 { QStringLiteral("-S"), project.path(), QStringLiteral("-B"), build,
                   QStringLiteral("-G"), cacheValue(QStringLiteral("CMAKE_GENERATOR")),
                   QStringLiteral("-DVIRTUAL_AUDIO_PLUGIN_DIR=") + buildDir
                       + QStringLiteral("/plugins") },
                 env, &output),
             qPrintable(output));
    QVERIFY2(run(cmake, { QStringLiteral("--build"), build }, env, &output), qPrintable(output));

    // A desktop: a sound server with its sources, the machine's ALSA configuration, and none
    // of the suite's own ways of hiding them.
    PulseServer server;
    QString failure;
    QVERIFY2(server.start(&failure), qPrintable(failure));
    env = server.environment();
    env.remove(QStringLiteral("ALSA_CONFIG_PATH"));
    env.remove(QStringLiteral("VIRTUAL_AUDIO_DEVICES"));
    env.remove(QStringLiteral("QT_PLUGIN_PATH"));
    QVERIFY2(
        !server
             .pactl({ QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources") })
             .isEmpty(),
        "the server lists no source");
    const QString ctest = QFileInfo(cmake).dir().filePath(QStringLiteral("ctest"));
    QVERIFY2(run(ctest,
                 { QStringLiteral("--test-dir"), build, QStringLiteral("--output-on-failure") },
                 env, &output),
             qPrintable(output));
}

QTEST_GUILESS_MAIN(tst_TestingRecipe)
#include "tst_testingrecipe.moc"
