// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

// Faults of the audio input: a device that refuses to start, stops by itself mid-recording,
// goes idle, or reports its state late; no device at all; and the chosen device going away
// between two recordings. The virtual backend produces each of them for real. A device that
// fails must end the recording with everything it delivered kept in a finalised file and say
// so once; a device that merely goes quiet is no failure.

#include "audiocaptureprobecontrol.h"
#include "audiocapturesession.h"
#include "faultsupport.h"
#include "testsupport.h"

#include <QAudioBuffer>
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace TestSupport;
using namespace FaultSupport;

namespace {

const char deviceFailedText[] = "Audio input device failed";
const char noDeviceText[] = "No input device available.";

// One period of the default format (48 kHz stereo 16-bit, 20 ms).
constexpr int periodBytes = 3840;

QByteArray devices(const QByteArray &extra)
{
    return '[' + rampDevice(QStringLiteral("ramp"), 0, extra) + ']';
}

// A finalised WAV file holding exactly `dataBytes` of the ramp from 0.
void verifyRampWav(const QString &path, qint64 dataBytes)
{
    const QByteArray file = readFile(path);
    QCOMPARE(file.size(), 44 + dataBytes);
    const WavSizes sizes = wavSizes(file);
    QCOMPARE(sizes.riff, 36 + dataBytes);
    QCOMPARE(sizes.data, dataBytes);
    QCOMPARE(rampOffset(file.mid(44), 0), qint64(0));
}

} // namespace

class tst_FaultsDevices : public QObject
{
    Q_OBJECT

private slots:
    void inputFails_data();
    void inputFails();
    void failureReportedWhateverTheClientDoes_data();
    void failureReportedWhateverTheClientDoes();
    void inputGoesIdle_data();
    void inputGoesIdle();
    void lateStateReports();
    void noDevice();
    void deviceDisappears();
};

void tst_FaultsDevices::inputFails_data()
{
    QTest::addColumn<QByteArray>("extra");
    QTest::addColumn<qint64>("delivered");

    QTest::newRow("refuses to start") << QByteArray("\"failStart\":true") << qint64(0);
    QTest::newRow("refuses to start, late state reports")
        << QByteArray("\"failStart\":true,\"lateStateReports\":true") << qint64(0);
    QTest::newRow("stops by itself")
        << "\"stopAfterBytes\":" + QByteArray::number(5 * periodBytes) << qint64(5 * periodBytes);
    QTest::newRow("stops by itself, part of a block")
        << QByteArray("\"stopAfterBytes\":10000") << qint64(10000);
    QTest::newRow("stops by itself, writer thread")
        << QByteArray("\"stopAfterBytes\":1000000,\"pacing\":\"fast\",\"thread\":\"worker\"")
        << qint64(1000000);
    QTest::newRow("stops by itself, late state reports") << "\"stopAfterBytes\":"
            + QByteArray::number(5 * periodBytes)
            + ",\"lateStateReports\":true" << qint64(5 * periodBytes);
}

void tst_FaultsDevices::inputFails()
{
    QFETCH(QByteArray, extra);
    QFETCH(qint64, delivered);

    setVirtualDevices(devices(extra));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("take.wav"));
    AudioCaptureSession session;
    SessionLog log(&session);
    QVERIFY(session.setOutputLocation(QUrl::fromLocalFile(path)));
    log.events.clear();

    session.setState(QMediaRecorder::RecordingState);
    QTRY_COMPARE(session.state(), QMediaRecorder::StoppedState);
    QCOMPARE(session.status(), QMediaRecorder::UnloadedStatus);
    QCOMPARE(session.position(), qint64(0));

    // Ended as a stop ends it, then reported, once.
    const QString failure = errorEvent(QMediaRecorder::ResourceError, deviceFailedText);
    QCOMPARE(log.errors(), QStringList { failure });
    QCOMPARE(log.events.last(), failure);
    const QStringList end = log.from(stateEvent(QMediaRecorder::StoppedState));
    QCOMPARE(end.size(), 3);
    QCOMPARE(end.at(1), statusEvent(QMediaRecorder::UnloadedStatus));
    QVERIFY2(log.events.indexOf(statusEvent(QMediaRecorder::FinalizingStatus))
                 < log.events.indexOf(stateEvent(QMediaRecorder::StoppedState)),
             qPrintable(log.events.join(QLatin1Char(','))));

    verifyRampWav(path, delivered);

    // The session is ready for the next recording, from a device that works.
    setVirtualDevices(devices(QByteArray()));
    session.setCaptureDevice(QStringLiteral("ramp"));
    session.setState(QMediaRecorder::RecordingState);
    QTRY_COMPARE(session.status(), QMediaRecorder::RecordingStatus);
    QTRY_VERIFY(session.position() >= 100);
    session.setState(QMediaRecorder::StoppedState);
    QCOMPARE(log.errors().size(), 1);
    const QByteArray second = readFile(path);
    QVERIFY(second.size() > 44);
    QCOMPARE(wavSizes(second).data, second.size() - 44);
}

