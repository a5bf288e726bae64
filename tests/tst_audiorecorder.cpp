// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "testsupport.h"

#include <QAudioRecorder>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QMediaObject>
#include <QMediaService>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <memory>

// The framework's own client path: a QAudioRecorder with a plain QCoreApplication finds the
// plugin in the build tree (QT_PLUGIN_PATH), records from the virtual ramp device, and the
// files it leaves are checked byte for byte and by readers that share no code with ours.
class tst_AudioRecorder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void pluginFound();
    void recordClips();
    void recordRequestedFile();
    void locationKeptAcrossPause();
    void independentReaders_data();
    void independentReaders();
    void unusableSettings_data();
    void unusableSettings();
    void handlerDuringStartUp_data();
    void handlerDuringStartUp();
    void stopThenRecordFromStoppedHandler();
    void deleteFromErrorHandler_data();
    void deleteFromErrorHandler();

private:
    QString clip(int n) const
    {
        return home->filePath(
            QStringLiteral("Documents/clip_%1.wav").arg(n, 4, 10, QLatin1Char('0')));
    }

    std::unique_ptr<TestSupport::ScopedHome> home;
    QByteArray firstData; // the data section of clip_0001.wav
};

namespace {

const int BytesPerSecond = 48000 * 2 * 2; // the ramp device's preferred format

QByteArray le32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// Records until the recorder has `ms` of audio and returns the file it says it wrote. The
// recorder's own duration, not the wall clock: audio that had not reached the process when it
// stops (one kept off the processor a while) is not in the file.
QString recordFor(QAudioRecorder &recorder, int ms)
{
    QSignalSpy status(&recorder, &QAudioRecorder::statusChanged);
    if (!status.isValid())
        return QString();
    recorder.record();
    if (!QTest::qWaitFor([&] { return recorder.status() == QMediaRecorder::RecordingStatus; }))
        return QString();
    if (!QTest::qWaitFor([&] { return recorder.duration() >= ms; }, 20000))
        return QString();
    recorder.stop();
    if (recorder.status() != QMediaRecorder::UnloadedStatus
        || recorder.state() != QMediaRecorder::StoppedState)
        return QString();
    return recorder.actualLocation().toLocalFile();
}

} // namespace

void tst_AudioRecorder::initTestCase()
{
    home = std::make_unique<TestSupport::ScopedHome>();
    QVERIFY(QDir(home->path()).mkdir(QStringLiteral("Documents")));
    TestSupport::setVirtualDevices('[' + TestSupport::rampDevice() + ']');
}

void tst_AudioRecorder::init()
{
    TestSupport::setVirtualDevices('[' + TestSupport::rampDevice() + ']');
}

void tst_AudioRecorder::cleanupTestCase()
{
    home.reset();
}

void tst_AudioRecorder::pluginFound()
{
    QAudioRecorder recorder;
    QVERIFY(recorder.isAvailable());
    QCOMPARE(recorder.availability(), QMultimedia::Available);
    QVERIFY(recorder.mediaObject());
    QMediaService *service = recorder.mediaObject()->service();
    QVERIFY(service);
    QCOMPARE(service->metaObject()->className(), "AudioCaptureService");
    QCOMPARE(recorder.audioInputs(), QStringList { QStringLiteral("ramp") });
}

void tst_AudioRecorder::recordClips()
{
    QAudioRecorder recorder;
    QSignalSpy errors(&recorder, QOverload<QMediaRecorder::Error>::of(&QMediaRecorder::error));
    QVERIFY(errors.isValid());

    QCOMPARE(recordFor(recorder, 500), clip(1));
    QCOMPARE(recordFor(recorder, 200), clip(2));
    QCOMPARE(errors.size(), 0);
    QCOMPARE(QDir(home->filePath(QStringLiteral("Documents"))).entryList(QDir::Files),
             QStringList({ QStringLiteral("clip_0001.wav"), QStringLiteral("clip_0002.wav") }));

    for (int n = 1; n <= 2; ++n) {
        const QByteArray file = TestSupport::readFile(clip(n));
        QVERIFY(file.size() > 44);
        const QByteArray data = file.mid(44);
        const QByteArray header = QByteArray("RIFF") + le32(quint32(file.size() - 8)) + "WAVEfmt "
            + QByteArray::fromHex("10000000 0100 0200 80bb0000 00ee0200 0400 1000") + "data"
            + le32(quint32(data.size()));
        QCOMPARE(file.left(44).toHex(' '), header.toHex(' '));
        // Nothing lost, repeated or reordered: the device's ramp from its very first byte.
        QCOMPARE(TestSupport::rampOffset(data, 0), qint64(0));
        QCOMPARE(data.size() % 4, 0);
        const int expectedMs = n == 1 ? 500 : 200;
        QVERIFY2(data.size() >= BytesPerSecond * expectedMs / 1000
                     && data.size() <= BytesPerSecond * (expectedMs + 300) / 1000,
                 qPrintable(QString::number(data.size())));
        if (n == 1)
            firstData = data;
    }
}

