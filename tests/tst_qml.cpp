// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "alsatestsupport.h"
#include "testsupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariantMap>
#include <QtEndian>
#include <QtQuickTest>

#include <memory>

// The QML module's tests (tests/qml/tst_*.qml), run by Qt Quick Test against the build tree's
// module and plugins with the virtual backend's deterministic devices (a ramp to record byte
// for byte, and a device that refuses to start) and the ALSA tests' configuration, in which a
// PCM can come and go. The QML side reads what it wrote, and changes the ALSA configuration,
// through the `files` object below.
namespace {

class TestFiles : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString home READ home CONSTANT)

public:
    TestFiles(const QString &home, const QString &alsaDir, QObject *parent)
        : QObject(parent)
        , m_home(home)
        , m_alsaConfig(alsaDir + QStringLiteral("/asoundrc"))
        , m_original(TestSupport::readFile(m_alsaConfig))
    {
    }
    QString home() const { return m_home; }

    Q_INVOKABLE QUrl url(const QString &name) const
    {
        return QUrl::fromLocalFile(QDir(m_home).filePath(name));
    }
    Q_INVOKABLE qint64 size(const QUrl &file) const { return QFile(file.toLocalFile()).size(); }
    Q_INVOKABLE bool exists(const QUrl &file) const { return QFile::exists(file.toLocalFile()); }

    // Where the bytes after `skip` continue the ramp starting at 0; -1 when they do not.
    Q_INVOKABLE qint64 rampOffset(const QUrl &file, int skip) const
    {
        const QByteArray data = TestSupport::readFile(file.toLocalFile());
        if (data.size() <= skip)
            return -1;
        return TestSupport::rampOffset(data.mid(skip), 0);
    }

    // The fields of a 44-byte WAV header: rate, channels, bits, and the data chunk's size.
    Q_INVOKABLE QVariantMap wavHeader(const QUrl &file) const
    {
        const QByteArray data = TestSupport::readFile(file.toLocalFile());
        if (data.size() < 44 || !data.startsWith("RIFF"))
            return {};
        const auto *bytes = reinterpret_cast<const uchar *>(data.constData());
        return { { QStringLiteral("channels"), qFromLittleEndian<quint16>(bytes + 22) },
                 { QStringLiteral("sampleRate"), qFromLittleEndian<quint32>(bytes + 24) },
                 { QStringLiteral("bits"), qFromLittleEndian<quint16>(bytes + 34) },
                 { QStringLiteral("dataSize"), qFromLittleEndian<quint32>(bytes + 40) } };
    }

    // Whether the file holds `text` (UTF-8) anywhere: a tag, where the format keeps it as text.
    Q_INVOKABLE bool holds(const QUrl &file, const QString &text) const
    {
        return TestSupport::readFile(file.toLocalFile()).contains(text.toUtf8());
    }

    Q_INVOKABLE void setDevices(const QString &json) const
    {
        TestSupport::setVirtualDevices(json.toUtf8());
    }

    // Adds the ALSA PCM "Added later" to the configuration, or takes it away again. ALSA sees
    // a change by the file's time, to the second: each version gets a time of its own.
    Q_INVOKABLE bool setAlsaPcmAdded(bool added)
    {
        QFile config(m_alsaConfig);
        if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        config.write(m_original);
        if (added)
            config.write("pcm.later { type plug; slave.pcm \"ramp\"; "
                         "hint { description \"Added later\" } }\n");
        config.flush();
        return config.setFileTime(QDateTime::currentDateTime().addSecs(++m_version),
                                  QFileDevice::FileModificationTime);
    }

private:
    QString m_home;
    QString m_alsaConfig;
    QByteArray m_original;
    int m_version = 0;
};

class Setup : public QObject
{
    Q_OBJECT

public:
    Setup()
    {
        TestSupport::setVirtualDevices(
            '[' + TestSupport::rampDevice() + ','
            + TestSupport::rampDevice(QStringLiteral("Broken"), 0, "\"failStart\":true") + ']');
    }

public slots:
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(qEnvironmentVariable("AUDIOCAPTURE_BUILD_DIR")
                              + QStringLiteral("/qml"));
        engine->rootContext()->setContextProperty(QStringLiteral("files"),
                                                  new TestFiles(home.path(), alsa.path(), engine));
    }

private:
    TestSupport::ScopedHome home;
    AlsaTestSupport::Devices alsa;
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(qml, Setup)

#include "tst_qml.moc"