void tst_FaultsDevices::failureReportedWhateverTheClientDoes_data()
{
    QTest::addColumn<QByteArray>("extra");
    QTest::addColumn<qint64>("delivered");
    QTest::addColumn<QString>("client"); // what the client does once the input has failed

    const QByteArray fails = "\"stopAfterBytes\":" + QByteArray::number(5 * periodBytes);
    const qint64 five = 5 * periodBytes;
    QTest::newRow("stops on Finalizing") << fails << five << QStringLiteral("stop on Finalizing");
    QTest::newRow("stops on Finalizing, refuses to start")
        << QByteArray("\"failStart\":true") << qint64(0) << QStringLiteral("stop on Finalizing");
    QTest::newRow("stops on Finalizing, writer thread")
        << QByteArray("\"stopAfterBytes\":1000000,\"pacing\":\"fast\",\"thread\":\"worker\"")
        << qint64(1000000) << QStringLiteral("stop on Finalizing");
    QTest::newRow("stops on Finalizing, late state reports")
        << fails + ",\"lateStateReports\":true" << five << QStringLiteral("stop on Finalizing");
    QTest::newRow("stops from the event loop after Finalizing")
        << fails << five << QStringLiteral("queued stop on Finalizing");
    // A client that counts its duration in probe buffers: the last one is queued before the
    // failure is handled, and the stop meets the failure still on its way. (From a writer
    // thread the stop can come before the device has failed at all.)
    QTest::newRow("stops when its probe has the duration")
        << fails << five << QStringLiteral("stop at probed duration");
    QTest::newRow("pauses on Finalizing") << fails << five << QStringLiteral("pause on Finalizing");
    QTest::newRow("stops and records again on Finalizing")
        << fails << five << QStringLiteral("stop and record on Finalizing");
}

void tst_FaultsDevices::failureReportedWhateverTheClientDoes()
{
    QFETCH(QByteArray, extra);
    QFETCH(qint64, delivered);
    QFETCH(QString, client);

    // Finalizing comes at once when the input fails and the rest of the ending waits for the
    // event loop; whatever the client does in between, it hears of the failure exactly once.
    setVirtualDevices(devices(extra));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("clip_0001.wav"));
    AudioCaptureSession session;
    AudioCaptureProbeControl probe;
    session.addProbe(&probe);
    SessionLog log(&session);
    QVERIFY(session.setOutputLocation(QUrl::fromLocalFile(dir.path())));
    log.events.clear();

    bool acted = false;
    const auto act = [&] {
        if (acted)
            return;
        acted = true;
        if (client == QLatin1String("pause on Finalizing")) {
            session.setState(QMediaRecorder::PausedState);
            return;
        }
        session.setState(QMediaRecorder::StoppedState);
        if (client == QLatin1String("stop and record on Finalizing")) {
            setVirtualDevices(devices(QByteArray()));
            session.setState(QMediaRecorder::RecordingState);
        }
    };
    connect(&session, &AudioCaptureSession::statusChanged, this,
            [&](QMediaRecorder::Status status) {
                if (status != QMediaRecorder::FinalizingStatus
                    || client == QLatin1String("stop at probed duration"))
                    return;
                if (client == QLatin1String("queued stop on Finalizing"))
                    QMetaObject::invokeMethod(this, act, Qt::QueuedConnection);
                else
                    act();
            });
    qint64 probed = 0;
    connect(&probe, &QMediaAudioProbeControl::audioBufferProbed, this,
            [&](const QAudioBuffer &buffer) {
                probed += buffer.byteCount();
                if (probed >= delivered && client == QLatin1String("stop at probed duration"))
                    act();
            });

    session.setState(QMediaRecorder::RecordingState);
    const QString failure = errorEvent(QMediaRecorder::ResourceError, deviceFailedText);
    QTRY_COMPARE(log.errors(), QStringList { failure });
    QTest::qWait(50);
    QCOMPARE(log.errors(), QStringList { failure });
    QVERIFY(acted);
    // Reported as the recording ends, after it has been finalised.
    const int stoppedAt = log.events.indexOf(stateEvent(QMediaRecorder::StoppedState));
    QVERIFY(stoppedAt >= 0);
    const int unloadedAt
        = log.events.indexOf(statusEvent(QMediaRecorder::UnloadedStatus), stoppedAt);
    QVERIFY(unloadedAt > stoppedAt);
    QCOMPARE(log.events.mid(unloadedAt, 2),
             QStringList({ statusEvent(QMediaRecorder::UnloadedStatus), failure }));
    verifyRampWav(path, delivered);

    if (client == QLatin1String("stop and record on Finalizing")) {
        QCOMPARE(session.state(), QMediaRecorder::RecordingState);
        QTRY_COMPARE(session.status(), QMediaRecorder::RecordingStatus);
        session.setState(QMediaRecorder::StoppedState);
        QCOMPARE(log.errors(), QStringList { failure });
        const QByteArray second = readFile(dir.filePath(QStringLiteral("clip_0002.wav")));
        QVERIFY(second.size() >= 44);
        QCOMPARE(wavSizes(second).data, second.size() - 44);
    } else {
        QCOMPARE(session.state(), QMediaRecorder::StoppedState);
        QCOMPARE(session.status(), QMediaRecorder::UnloadedStatus);
    }
}