void tst_AudioRecorder::recordRequestedFile()
{
    // The recorder forgets its location when it starts; the file must still be reported when
    // it is exactly the one asked for.
    const QString path = home->filePath(QStringLiteral("take.wav"));
    QAudioRecorder recorder;
    recorder.setOutputLocation(QUrl::fromLocalFile(path));
    QCOMPARE(recordFor(recorder, 100), path);
    QVERIFY(QFileInfo(path).size() > 44);
}

void tst_AudioRecorder::locationKeptAcrossPause()
{
    // record() makes the recorder forget its location, a resume too: the take's file must still
    // be the one reported while it goes on, and after it.
    const QString path = home->filePath(QStringLiteral("paused.wav"));
    QAudioRecorder recorder;
    recorder.setOutputLocation(QUrl::fromLocalFile(path));
    QSignalSpy locations(&recorder, &QMediaRecorder::actualLocationChanged);
    QVERIFY(locations.isValid());
    recorder.record();
    QTRY_COMPARE(recorder.status(), QMediaRecorder::RecordingStatus);
    recorder.pause();
    QTRY_COMPARE(recorder.status(), QMediaRecorder::PausedStatus);
    recorder.record();
    QTRY_COMPARE(recorder.status(), QMediaRecorder::RecordingStatus);
    QCOMPARE(recorder.actualLocation(), QUrl::fromLocalFile(path));
    recorder.stop();
    QCOMPARE(recorder.actualLocation(), QUrl::fromLocalFile(path));
    QVERIFY(!locations.isEmpty());
    for (const QList<QVariant> &arguments : qAsConst(locations))
        QCOMPARE(arguments.at(0).toUrl(), QUrl::fromLocalFile(path));
}

void tst_AudioRecorder::independentReaders_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments"); // %1 is the file
    QTest::addColumn<QString>("expected"); // "seconds", "frames", "data" or "python"

    QTest::newRow("soxi -D") << QStringLiteral("soxi")
                             << QStringList { QStringLiteral("-D"), QStringLiteral("%1") }
                             << QStringLiteral("seconds");
    QTest::newRow("sox --i -s") << QStringLiteral(
        "sox") << QStringList { QStringLiteral("--i"), QStringLiteral("-s"), QStringLiteral("%1") }
                                << QStringLiteral("frames");
    QTest::newRow("sox decoding") << QStringLiteral("sox")
                                  << QStringList { QStringLiteral("%1"), QStringLiteral("-t"),
                                                   QStringLiteral("raw"), QStringLiteral("-") }
                                  << QStringLiteral("data");
    QTest::newRow("python wave")
        << QStringLiteral("python3")
        << QStringList { QStringLiteral("-c"),
                         QStringLiteral("import hashlib, sys, wave\n"
                                        "w = wave.open(sys.argv[1])\n"
                                        "print(w.getnchannels(), w.getsampwidth(), "
                                        "w.getframerate(), w.getnframes(), w.getcomptype(), "
                                        "hashlib.md5(w.readframes(w.getnframes())).hexdigest())"),
                         QStringLiteral("%1") }
        << QStringLiteral("python");
}