void tst_FaultsDevices::inputGoesIdle_data()
{
    QTest::addColumn<QByteArray>("extra");
    QTest::addColumn<qint64>("delivered");

    QTest::newRow("input thread") << "\"idleAfterBytes\":" + QByteArray::number(2 * periodBytes)
                                  << qint64(2 * periodBytes);
    QTest::newRow("writer thread")
        << QByteArray("\"idleAfterBytes\":500000,\"pacing\":\"fast\",\"thread\":\"worker\"")
        << qint64(500000);
}

void tst_FaultsDevices::inputGoesIdle()
{
    QFETCH(QByteArray, extra);
    QFETCH(qint64, delivered);

    // No data for a while is no fault (a muted line, a stalled source): the recording waits.
    setVirtualDevices(devices(extra));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("take.wav"));
    AudioCaptureSession session;
    SessionLog log(&session);
    QVERIFY(session.setOutputLocation(QUrl::fromLocalFile(path)));
    session.setState(QMediaRecorder::RecordingState);
    QTRY_COMPARE(session.status(), QMediaRecorder::RecordingStatus);
    QTest::qWait(300);
    QCOMPARE(session.state(), QMediaRecorder::RecordingState);
    QCOMPARE(session.status(), QMediaRecorder::RecordingStatus);
    QCOMPARE(log.errors(), QStringList());

    session.setState(QMediaRecorder::StoppedState);
    QCOMPARE(session.status(), QMediaRecorder::UnloadedStatus);
    QCOMPARE(log.errors(), QStringList());
    verifyRampWav(path, delivered);
}

void tst_FaultsDevices::lateStateReports()
{
    // The input's state changes arrive through the event loop, after the calls that caused
    // them; the status follows them, and a report still on its way when the input is deleted
    // is dropped with it.
    setVirtualDevices(devices("\"lateStateReports\":true"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("take.wav"));
    AudioCaptureSession session;
    SessionLog log(&session);
    QVERIFY(session.setOutputLocation(QUrl::fromLocalFile(path)));
    log.events.clear();

    session.setState(QMediaRecorder::RecordingState);
    QCOMPARE(session.status(), QMediaRecorder::StartingStatus);
    QTRY_COMPARE(session.status(), QMediaRecorder::RecordingStatus);
    QTRY_VERIFY(session.position() >= 100);

    // Pause and resume before the input has said it paused: the recording goes on in the same
    // file, without a gap in what it captured.
    session.setState(QMediaRecorder::PausedState);
    QCOMPARE(session.status(), QMediaRecorder::RecordingStatus);
    session.setState(QMediaRecorder::RecordingState);
    QTRY_COMPARE(log.count(statusEvent(QMediaRecorder::PausedStatus)), 1);
    QTRY_COMPARE(session.status(), QMediaRecorder::RecordingStatus);
    QTest::qWait(100);

    session.setState(QMediaRecorder::StoppedState);
    QCOMPARE(session.status(), QMediaRecorder::UnloadedStatus);
    QTest::qWait(50);
    QCOMPARE(log.from(stateEvent(QMediaRecorder::StoppedState)),
             QStringList({ stateEvent(QMediaRecorder::StoppedState),
                           statusEvent(QMediaRecorder::UnloadedStatus) }));
    QCOMPARE(log.errors(), QStringList());
    // One file: announced when the recording began, and again at the resume.
    const QString location = QStringLiteral("location ") + QUrl::fromLocalFile(path).toString();
    QCOMPARE(log.events.filter(QStringLiteral("location ")), QStringList({ location, location }));

    const QByteArray file = readFile(path);
    QVERIFY(file.size() > 44 + 2 * periodBytes);
    QCOMPARE(wavSizes(file).data, file.size() - 44);
    QCOMPARE(rampOffset(file.mid(44), 0), qint64(0));
}

void tst_FaultsDevices::noDevice()
{
    setVirtualDevices("[]");
    ScopedHome home;
    QVERIFY(QDir(home.path()).mkdir(QStringLiteral("Documents")));
    AudioCaptureSession session;
    SessionLog log(&session);

    session.setState(QMediaRecorder::RecordingState);
    QCOMPARE(log.events,
             QStringList({ stateEvent(QMediaRecorder::RecordingState),
                           errorEvent(QMediaRecorder::ResourceError, noDeviceText),
                           stateEvent(QMediaRecorder::StoppedState),
                           statusEvent(QMediaRecorder::UnavailableStatus) }));
    QCOMPARE(session.actualLocation(), QUrl());
    const QDir::Filters all = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    QCOMPARE(QDir(home.filePath(QStringLiteral("Documents"))).entryList(all), QStringList());

    // A device plugged in later is found by the next recording once it is chosen.
    setVirtualDevices(devices(QByteArray()));
    session.setCaptureDevice(QStringLiteral("ramp"));
    session.setState(QMediaRecorder::RecordingState);
    QTRY_COMPARE(session.status(), QMediaRecorder::RecordingStatus);
    session.setState(QMediaRecorder::StoppedState);
    QCOMPARE(log.errors().size(), 1);
    QCOMPARE(session.actualLocation(),
             QUrl::fromLocalFile(home.filePath(QStringLiteral("Documents/clip_0001.wav"))));
}

void tst_FaultsDevices::deviceDisappears()
{
    // "usb" plays a capture file; between two recordings it leaves the device list and its
    // file goes, so opening it fails as opening an unplugged device does.
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("usb.pcm"));
    {
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(rampBytes(100, 0, 1 << 20)) == 1 << 20);
    }
    const QByteArray builtin = rampDevice(QStringLiteral("builtin"), 0, "\"default\":true");
    const QByteArray usb
        = "{\"name\":\"usb\",\"source\":\"file\",\"file\":\"" + QFile::encodeName(source) + "\"}";
    setVirtualDevices('[' + builtin + ',' + usb + ']');

    AudioCaptureSession session;
    SessionLog log(&session);
    session.setCaptureDevice(QStringLiteral("usb"));
    const QString take = dir.filePath(QStringLiteral("take.wav"));
    QVERIFY(session.setOutputLocation(QUrl::fromLocalFile(take)));
    session.setState(QMediaRecorder::RecordingState);
    QTRY_COMPARE(session.status(), QMediaRecorder::RecordingStatus);
    QTRY_VERIFY(session.position() >= 100);
    session.setState(QMediaRecorder::StoppedState);
    QCOMPARE(log.errors(), QStringList());
    QCOMPARE(rampOffset(readFile(take).mid(44), 100), qint64(0));

    setVirtualDevices('[' + builtin + ']');
    QVERIFY(QFile::remove(source));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^usb: cannot open ")));
    session.setState(QMediaRecorder::RecordingState);
    QTRY_COMPARE(session.state(), QMediaRecorder::StoppedState);
    QCOMPARE(session.status(), QMediaRecorder::UnloadedStatus);
    QCOMPARE(log.errors(),
             QStringList { errorEvent(QMediaRecorder::ResourceError, deviceFailedText) });
    verifyRampWav(take, 0);

    // Choosing the vanished name again falls back to the default device, which records.
    session.setCaptureDevice(QStringLiteral("usb"));
    session.setState(QMediaRecorder::RecordingState);
    QTRY_COMPARE(session.status(), QMediaRecorder::RecordingStatus);
    QTRY_VERIFY(session.position() >= 100);
    session.setState(QMediaRecorder::StoppedState);
    QCOMPARE(log.errors().size(), 1);
    const QByteArray third = readFile(take);
    QVERIFY(third.size() > 44);
    QCOMPARE(rampOffset(third.mid(44), 0), qint64(0));
}

QTEST_GUILESS_MAIN(tst_FaultsDevices)
#include "tst_faultsdevices.moc"