void tst_AudioRecorder::independentReaders()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);

    const QString executable = QStandardPaths::findExecutable(program);
    if (executable.isEmpty())
        QSKIP(qPrintable(program
                         + QStringLiteral(" is not installed (scripts/install-deps.sh "
                                          "installs sox and python3)")));
    QVERIFY2(!firstData.isEmpty(), "recordClips() left no recording to read");

    for (QString &argument : arguments)
        argument.replace(QLatin1String("%1"), clip(1));
    QProcess process;
    process.start(executable, arguments);
    QVERIFY(process.waitForFinished(30000));
    const QByteArray output = process.readAllStandardOutput();
    QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
             process.readAllStandardError().constData());

    const qint64 frames = firstData.size() / 4;
    if (expected == QLatin1String("seconds")) {
        bool ok = false;
        const double seconds = output.trimmed().toDouble(&ok);
        QVERIFY2(ok, output.constData());
        QVERIFY2(qAbs(seconds - double(frames) / 48000) < 1e-5, output.constData());
    } else if (expected == QLatin1String("frames")) {
        QCOMPARE(output.trimmed(), QByteArray::number(frames));
    } else if (expected == QLatin1String("data")) {
        QCOMPARE(output.size(), firstData.size());
        QVERIFY(output == firstData);
    } else {
        const QByteArray md5 = QCryptographicHash::hash(firstData, QCryptographicHash::Md5).toHex();
        QCOMPARE(output.trimmed(), "2 2 48000 " + QByteArray::number(frames) + " NONE " + md5);
    }
}

void tst_AudioRecorder::unusableSettings_data()
{
    QTest::addColumn<QMultimedia::EncodingMode>("mode");
    QTest::addColumn<int>("bitRate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("recordedRate");
    QTest::addColumn<int>("recordedChannels");
    QTest::addColumn<int>("recordedBits");

    // The ramp device prefers 48 kHz stereo 16-bit; whatever is unusable comes from there.
    const auto cbr = QMultimedia::ConstantBitRateEncoding;
    QTest::newRow("64 kbit/s at 44.1 kHz stereo") << cbr << 64000 << 2 << 44100 << 44100 << 2 << 16;
    QTest::newRow("bit rate 1") << cbr << 1 << 1 << 8000 << 8000 << 1 << 16;
    QTest::newRow("sample rate 0") << cbr << 8 * 8000 << 1 << 0 << 48000 << 1 << 16;
    QTest::newRow("0 channels") << cbr << 8 * 8000 << 0 << 8000 << 8000 << 2 << 16;
    QTest::newRow("negative channels") << cbr << 8 * 8000 << -1 << 8000 << 8000 << 2 << 16;
    QTest::newRow("quality, 0 channels")
        << QMultimedia::ConstantQualityEncoding << 0 << 0 << 0 << 8000 << 2 << 8;
}

void tst_AudioRecorder::unusableSettings()
{
    QFETCH(QMultimedia::EncodingMode, mode);
    QFETCH(int, bitRate);
    QFETCH(int, channels);
    QFETCH(int, rate);
    QFETCH(int, recordedRate);
    QFETCH(int, recordedChannels);
    QFETCH(int, recordedBits);

    // Ordinary numbers for a client that thinks in compressed bit rates: the recording starts,
    // in the nearest format the device has, and the recorder reports that format.
    QAudioRecorder recorder;
    QAudioEncoderSettings settings;
    settings.setCodec(QStringLiteral("audio/pcm"));
    settings.setEncodingMode(mode);
    settings.setQuality(QMultimedia::VeryLowQuality);
    settings.setBitRate(bitRate);
    settings.setChannelCount(channels);
    settings.setSampleRate(rate);
    recorder.setEncodingSettings(settings);
    const QString path = home->filePath(QStringLiteral("unusable.wav"));
    recorder.setOutputLocation(QUrl::fromLocalFile(path));
    QSignalSpy errors(&recorder, QOverload<QMediaRecorder::Error>::of(&QMediaRecorder::error));
    QVERIFY(errors.isValid());

    QCOMPARE(recordFor(recorder, 100), path);
    QCOMPARE(errors.size(), 0);
    QAudioEncoderSettings recorded;
    recorded.setCodec(QStringLiteral("audio/pcm"));
    recorded.setEncodingMode(QMultimedia::ConstantBitRateEncoding);
    recorded.setSampleRate(recordedRate);
    recorded.setChannelCount(recordedChannels);
    recorded.setBitRate(recordedRate * recordedChannels * recordedBits);
    QCOMPARE(recorder.audioSettings(), recorded);

    const QByteArray file = TestSupport::readFile(path);
    QVERIFY(file.size() > 44);
    QCOMPARE(qFromLittleEndian<quint16>(file.constData() + 22), quint16(recordedChannels));
    QCOMPARE(qFromLittleEndian<quint32>(file.constData() + 24), quint32(recordedRate));
    QCOMPARE(qFromLittleEndian<quint16>(file.constData() + 34), quint16(recordedBits));
    QCOMPARE(qFromLittleEndian<quint32>(file.constData() + 40), quint32(file.size() - 44));
}

void tst_AudioRecorder::handlerDuringStartUp_data()
{
    QTest::addColumn<int>("status"); // the status whose signal the handler acts on; -1: location
    QTest::addColumn<bool>("stop"); // stop(), else pause()

    // record() sets up with Loading, the file's location, Loaded and Starting; an input that
    // reports at once gives Recording before record() returns.
    const QList<QPair<const char *, int>> signalsOfStartUp {
        { "Loading", QMediaRecorder::LoadingStatus },
        { "actualLocationChanged", -1 },
        { "Loaded", QMediaRecorder::LoadedStatus },
        { "Starting", QMediaRecorder::StartingStatus },
        { "Recording", QMediaRecorder::RecordingStatus },
    };
    for (const auto &signal : signalsOfStartUp) {
        QTest::addRow("stop on %s", signal.first) << signal.second << true;
        QTest::addRow("pause on %s", signal.first) << signal.second << false;
    }
}

void tst_AudioRecorder::handlerDuringStartUp()
{
    QFETCH(int, status);
    QFETCH(bool, stop);

    // A state asked for from a handler of the start-up's own signals wins: after a stop no
    // input is left running and any file begun is finalised; after a pause nothing is
    // recorded until the recording is resumed.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("take.wav"));
    auto recorder = std::make_unique<QAudioRecorder>();
    recorder->setOutputLocation(QUrl::fromLocalFile(path));
    bool acted = false;
    const auto act = [&] {
        if (acted)
            return;
        acted = true;
        if (stop)
            recorder->stop();
        else
            recorder->pause();
    };
    if (status < 0)
        connect(recorder.get(), &QMediaRecorder::actualLocationChanged, this, act);
    else
        connect(recorder.get(), &QMediaRecorder::statusChanged, this,
                [&](QMediaRecorder::Status now) {
                    if (now == status)
                        act();
                });
    QSignalSpy errors(recorder.get(), QOverload<QMediaRecorder::Error>::of(&QMediaRecorder::error));
    QVERIFY(errors.isValid());

    recorder->record();
    QVERIFY(acted);
    // The file is opened in the start-up's last step, so only an input that reported Recording
    // has one.
    const bool fileBegun = status == QMediaRecorder::RecordingStatus;
    const QMediaRecorder::Status settled = !fileBegun ? QMediaRecorder::UnloadedStatus
        : stop                                        ? QMediaRecorder::UnloadedStatus
                                                      : QMediaRecorder::PausedStatus;
    QTRY_COMPARE(recorder->status(), settled);
    QCOMPARE(recorder->state(), stop ? QMediaRecorder::StoppedState : QMediaRecorder::PausedState);
    QTest::qWait(200);
    QCOMPARE(recorder->status(), settled);
    QCOMPARE(recorder->duration(), qint64(0));
    QCOMPARE(QFileInfo::exists(path), fileBegun);
    if (fileBegun && stop) {
        const QByteArray file = TestSupport::readFile(path);
        QCOMPARE(file.size(), 44);
        QCOMPARE(qFromLittleEndian<quint32>(file.constData() + 40), quint32(0));
    }

    // Recording (again, or resumed) works as ever, and the file holds the device's ramp from its
    // first byte: nothing was captured before.
    recorder->record();
    QTRY_COMPARE(recorder->status(), QMediaRecorder::RecordingStatus);
    QTRY_VERIFY(recorder->duration() >= 100);
    recorder->stop();
    QCOMPARE(recorder->status(), QMediaRecorder::UnloadedStatus);
    QCOMPARE(errors.size(), 0);
    const QByteArray file = TestSupport::readFile(path);
    QVERIFY(file.size() > 44);
    QCOMPARE(qFromLittleEndian<quint32>(file.constData() + 40), quint32(file.size() - 44));
    QCOMPARE(TestSupport::rampOffset(file.mid(44), 0), qint64(0));

    // No input outlives its recorder (one left running would write into the freed session).
    recorder.reset();
    QTest::qWait(100);
    QCOMPARE(TestSupport::readFile(path), file);
}

void tst_AudioRecorder::stopThenRecordFromStoppedHandler()
{
    // A client that starts the next take as soon as the last one has stopped: the first take
    // is finalised in its file, and the second goes into a new one.
    QTemporaryDir dir;
    QAudioRecorder recorder;
    recorder.setOutputLocation(QUrl::fromLocalFile(dir.path()));
    recorder.record();
    QTRY_COMPARE(recorder.status(), QMediaRecorder::RecordingStatus);
    QTRY_VERIFY(recorder.duration() >= 100);

    bool again = false;
    const QMetaObject::Connection handler
        = connect(&recorder, &QMediaRecorder::stateChanged, this, [&](QMediaRecorder::State state) {
              if (state != QMediaRecorder::StoppedState || again)
                  return;
              again = true;
              recorder.stop();
              recorder.record();
          });
    recorder.stop();
    QVERIFY(again);
    disconnect(handler);
    QCOMPARE(recorder.state(), QMediaRecorder::RecordingState);
    QTRY_COMPARE(recorder.status(), QMediaRecorder::RecordingStatus);
    QCOMPARE(recorder.actualLocation(),
             QUrl::fromLocalFile(dir.filePath(QStringLiteral("clip_0002.wav"))));
    QTRY_VERIFY(recorder.duration() >= 100);
    recorder.stop();

    QCOMPARE(QDir(dir.path()).entryList(QDir::Files),
             QStringList({ QStringLiteral("clip_0001.wav"), QStringLiteral("clip_0002.wav") }));
    for (const QString &name :
         { QStringLiteral("clip_0001.wav"), QStringLiteral("clip_0002.wav") }) {
        const QByteArray file = TestSupport::readFile(dir.filePath(name));
        QVERIFY2(file.size() > 44 + BytesPerSecond / 20, qPrintable(name));
        QCOMPARE(qFromLittleEndian<quint32>(file.constData() + 40), quint32(file.size() - 44));
        // Each take is a recording of its own: the ramp from its first byte, unbroken.
        QCOMPARE(TestSupport::rampOffset(file.mid(44), 0), qint64(0));
    }
}

void tst_AudioRecorder::deleteFromErrorHandler_data()
{
    QTest::addColumn<QByteArray>("devices");
    QTest::addColumn<QString>("location"); // in a temporary directory
    QTest::addColumn<int>("error");

    const QByteArray ramp = '[' + TestSupport::rampDevice() + ']';
    QTest::newRow("no input device")
        << QByteArray("[]") << QStringLiteral("take.wav") << int(QMediaRecorder::ResourceError);
    QTest::newRow("cannot open") << ramp << QStringLiteral("missing/take.wav")
                                 << int(QMediaRecorder::ResourceError);
    QTest::newRow("input refuses to start")
        << '[' + TestSupport::rampDevice(QStringLiteral("ramp"), 0, "\"failStart\":true") + ']'
        << QStringLiteral("take.wav") << int(QMediaRecorder::ResourceError);
    QTest::newRow("input stops by itself")
        << '[' + TestSupport::rampDevice(QStringLiteral("ramp"), 0, "\"stopAfterBytes\":3840") + ']'
        << QStringLiteral("take.wav") << int(QMediaRecorder::ResourceError);
    QTest::newRow("disk full") << '['
            + TestSupport::rampDevice(QStringLiteral("ramp"), 0, "\"pacing\":\"fast\"") + ']'
                               << QStringLiteral("full.wav")
                               << int(QMediaRecorder::OutOfSpaceError);
}

void tst_AudioRecorder::deleteFromErrorHandler()
{
    QFETCH(QByteArray, devices);
    QFETCH(QString, location);
    QFETCH(int, error);

    // The error is the recording's last word, and a client may well delete its recorder there.
    TestSupport::setVirtualDevices(devices);
    QTemporaryDir dir;
    QVERIFY(QFile::link(QStringLiteral("/dev/full"), dir.filePath(QStringLiteral("full.wav"))));
    QPointer<QAudioRecorder> recorder = new QAudioRecorder;
    recorder->setOutputLocation(QUrl::fromLocalFile(dir.filePath(location)));
    QList<int> errors;
    connect(recorder.data(), QOverload<QMediaRecorder::Error>::of(&QMediaRecorder::error), this,
            [&](QMediaRecorder::Error code) {
                errors << code;
                delete recorder.data();
            });

    recorder->record();
    QTRY_VERIFY(recorder.isNull());
    QTest::qWait(100);
    QCOMPARE(errors, QList<int> { error });
}

QTEST_GUILESS_MAIN(tst_AudioRecorder)

#include "tst_audiorecorder.moc"
