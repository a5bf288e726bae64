// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "audiocapturesession.h"
#include "testsupport.h"
#include "wavheader.h"

#include <QAudioDeviceInfo>
#include <QDir>
#include <QFileInfo>
#include <QMetaMethod>
#include <QPointer>
#include <QSignalSpy>
#include <QtEndian>
#include <QtTest>

#include <limits>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using TestSupport::pcmFormat;

namespace {

using TestSupport::rampBytes;
using TestSupport::rampDevice;
using TestSupport::rampOffset;
using TestSupport::readFile;

// Every signal of a session in the order it came, as "state 1", "status 5", "location <url>",
// "position", "error 1 <text>"; positions are kept apart with their values.
class SessionLog : public QObject
{
public:
    // The log only listens, so a test may attach it midway to record from that point on. Direct
    // connections run in the order they were made: handlers a test connects after this constructor
    // see their event already at the end of `events`, which handlerCallsBack() and
    // deletedFromEverySignal() depend on.
    explicit SessionLog(AudioCaptureSession *session)
    {
        // Enums are logged as their numbers. States: 0 stopped, 1 recording, 2 paused.
        connect(session, &AudioCaptureSession::stateChanged, this,
                [this](QMediaRecorder::State s) { events << QStringLiteral("state %1").arg(s); });
        // Statuses: 0 unavailable, 1 unloaded, 2 loading, 3 loaded, 4 starting, 5 recording, 6
        // paused, 7 finalizing. The expected lists in the tests below are written in these
        // numbers.
        connect(session, &AudioCaptureSession::statusChanged, this,
                [this](QMediaRecorder::Status s) { events << QStringLiteral("status %1").arg(s); });
        // The value depends on timing, so the event is the bare word and the number goes to
        // `positions`. Lists of events can then be compared exactly from run to run.
        connect(session, &AudioCaptureSession::positionChanged, this, [this](qint64 p) {
            events << QStringLiteral("position");
            positions << p;
        });
        connect(session, &AudioCaptureSession::actualLocationChanged, this,
                [this](const QUrl &u) { events << QStringLiteral("location ") + u.toString(); });
        connect(session, &AudioCaptureSession::volumeChanged, this,
                [this](qreal v) { events << QStringLiteral("volume %1").arg(v); });
        connect(session, &AudioCaptureSession::mutedChanged, this,
                [this](bool m) { events << QStringLiteral("muted %1").arg(m); });
        connect(session, &AudioCaptureSession::error, this, [this](int e, const QString &text) {
            events << QStringLiteral("error %1 ").arg(e) + text;
        });
    }

    // The events without the positions between them.
    QStringList withoutPositions() const
    {
        // Works on a copy, so `events` keeps the positions in place and a test can still check
        // where they fell between the other events.
        QStringList list = events;
        list.removeAll(QStringLiteral("position"));
        return list;
    }

    // Public because tests clear it between phases and search it by index. Clearing it leaves
    // `positions` as it is.
    QStringList events;
    QList<qint64> positions;
};

// Builds the same text the log writes for actualLocationChanged, from a plain file path.
QString location(const QString &path)
{
    return QStringLiteral("location ") + QUrl::fromLocalFile(path).toString();
}

// Reads at any alignment but checks no bounds: the caller makes sure that offset + 4 bytes exist,
// as wavData() does with its size check.
quint32 le32(const QByteArray &bytes, int offset)
{
    return qFromLittleEndian<quint32>(bytes.constData() + offset);
}

// Needs offset + 2 bytes to exist, on the same terms as le32().
quint16 le16(const QByteArray &bytes, int offset)
{
    return qFromLittleEndian<quint16>(bytes.constData() + offset);
}

// The data section of a finalised WAV file, after checking that its header is complete and
// describes `format` and the file's true size.
QByteArray wavData(const QString &path, const QAudioFormat &format, quint16 formatTag = 1)
{
    // Read from disk after the recording has ended. The header's sizes are compared with the
    // length found here, so a header that was not completed at the stop fails the check.
    const QByteArray file = readFile(path);
    // Must come before the field checks, which read at fixed offsets up to byte 43.
    if (file.size() < WavHeader::Size) {
        // QVERIFY returns without a value and so cannot be used in a function that returns one.
        // qFail() marks the test as failed but does not leave it; the caller goes on with an empty
        // array.
        QTest::qFail("file shorter than a WAV header", __FILE__, __LINE__);
        return QByteArray();
    }
    // For 9600 bytes of 48 kHz stereo 16-bit audio the file has 9644 bytes: the RIFF size at 4 is
    // 9636, the data size at 40 is 9600, the byte rate at 28 is 192000 and the frame size at 32 is
    // 4. The tag at 20 is 1 for integer PCM and 3 for float.
    const bool ok = file.startsWith("RIFF") && file.mid(8, 8) == "WAVEfmt "
        && le32(file, 4) == quint32(file.size() - 8) && le32(file, 16) == 16
        && le16(file, 20) == formatTag && le16(file, 22) == format.channelCount()
        && le32(file, 24) == quint32(format.sampleRate())
        && le32(file, 28) == quint32(format.bytesForDuration(1000000))
        && le16(file, 32) == format.bytesPerFrame() && le16(file, 34) == format.sampleSize()
        && file.mid(36, 4) == "data" && le32(file, 40) == quint32(file.size() - 44);
    if (!ok) {
        // Prints the 44 header bytes in hex, since the combined condition does not tell which
        // field was wrong.
        QTest::qFail(qPrintable(QStringLiteral("wrong header: ")
                                + QString::fromLatin1(file.left(44).toHex(' '))),
                     __FILE__, __LINE__);
        return QByteArray();
    }
    return file.mid(WavHeader::Size);
}

// Waits until the input has delivered `bytes` of audio in the session's negotiated format.
bool waitForBytes(const AudioCaptureSession &session, qint64 bytes)
{
    // Whole milliseconds, rounded down, because position() counts in them: 19200 bytes of 48 kHz
    // stereo 16-bit audio are 4800 frames, so 100 ms. Call it after the start, when format() is
    // the one the device really delivers.
    const qint64 ms = session.format().durationForBytes(int(bytes)) / 1000;
    QElapsedTimer timer;
    timer.start();
    // qWait() runs the event loop, through which the input can go on delivering; a plain sleep
    // would hold it up. The 5 s limit turns a stalled input into a failed check instead of a hang.
    while (session.position() < ms && timer.elapsed() < 5000)
        QTest::qWait(5);
    // Compared afresh, so the result tells whether the audio came, not whether the loop ended by
    // its timeout.
    return session.position() >= ms;
}

// A device list with one ramp device that delivers `idleAfterBytes` bytes without pacing and then
// no more, so a test can compare the whole file byte for byte. `extra` holds further JSON members,
// without a leading comma.
QByteArray fastRamp(int rampStart, qint64 idleAfterBytes, const QByteArray &extra = QByteArray())
{
    QByteArray members
        = "\"pacing\":\"fast\",\"idleAfterBytes\":" + QByteArray::number(idleAfterBytes);
    // The comma is added only with something to follow it: a trailing comma would make the list
    // invalid JSON.
    if (!extra.isEmpty())
        members += ',' + extra;
    return '[' + rampDevice(QStringLiteral("ramp"), rampStart, members) + ']';
}

} // namespace

// A receiver with a real slot for metaTypes(), where the connection is made by name with SLOT(). A
// lambda would bypass the lookup of the parameter type by its name, which is what that test is
// about.
class StateReceiver : public QObject
{
    Q_OBJECT
public slots:
    // Stored as an int, so the list can be compared with a plain QList<int>.
    void take(QMediaRecorder::State state) { states << state; }

public:
    QList<int> states;
};

// init() and cleanup() run around each test function and each of its data rows, so a row starts
// with an empty Documents directory and its first generated name is clip_0001.wav. Most tests set
// up a device list, drive a session through setState() and then compare the signals, the state and
// the bytes on disk.
class tst_AudioCaptureSession : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void signalOrder_data();
    void signalOrder();
    void pauseResume_data();
    void pauseResume();
    void failures_data();
    void failures();
    void requestsWithoutRecording();
    void volume_data();
    void volume();
    void muted();
    void gainInFile_data();
    void gainInFile();
    void muteDuringRecording();
    void position();
    void setOutputLocation_data();
    void setOutputLocation();
    void recordingLocation_data();
    void recordingLocation();
    void containerChangedWhileRecording_data();
    void containerChangedWhileRecording();
    void destroyWhileRecording();
    void handlerCallsBack_data();
    void handlerCallsBack();
    void deletedFromEverySignal_data();
    void deletedFromEverySignal();
    void chosenDeviceDecidesFormat_data();
    void chosenDeviceDecidesFormat();
    void fifoWrittenAsNamed();
    void refusedStartTouchesNoFile_data();
    void refusedStartTouchesNoFile();
    void negotiatedFormat_data();
    void negotiatedFormat();
    void metaObjectIndexes_data();
    void metaObjectIndexes();
    void metaTypes();

private:
    // The directory that generated names and relative locations end up in. It depends on `home`,
    // so it may be called only between init() and cleanup().
    QString docs() const { return home->filePath(QStringLiteral("Documents")); }
    QString clip(int n) const
    {
        // Four digits padded with zeros, as the session names its own files: clip(1) is
        // Documents/clip_0001.wav.
        return docs() + QStringLiteral("/clip_%1.wav").arg(n, 4, 10, QLatin1Char('0'));
    }

    // Held by pointer so that its lifetime is one test row and not that of the test object.
    // Locations are resolved under it, so it must exist before a session starts recording.
    std::unique_ptr<TestSupport::ScopedHome> home;
};

void tst_AudioCaptureSession::init()
{
    // The home comes first: Documents is created inside it, and a session made by the test
    // resolves its file names there.
    home = std::make_unique<TestSupport::ScopedHome>();
    QVERIFY(QDir(home->path()).mkdir(QStringLiteral("Documents")));
    // The default for tests that do not care about the device. A test that needs other behaviour
    // replaces the list before it creates its session.
    TestSupport::setVirtualDevices('[' + rampDevice() + ']');
}

void tst_AudioCaptureSession::cleanup()
{
    // Runs after a failed test as well, so one row's files do not change the clip numbers of the
    // next.
    home.reset();
}

// A late input reports its state changes from the event loop, not within the call that caused
// them, so the two rows differ in when status 5 arrives and in whether status 7 is seen at all.
void tst_AudioCaptureSession::signalOrder_data()
{
    QTest::addColumn<bool>("late");
    QTest::newRow("reports at once") << false;
    QTest::newRow("lateStateReports") << true;
}

void tst_AudioCaptureSession::signalOrder()
{
    QFETCH(bool, late);
    TestSupport::setVirtualDevices(
        '[' + rampDevice(QStringLiteral("ramp"), 0, late ? "\"lateStateReports\":true" : "") + ']');

    AudioCaptureSession session;
    SessionLog log(&session);
    session.setState(QMediaRecorder::RecordingState);

    // The requested state is announced first, before any work is done for it; then Loading, the
    // file's location, Loaded and Starting.
    QStringList started { QStringLiteral("state 1"), QStringLiteral("status 2"), location(clip(1)),
                          QStringLiteral("status 3"), QStringLiteral("status 4") };
    // The status follows the input's own report, which a late input gives from the event loop.
    if (!late)
        started << QStringLiteral("status 5");
    // Compared before the event loop has run, so this also proves that these signals come from
    // within setState().
    QCOMPARE(log.events, started);
    if (late)
        QTRY_COMPARE(session.status(), QMediaRecorder::RecordingStatus);
    QCOMPARE(session.state(), QMediaRecorder::RecordingState);

    // The input notifies once per second of audio.
    QTRY_VERIFY_WITH_TIMEOUT(!log.positions.isEmpty(), 3000);
    // At least 1000 and not exactly 1000: the notification comes once a full second has been taken
    // in, and the position may by then stand a little past it.
    QVERIFY(log.positions.first() >= 1000);
    QVERIFY(log.positions.first() <= session.position());

    // Stopping is synchronous: by the time the call returns the file is finalised and the status
    // is Unloaded, which is why the whole list can be compared straight after it.
    session.setState(QMediaRecorder::StoppedState);
    QStringList expected = started;
    if (late)
        expected << QStringLiteral("status 5");
    expected << QStringLiteral("state 0");
    // A late input's Stopped report is dropped with the input, deleted within stop().
    if (!late)
        expected << QStringLiteral("status 7");
    expected << QStringLiteral("status 1");
    QCOMPARE(log.withoutPositions(), expected);
    // Together with the next check, this places the positions between status 5 and state 0: none
    // before the recording has begun, none once the stop is announced.
    QVERIFY(log.events.indexOf(QStringLiteral("position"))
            > log.events.indexOf(QStringLiteral("status 5")));
    QVERIFY(log.events.lastIndexOf(QStringLiteral("position"))
            < log.events.indexOf(QStringLiteral("state 0")));
    // Gives queued reports time to arrive. Anything that still came from the input that was let go
    // would appear in the second comparison.
    QTest::qWait(50);
    QCOMPARE(log.withoutPositions(), expected);
    QCOMPARE(session.status(), QMediaRecorder::UnloadedStatus);
    QCOMPARE(session.position(), qint64(0));

    const QByteArray data = wavData(clip(1), session.format());
    // The first position report was at 1000 ms or later, so at least one second of audio has to be
    // in the file.
    QVERIFY(data.size() >= session.format().bytesForDuration(1000000));
    QCOMPARE(rampOffset(data, 0), qint64(0));
}

void tst_AudioCaptureSession::pauseResume_data()
{
    QTest::addColumn<bool>("late");
    QTest::addColumn<bool>("awaitPause");
    QTest::newRow("reports at once") << false << true;
    QTest::newRow("lateStateReports") << true << true;
    // Only a late input makes this possible: the resume is requested while the input's report of
    // the suspension is still waiting in the event loop.
    QTest::newRow("resumed before the pause is reported") << true << false;
}

void tst_AudioCaptureSession::pauseResume()
{
    QFETCH(bool, late);
    QFETCH(bool, awaitPause);
    TestSupport::setVirtualDevices(
        '[' + rampDevice(QStringLiteral("ramp"), 33, late ? "\"lateStateReports\":true" : "")
        + ']');

    AudioCaptureSession session;
    session.setState(QMediaRecorder::RecordingState);
    QTRY_COMPARE(session.status(), QMediaRecorder::RecordingStatus);
    // Makes sure that there is audio in the file from before the pause, so that the data check at
    // the end spans the join.
    QTRY_VERIFY(session.position() >= 100);

    // Attached only now: the lists below start with the pause and leave out the signals of the
    // start.
    SessionLog log(&session);
    session.setState(QMediaRecorder::PausedState);
    if (awaitPause) {
        QTRY_COMPARE(session.status(), QMediaRecorder::PausedStatus);
        const qint64 pausedAt = session.position();
        // The event loop runs for 100 ms, in which an input that was not suspended would have
        // moved the position on.
        QTest::qWait(100);
        QCOMPARE(session.position(), pausedAt);
        QCOMPARE(log.events,
                 QStringList({ QStringLiteral("state 2"), QStringLiteral("status 6") }));
    } else {
        // The state follows the request at once, while the status waits for the input. No event
        // loop runs before the resume below, so the Paused report is still outstanding there.
        QCOMPARE(log.events, QStringList { QStringLiteral("state 2") });
    }
    log.events.clear();

    // Resumed, not restarted: no Loading and the same file, announced again because the
    // framework's recorder forgets it at record(); Recording once the input says so.
    const QString location = QStringLiteral("location ") + QUrl::fromLocalFile(clip(1)).toString();
    // The comparison that follows runs before the event loop does. With a late input, status 5
    // must therefore be missing from it and turn up only in the QTRY_COMPARE further down.
    session.setState(QMediaRecorder::RecordingState);
    if (late)
        QCOMPARE(log.events, QStringList({ QStringLiteral("state 1"), location }));
    else
        QCOMPARE(log.events,
                 QStringList({ QStringLiteral("state 1"), location, QStringLiteral("status 5") }));
    // An input resumed before its suspension was reported still reports both, in order.
    QStringList reports { QStringLiteral("state 1"), location };
    if (!awaitPause)
        reports << QStringLiteral("status 6");
    reports << QStringLiteral("status 5");
    QTRY_COMPARE(log.events, reports);
    QCOMPARE(session.status(), QMediaRecorder::RecordingStatus);
    QTRY_VERIFY(session.position() >= 200); // paused time not counted
    session.setState(QMediaRecorder::StoppedState);

    // One file only: the resume went on with clip 1 and did not generate clip_0002.wav.
    QCOMPARE(QDir(docs()).entryList(QDir::Files), QStringList { QStringLiteral("clip_0001.wav") });
    const QByteArray data = wavData(clip(1), session.format());
    // More than the 100 ms asked for before the pause, so the file holds audio from both sides of
    // it. The limit stays below the 200 ms reached, which leaves some slack.
    QVERIFY(data.size() > session.format().bytesForDuration(150000));
    // The ramp starts at 33 for this device. The file must match it from its first byte, across
    // the pause, with nothing lost or repeated at the join.
    QCOMPARE(rampOffset(data, 33), qint64(0));
}

void tst_AudioCaptureSession::failures_data()
{
    QTest::addColumn<QByteArray>("devices");
    QTest::addColumn<QString>("requested"); // $HOME is replaced
    QTest::addColumn<QString>("tried"); // the kept location, empty if none
    QTest::addColumn<bool>("announcedAtStart");
    QTest::addColumn<QStringList>("events");

    // With no device the start ends before Loading: no location is announced, and the status goes
    // to Unavailable, not Unloaded.
    const QStringList noDevice { QStringLiteral("state 1"),
                                 QStringLiteral("error 1 No input device available."),
                                 QStringLiteral("state 0"), QStringLiteral("status 0") };
    // The file is opened only after Starting, so the statuses up to 4 are seen first. The error
    // comes before state 0, so its handler runs before the stop is announced. The location depends
    // on the row and is put in by failures().
    const QStringList cannotOpen { QStringLiteral("state 1"),
                                   QStringLiteral("status 2"),
                                   QStringLiteral("status 3"),
                                   QStringLiteral("status 4"),
                                   QStringLiteral("error 1 Can't open output location"),
                                   QStringLiteral("state 0"),
                                   QStringLiteral("status 1") };
    const QByteArray ramp = '[' + rampDevice() + ']';

    QTest::newRow("no input device")
        << QByteArray("[]") << QString() << QString() << false << noDevice;
    QTest::newRow("missing directory")
        << ramp << QStringLiteral("$HOME/missing/take.wav")
        << QStringLiteral("$HOME/missing/take.wav") << true << cannotOpen;
    // A relative name is taken from Documents and gets the container's extension: missing/take
    // becomes Documents/missing/take.wav. The missing directory is not created for it.
    QTest::newRow("missing relative directory")
        << ramp << QStringLiteral("missing/take")
        << QStringLiteral("$HOME/Documents/missing/take.wav") << true << cannotOpen;
    QTest::newRow("parent is a file")
        << ramp << QStringLiteral("$HOME/file/take.wav") << QStringLiteral("$HOME/file/take.wav")
        << true << cannotOpen;
}

void tst_AudioCaptureSession::failures()
{
    QFETCH(QByteArray, devices);
    QFETCH(QString, requested);
    QFETCH(QString, tried);
    QFETCH(bool, announcedAtStart);
    QFETCH(QStringList, events);

    TestSupport::setVirtualDevices(devices);
    // A plain file where the "parent is a file" row needs a directory. It lies in the home and not
    // in Documents, so the check for an empty Documents holds in each row.
    QFile file(home->filePath(QStringLiteral("file")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    requested.replace(QLatin1String("$HOME"), home->path());
    tried.replace(QLatin1String("$HOME"), home->path());

    AudioCaptureSession session;
    if (!requested.isEmpty()) {
        // A relative name has to reach the session as a relative URL for it to be resolved there,
        // so only absolute paths go through fromLocalFile().
        const QUrl url
            = QFileInfo(requested).isAbsolute() ? QUrl::fromLocalFile(requested) : QUrl(requested);
        QVERIFY(session.setOutputLocation(url));
    }
    SessionLog log(&session);
    QSignalSpy errors(&session, &AudioCaptureSession::error);
    QVERIFY(errors.isValid());
    session.setState(QMediaRecorder::RecordingState);

    // Index 2 is the place after "state 1" and "status 2", where a successful start announces its
    // location too.
    if (announcedAtStart)
        events.insert(2, location(tried));
    QCOMPARE(log.events, events);
    QCOMPARE(errors.size(), 1);
    // 1 is QMediaRecorder::ResourceError. The session's signal carries the code as a plain int.
    QCOMPARE(errors.first().at(0).toInt(), 1);
    QCOMPARE(session.state(), QMediaRecorder::StoppedState);
    QCOMPARE(session.status(),
             devices == "[]" ? QMediaRecorder::UnavailableStatus : QMediaRecorder::UnloadedStatus);
    // The location that was tried remains readable after the failure; with no device there was
    // none to try.
    QCOMPARE(session.actualLocation(), tried.isEmpty() ? QUrl() : QUrl::fromLocalFile(tried));
    QCOMPARE(session.position(), qint64(0));

    // Nothing was written anywhere, and a stop afterwards has nothing to do.
    QCOMPARE(QDir(docs()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    // The session is already stopped, yet a stop request still yields one more event. The count is
    // checked again after the event loop has run, to show that nothing else follows from it.
    session.setState(QMediaRecorder::StoppedState);
    QCOMPARE(log.events.size(), events.size() + 1);
    QTest::qWait(20);
    QCOMPARE(log.events.size(), events.size() + 1);
}

void tst_AudioCaptureSession::requestsWithoutRecording()
{
    AudioCaptureSession session;
    SessionLog log(&session);
    // Pausing without a recording changes the requested state alone: the status stays Unloaded and
    // no file is made. The stop then goes back to state 0 without Finalizing, as there is nothing
    // to finalise.
    session.setState(QMediaRecorder::PausedState);
    QCOMPARE(log.events, QStringList { QStringLiteral("state 2") });
    QCOMPARE(session.state(), QMediaRecorder::PausedState);
    QCOMPARE(session.status(), QMediaRecorder::UnloadedStatus);
    session.setState(QMediaRecorder::StoppedState);
    QCOMPARE(log.events, QStringList({ QStringLiteral("state 2"), QStringLiteral("state 0") }));
    QCOMPARE(session.position(), qint64(0));
    QCOMPARE(QDir(docs()).entryList(QDir::Files), QStringList());
}

void tst_AudioCaptureSession::volume_data()
{
    QTest::addColumn<qreal>("requested");
    QTest::addColumn<qreal>("stored");

    QTest::newRow("inside") << 0.3 << 0.3;
    QTest::newRow("one") << 1.0 << 1.0;
    QTest::newRow("above one") << 1.5 << 1.0;
    QTest::newRow("infinity") << std::numeric_limits<qreal>::infinity() << 1.0;
    // Very small but not zero: it must be kept as given and not rounded to silence. QCOMPARE
    // compares floating-point values relative to their size, so 1e-9 does not pass for 0.
    QTest::newRow("tiny") << 1e-9 << 1e-9;
    QTest::newRow("zero") << 0.0 << 0.0;
    QTest::newRow("negative") << -2.0 << 0.0;
    QTest::newRow("minus infinity") << -std::numeric_limits<qreal>::infinity() << 0.0;
    // Comparisons with NaN are false, so a limit made of less-than and greater-than tests alone
    // would let it through. It has to end as 0.
    QTest::newRow("NaN") << std::numeric_limits<qreal>::quiet_NaN() << 0.0;
}

void tst_AudioCaptureSession::volume()
{
    QFETCH(qreal, requested);
    QFETCH(qreal, stored);

    AudioCaptureSession session;
    QCOMPARE(session.volume(), 1.0);
    // Set before the spy and different from each row's stored value, so one signal is due in each
    // row, including "one", which equals the default volume.
    session.setVolume(0.5);
    QSignalSpy spy(&session, &AudioCaptureSession::volumeChanged);
    QVERIFY(spy.isValid());

    session.setVolume(requested);
    QCOMPARE(session.volume(), stored);
    QCOMPARE(spy.size(), 1);
    // The signal carries the stored value and not the request: 1.5 is announced as 1.
    QCOMPARE(spy.first().at(0).toReal(), stored);

    // The same request again changes nothing, so no signal comes. This holds for values out of
    // range as well: infinity was stored as 1 and is 1 again. NaN, which does not equal itself,
    // must not count as a change either.
    session.setVolume(requested);
    QCOMPARE(spy.size(), 1);
    QCOMPARE(session.volume(), stored);
    // Volume and mute are separate: a volume of 0 does not set the mute.
    QVERIFY(!session.isMuted());
}

void tst_AudioCaptureSession::muted()
{
    AudioCaptureSession session;
    session.setVolume(0.7);
    QSignalSpy spy(&session, &AudioCaptureSession::mutedChanged);
    QSignalSpy volumeSpy(&session, &AudioCaptureSession::volumeChanged);
    QVERIFY(spy.isValid());
    QVERIFY(volumeSpy.isValid());

    // A new session is not muted, so this is no change and no signal is due.
    session.setMuted(false);
    QCOMPARE(spy.size(), 0);
    session.setMuted(true);
    session.setMuted(true);
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).toBool(), true);
    QVERIFY(session.isMuted());
    // The volume is not zeroed by the mute, so it can be shown and restored.
    QCOMPARE(session.volume(), 0.7);

    session.setVolume(0.2); // stored while muted
    QCOMPARE(session.volume(), 0.2);
    session.setMuted(false);
    QCOMPARE(spy.size(), 2);
    QCOMPARE(spy.at(1).at(0).toBool(), false);
    // The one signal is for the 0.2 set while muted. The 0.7 was set before the spy, and neither
    // muting nor unmuting reports a volume change.
    QCOMPARE(volumeSpy.size(), 1);
}

void tst_AudioCaptureSession::gainInFile_data()
{
    QTest::addColumn<bool>("mute");
    QTest::addColumn<qreal>("volume");
    QTest::addColumn<bool>("silent");

    QTest::newRow("full volume") << false << 1.0 << false;
    QTest::newRow("muted") << true << 1.0 << true;
    QTest::newRow("volume zero") << false << 0.0 << true;
    // gainInFile() sets the mute first and the volume after it, so this row shows that setting a
    // volume does not lift the mute.
    QTest::newRow("muted, then volume set") << true << 0.8 << true;
}

void tst_AudioCaptureSession::gainInFile()
{
    QFETCH(bool, mute);
    QFETCH(qreal, volume);
    QFETCH(bool, silent);

    // 100 ms at 48 kHz, stereo, 16 bit (192000 bytes a second). The device goes idle after that,
    // so the file's length is known exactly.
    const qint64 bytes = 19200;
    TestSupport::setVirtualDevices(fastRamp(5, bytes));
    AudioCaptureSession session;
    session.setMuted(mute);
    session.setVolume(volume);
    session.setState(QMediaRecorder::RecordingState);
    QVERIFY(waitForBytes(session, bytes));
    session.setState(QMediaRecorder::StoppedState);

    const QByteArray data = wavData(clip(1), session.format());
    // A muted recording has the same length: silence is written in place of the samples, they are
    // not left out.
    QCOMPARE(data.size(), int(bytes));
    // For signed samples silence is zero bytes. At full volume the samples must pass through
    // without any change, not even by rounding.
    if (silent)
        QVERIFY(data == QByteArray(int(bytes), '\0'));
    else
        QVERIFY(data == rampBytes(5, 0, bytes));
    // Neither the mute nor the recording alters the volume the client set.
    QCOMPARE(session.volume(), volume);
}

void tst_AudioCaptureSession::muteDuringRecording()
{
    AudioCaptureSession session;
    session.setState(QMediaRecorder::RecordingState);
    QTRY_COMPARE(session.status(), QMediaRecorder::RecordingStatus);
    // Each stretch is 120 ms of audio recorded, whatever the wall clock did meanwhile.
    QTRY_VERIFY(session.position() >= 120);
    // Muted in mid-recording with no pause or restart; the mute takes effect on the audio that
    // follows.
    session.setMuted(true);
    QCOMPARE(session.volume(), 1.0);
    const qint64 mutedAt = session.position();
    QTRY_VERIFY(session.position() >= mutedAt + 120);
    session.setMuted(false);
    const qint64 unmutedAt = session.position();
    QTRY_VERIFY(session.position() >= unmutedAt + 120);
    session.setState(QMediaRecorder::StoppedState);

    // The ramp up to the mute, a silent stretch, then the ramp again where the stream stands:
    // muting changes the gain, it drops or delays nothing.
    const QByteArray data = wavData(clip(1), session.format());
    // What the file would hold without the mute, as long as the file itself, so the loops below
    // can compare at equal offsets.
    const QByteArray ramp = rampBytes(0, 0, data.size());
    int silenceStart = 0;
    // Ends at the first byte that differs from the ramp. Where the ramp itself has zero bytes at
    // the mute, they count as ramp, which moves the border by no more than those few bytes.
    while (silenceStart < data.size() && data.at(silenceStart) == ramp.at(silenceStart))
        ++silenceStart;
    // A ramp byte that happens to be zero just after the unmute is counted as silence. That does
    // no harm: the rest is compared at the same offset in both arrays.
    int silenceEnd = silenceStart;
    while (silenceEnd < data.size() && data.at(silenceEnd) == '\0')
        ++silenceEnd;
    // 19200 bytes at 48 kHz stereo 16-bit. Each stretch has to exceed half of that, 50 ms,
    // although 120 ms were waited for: the remainder is slack for audio in transit when the mute
    // was switched.
    const int tenthOfASecond = session.format().bytesForDuration(100000);
    QVERIFY2(silenceStart > tenthOfASecond / 2, qPrintable(QString::number(silenceStart)));
    QVERIFY2(silenceEnd - silenceStart > tenthOfASecond / 2,
             qPrintable(QString::number(silenceEnd - silenceStart)));
    QVERIFY2(data.size() - silenceEnd > tenthOfASecond / 2,
             qPrintable(QString::number(data.size() - silenceEnd)));
    // The tail is compared with the ramp at the same offset and not searched for in it. Audio
    // dropped or held back during the mute would shift it and fail here.
    QVERIFY(data.mid(silenceEnd) == ramp.mid(silenceEnd));
}

void tst_AudioCaptureSession::position()
{
    // 2.5 s of audio as fast as the input can deliver it: one notification per second of audio.
    const QAudioFormat format = pcmFormat(48000, 2, 16);
    // 2.5 s at 192000 bytes a second are 480000 bytes. The device then goes idle, so the position
    // settles at exactly 2500 ms.
    const qint64 bytes = format.bytesForDuration(2500000);
    TestSupport::setVirtualDevices(fastRamp(0, bytes));

    AudioCaptureSession session;
    QCOMPARE(session.position(), qint64(0));
    QSignalSpy spy(&session, &AudioCaptureSession::positionChanged);
    QVERIFY(spy.isValid());
    session.setState(QMediaRecorder::RecordingState);
    QCOMPARE(session.format(), format);
    QTRY_COMPARE(session.position(), qint64(2500));
    // Two full seconds fit into 2.5 s; the remaining half second earns no notification of its own.
    QCOMPARE(spy.size(), 2);
    QVERIFY(spy.at(0).at(0).toLongLong() >= 1000);
    QVERIFY(spy.at(1).at(0).toLongLong() >= 2000);
    QVERIFY(spy.at(1).at(0).toLongLong() <= 2500);

    // The stop sets the position back to 0 without a positionChanged, so the spy's count stays at
    // 2.
    session.setState(QMediaRecorder::StoppedState);
    QCOMPARE(session.position(), qint64(0));
    QCOMPARE(spy.size(), 2);
    QCOMPARE(wavData(clip(1), format).size(), int(bytes));
}

void tst_AudioCaptureSession::setOutputLocation_data()
{
    QTest::addColumn<QUrl>("before"); // set first, its result not checked
    QTest::addColumn<QUrl>("location");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("announced");

    const QUrl file = QUrl::fromLocalFile(QStringLiteral("/tmp/take.wav"));
    const QUrl web(QStringLiteral("http://example.com/take.wav"));
    // The result tells whether the stored location changed in an acceptable way, so an empty
    // location on a session that has none gives false, as does setting the same file twice.
    QTest::newRow("empty on a new session") << QUrl() << QUrl() << false << false;
    QTest::newRow("local file") << QUrl() << file << true << true;
    QTest::newRow("same twice") << file << file << false << false;
    // Going back to a generated name is accepted but not announced: there is no file name to tell
    // until a recording picks one.
    QTest::newRow("empty after a file") << file << QUrl() << true << false;
    QTest::newRow("another file") << file << QUrl::fromLocalFile(QStringLiteral("/tmp/b.wav"))
                                  << true << true;
    QTest::newRow("relative bare name") << QUrl() << QUrl(QStringLiteral("take")) << true << true;
    QTest::newRow("relative nested name")
        << QUrl() << QUrl(QStringLiteral("notes/take")) << true << true;
    QTest::newRow("network URL") << QUrl() << web << false << false;
    // The bracket of the IPv6 address is not closed, so QUrl finds the URL invalid.
    QTest::newRow("invalid URL") << QUrl() << QUrl(QStringLiteral("http://[::1")) << false << false;
    // A refused URL is not stored. If it were, the empty location after it would count as a change
    // and be accepted.
    QTest::newRow("empty after a refused URL") << web << QUrl() << false << false;
    QTest::newRow("refused after a file") << file << web << false << false;
}

void tst_AudioCaptureSession::setOutputLocation()
{
    QFETCH(QUrl, before);
    QFETCH(QUrl, location);
    QFETCH(bool, accepted);
    QFETCH(bool, announced);

    AudioCaptureSession session;
    session.setOutputLocation(before);
    // Created after the first location is set, so only the second call is counted.
    QSignalSpy spy(&session, &AudioCaptureSession::actualLocationChanged);
    QVERIFY(spy.isValid());

    QCOMPARE(session.setOutputLocation(location), accepted);
    QCOMPARE(spy.size(), announced ? 1 : 0);
    if (announced)
        QCOMPARE(spy.first().at(0).toUrl(), location);
    // The actual location is only known once a recording starts.
    QCOMPARE(session.actualLocation(), QUrl());
}

void tst_AudioCaptureSession::recordingLocation_data()
{
    // $HOME and $DOCS are replaced; Documents holds clip_0001.wav in the rows that say so.
    QTest::addColumn<QString>("requested");
    QTest::addColumn<QString>("container");
    QTest::addColumn<bool>("clipPresent");
    QTest::addColumn<QString>("expected");

    const QString wav = QStringLiteral("audio/x-wav");
    QTest::newRow("none") << QString() << wav << false << QStringLiteral("$DOCS/clip_0001.wav");
    // The next free number is taken: with clip_0001.wav present the recording goes to
    // clip_0002.wav.
    QTest::newRow("none, a clip present")
        << QString() << wav << true << QStringLiteral("$DOCS/clip_0002.wav");
    // Numbers are counted for each extension apart: clip_0001.wav does not stand in the way of
    // clip_0001.raw.
    QTest::newRow("none, raw") << QString() << QStringLiteral("audio/x-raw") << true
                               << QStringLiteral("$DOCS/clip_0001.raw");
    QTest::newRow("bare name") << QStringLiteral("take") << wav << false
                               << QStringLiteral("$DOCS/take.wav");
    QTest::newRow("file with extension")
        << QStringLiteral("$HOME/take.wav") << wav << false << QStringLiteral("$HOME/take.wav");
    QTest::newRow("file without extension")
        << QStringLiteral("$HOME/take") << wav << false << QStringLiteral("$HOME/take.wav");
    // A location that is an existing directory gets a generated name inside it, by the same
    // numbering as with no location at all.
    QTest::newRow("directory") << QStringLiteral("$DOCS") << wav << true
                               << QStringLiteral("$DOCS/clip_0002.wav");
}

void tst_AudioCaptureSession::recordingLocation()
{
    QFETCH(QString, requested);
    QFETCH(QString, container);
    QFETCH(bool, clipPresent);
    QFETCH(QString, expected);

    // Takes its argument by value, so replace() edits a copy and the fetched data stays as it is.
    const auto expand = [this](QString text) {
        return text.replace(QLatin1String("$DOCS"), docs())
            .replace(QLatin1String("$HOME"), home->path());
    };
    // The content lets the end of the test prove that the existing clip was not written to. The
    // QFile closes at the end of the block, so the bytes are on disk before the recording starts.
    if (clipPresent) {
        QFile present(clip(1));
        QVERIFY(present.open(QIODevice::WriteOnly));
        present.write("keep");
    }
    const qint64 bytes = 4800;
    TestSupport::setVirtualDevices(fastRamp(9, bytes));

    AudioCaptureSession session;
    session.setContainerFormat(container);
    if (!requested.isEmpty()) {
        // Names starting with a placeholder are absolute paths. The bare name is passed as a
        // relative URL, so that the session has to place it in Documents by itself.
        const QUrl url = requested.startsWith(QLatin1Char('$'))
            ? QUrl::fromLocalFile(expand(requested))
            : QUrl(requested);
        QVERIFY(session.setOutputLocation(url));
    }
    QSignalSpy spy(&session, &AudioCaptureSession::actualLocationChanged);
    QVERIFY(spy.isValid());
    session.setState(QMediaRecorder::RecordingState);

    const QUrl actual = QUrl::fromLocalFile(expand(expected));
    QCOMPARE(session.actualLocation(), actual);
    // Announced even when it is exactly the requested file: the framework's recorder clears
    // its location at record() and learns the file only from this signal.
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.first().at(0).toUrl(), actual);

    QVERIFY(waitForBytes(session, bytes));
    session.setState(QMediaRecorder::StoppedState);
    QCOMPARE(session.actualLocation(), actual);
    // A raw file has no header, so all of it has to be the ramp; for WAV, wavData() checks the
    // header and takes it off.
    const QByteArray data = container == QLatin1String("audio/x-raw")
        ? readFile(actual.toLocalFile())
        : wavData(actual.toLocalFile(), session.format());
    QVERIFY(data == rampBytes(9, 0, bytes));
    if (clipPresent)
        QCOMPARE(readFile(clip(1)), QByteArray("keep"));
}

void tst_AudioCaptureSession::containerChangedWhileRecording_data()
{
    QTest::addColumn<QString>("atStart");
    QTest::addColumn<QString>("atStop");

    QTest::newRow("raw, then WAV")
        << QStringLiteral("audio/x-raw") << QStringLiteral("audio/x-wav");
    QTest::newRow("WAV, then raw")
        << QStringLiteral("audio/x-wav") << QStringLiteral("audio/x-raw");
}

void tst_AudioCaptureSession::containerChangedWhileRecording()
{
    QFETCH(QString, atStart);
    QFETCH(QString, atStop);

    // The file keeps the form it was begun in; only a WAV file that is still to be one when
    // the recording ends gets its sizes, and a raw file never gets a header written over it.
    const qint64 bytes = 4800;
    TestSupport::setVirtualDevices(fastRamp(1, bytes));
    AudioCaptureSession session;
    session.setContainerFormat(atStart);
    session.setState(QMediaRecorder::RecordingState);
    // Taken while the recording runs, since the name was generated at the start with the extension
    // of that container.
    const QString path = session.actualLocation().toLocalFile();
    QVERIFY(waitForBytes(session, bytes));
    // Changed after the audio is in but before the stop, which is when a WAV header would be
    // completed.
    session.setContainerFormat(atStop);
    session.setState(QMediaRecorder::StoppedState);

    const QByteArray file = readFile(path);
    if (atStart == QLatin1String("audio/x-raw")) {
        QVERIFY(path.endsWith(QLatin1String(".raw")));
        QVERIFY(file == rampBytes(1, 0, bytes));
    } else {
        // 4844 bytes: the 4800 of audio behind a header that was written at the start. Both size
        // fields still hold the placeholder for an unknown size, as the file was no longer to be
        // finished as WAV.
        QCOMPARE(file.size(), int(bytes) + WavHeader::Size);
        QCOMPARE(le32(file, 4), WavHeader::UnknownSize);
        QCOMPARE(le32(file, 40), WavHeader::UnknownSize);
        QVERIFY(file.mid(WavHeader::Size) == rampBytes(1, 0, bytes));
    }
}

void tst_AudioCaptureSession::destroyWhileRecording()
{
    auto session = std::make_unique<AudioCaptureSession>();
    session->setState(QMediaRecorder::RecordingState);
    QTRY_COMPARE(session->status(), QMediaRecorder::RecordingStatus);
    QTRY_VERIFY(session->position() >= 100);
    // Copied now, because the session is gone by the time the file is checked.
    const QAudioFormat format = session->format();

    SessionLog log(session.get());
    // The destructor stops the recording itself and still emits while it does so. The log's
    // connections are alive at that point, so it sees the same order as with a normal stop.
    session.reset();
    QCOMPARE(log.events,
             QStringList({ QStringLiteral("state 0"), QStringLiteral("status 7"),
                           QStringLiteral("status 1") }));

    // wavData() demands correct sizes, so this shows that the destructor finalised the file and
    // did not just close it.
    const QByteArray data = wavData(clip(1), format);
    QVERIFY(data.size() >= format.bytesForDuration(50000));
    QCOMPARE(rampOffset(data, 0), qint64(0));
}

void tst_AudioCaptureSession::handlerCallsBack_data()
{
    QTest::addColumn<QString>("on"); // the event whose handler calls back, as SessionLog writes it
    QTest::addColumn<bool>("whileStopping"); // on the way out of a recording, else into one
    QTest::addColumn<QString>("calls"); // "stop, record", "pause, record", "record", "delete"
    QTest::addColumn<int>("clips"); // finalised files at the end
    // The log from the handler's event on; "location N" stands for the location of clip N.
    QTest::addColumn<QStringList>("tail");

    // The handler stops and starts again while the first start is still at Loading. The inner
    // start runs to its end, and the outer one, on getting control back, adds nothing: one
    // location, one Loaded, one Starting.
    QTest::newRow("stop and record on Loading")
        << QStringLiteral("status 2") << false << QStringLiteral("stop, record") << 1
        << QStringList({ QStringLiteral("status 2"), QStringLiteral("state 0"),
                         QStringLiteral("state 1"), QStringLiteral("location 1"),
                         QStringLiteral("status 3"), QStringLiteral("status 4"),
                         QStringLiteral("status 5") });
    // The first start has already announced clip 1 when it is paused at Starting, before the input
    // runs. Recording again goes through Loading once more and takes the same clip, so one file is
    // left.
    QTest::newRow("pause and record on Starting")
        << QStringLiteral("status 4") << false << QStringLiteral("pause, record") << 1
        << QStringList({ QStringLiteral("status 4"), QStringLiteral("state 2"),
                         QStringLiteral("state 1"), QStringLiteral("status 2"),
                         QStringLiteral("location 1"), QStringLiteral("status 3"),
                         QStringLiteral("status 4"), QStringLiteral("status 5") });
    // The new recording is requested while the first file is being finalised. State 1 is announced
    // at once, but the first take is brought to Unloaded before Loading begins for clip 2, so both
    // files end up complete.
    QTest::newRow("record on Finalizing")
        << QStringLiteral("status 7") << true << QStringLiteral("record") << 2
        << QStringList({ QStringLiteral("status 7"), QStringLiteral("state 1"),
                         QStringLiteral("status 1"), QStringLiteral("status 2"),
                         QStringLiteral("location 2"), QStringLiteral("status 3"),
                         QStringLiteral("status 4"), QStringLiteral("status 5") });
    // Nothing may follow the event in whose handler the session was deleted, yet the file must be
    // complete: wavData() checks it below.
    QTest::newRow("delete on Finalizing")
        << QStringLiteral("status 7") << true << QStringLiteral("delete") << 1
        << QStringList { QStringLiteral("status 7") };
}

void tst_AudioCaptureSession::handlerCallsBack()
{
    QFETCH(QString, on);
    QFETCH(bool, whileStopping);
    QFETCH(QString, calls);
    QFETCH(int, clips);
    QFETCH(QStringList, tail);
    // By reference, to replace the short form in place: "location 1" has its number from character
    // 9 on and becomes the full location of clip_0001.wav.
    for (QString &event : tail) {
        if (event.startsWith(QLatin1String("location ")))
            event = location(clip(event.mid(9).toInt()));
    }

    // Requests made from a handler in the middle of another request's signals are carried out
    // as they come, and the request they interrupt goes no further with what they replaced.
    QPointer<AudioCaptureSession> session = new AudioCaptureSession;
    // Connected before the handler below, which relies on finding its own event as the last one in
    // the log.
    SessionLog log(session);
    if (whileStopping) {
        session->setState(QMediaRecorder::RecordingState);
        QTRY_COMPARE(session->status(), QMediaRecorder::RecordingStatus);
        QTRY_VERIFY(session->position() >= 100);
    }
    bool called = false;
    connect(session.data(), &AudioCaptureSession::statusChanged, this, [&] {
        // The calls below emit statusChanged again from within this handler. `called` is therefore
        // set before them; otherwise the second "status 4" of the pause row would set off the same
        // calls again.
        if (called || log.events.last() != on)
            return;
        called = true;
        // Deletes the sender inside its own signal. The return matters: the QPointer is null from
        // here on, and the calls below would go through it.
        if (calls == QLatin1String("delete")) {
            delete session.data();
            return;
        }
        if (calls.startsWith(QLatin1String("stop")))
            session->setState(QMediaRecorder::StoppedState);
        else if (calls.startsWith(QLatin1String("pause")))
            session->setState(QMediaRecorder::PausedState);
        session->setState(QMediaRecorder::RecordingState);
    });
    const int start = log.events.size();
    session->setState(whileStopping ? QMediaRecorder::StoppedState
                                    : QMediaRecorder::RecordingState);
    QVERIFY(called);
    QCOMPARE(log.withoutPositions().mid(log.withoutPositions().indexOf(on, start)), tail);

    // Null in the "delete" row, where the QPointer was cleared by the deletion.
    if (session) {
        QCOMPARE(session->state(), QMediaRecorder::RecordingState);
        QTRY_COMPARE(session->status(), QMediaRecorder::RecordingStatus);
        QTRY_VERIFY(session->position() >= 100);
        session->setState(QMediaRecorder::StoppedState);
        QCOMPARE(session->status(), QMediaRecorder::UnloadedStatus);
        delete session.data();
    }
    QTest::qWait(50);
    // Counts all files, so an empty or half-made extra clip would show up as well.
    QCOMPARE(QDir(docs()).entryList(QDir::Files).size(), clips);
    for (int n = 1; n <= clips; ++n) {
        const QByteArray data = wavData(clip(n), pcmFormat(48000, 2, 16));
        QVERIFY(data.size() > 0);
        QCOMPARE(rampOffset(data, 0), qint64(0));
    }
}

void tst_AudioCaptureSession::deletedFromEverySignal_data()
{
    QTest::addColumn<QByteArray>("devices");
    QTest::addColumn<QString>("location"); // in $HOME; empty for a generated name
    QTest::addColumn<QString>("codec"); // the encoder settings' codec, empty for none given
    QTest::addColumn<bool>("clientStops"); // once recording; else the take ends by itself

    const QByteArray ramp = '[' + rampDevice() + ']';
    QTest::newRow("a take the client stops") << ramp << QString() << QString() << true;
    QTest::newRow("a device that refuses to start")
        << QByteArray('[' + rampDevice(QStringLiteral("ramp"), 0, "\"failStart\":true") + ']')
        << QString() << QString() << false;
    QTest::newRow("a device that fails in the take")
        << QByteArray('[' + rampDevice(QStringLiteral("ramp"), 0, "\"stopAfterBytes\":9600") + ']')
        << QString() << QString() << false;
    QTest::newRow("a full disk") << ramp << QStringLiteral("full.wav") << QString() << false;
    QTest::newRow("a location that cannot be opened")
        << ramp << QStringLiteral("missing/take.wav") << QString() << false;
    // The rate given with it in deletedFromEverySignal() is 1000 bits a second, which the codec
    // refuses, so the take fails at its start.
    QTest::newRow("a codec that refuses the settings")
        << ramp << QString() << QStringLiteral("audio/x-vorbis") << false;
}

void tst_AudioCaptureSession::deletedFromEverySignal()
{
    QFETCH(QByteArray, devices);
    QFETCH(QString, location);
    QFETCH(QString, codec);
    QFETCH(bool, clientStops);

    // A client may delete its recorder, and with it the session, from a handler of any signal
    // the session emits: nothing is emitted after that and nothing touches the session. Every
    // signal of each kind of take is tried in turn.
    TestSupport::setVirtualDevices(devices);
    if (location == QLatin1String("full.wav")) {
        // /dev/full fails each write with "no space left on device", which stands in for a full
        // disk without filling one.
        if (!QFileInfo::exists(QStringLiteral("/dev/full")))
            QSKIP("this system has no /dev/full");
        // A link in the home, so that the session is given an ordinary file name and the failure
        // only shows once it writes.
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), home->filePath(location)));
    }
    // The events up to the one whose handler deleted the session, and those after the delete
    // returned (the destructor's own stop may report before it does).
    const auto run = [&](int deleteAt, QStringList *events, QStringList *afterDelete) {
        // One whole take with a session of its own. `deleteAt` is the index of the event whose
        // handler deletes the session; -1 matches no event and gives the undisturbed run.
        QPointer<AudioCaptureSession> session = new AudioCaptureSession;
        if (!location.isEmpty())
            session->setOutputLocation(QUrl::fromLocalFile(home->filePath(location)));
        if (!codec.isEmpty()) {
            QAudioEncoderSettings settings;
            settings.setCodec(codec);
            settings.setEncodingMode(QMultimedia::AverageBitRateEncoding);
            settings.setBitRate(1000); // below anything Vorbis takes
            session->setEncoderSettings(settings);
        }
        SessionLog log(session);
        int deletedAfter = -1;
        // After the log's own handler, so the event is logged before the session goes.
        const auto maybeDelete = [&] {
            // The log has just added the current event, so its index is size - 1: with deleteAt 2
            // the third event triggers the delete. The destructor may emit and come back here
            // before deletedAfter is set, but the log has then grown past deleteAt, so there is no
            // second delete.
            if (deletedAfter < 0 && log.withoutPositions().size() - 1 == deleteAt) {
                *events = log.withoutPositions();
                delete session.data();
                // Taken after the delete has returned, so the destructor's own reports lie before
                // this mark and only later ones count as a fault.
                deletedAfter = log.withoutPositions().size();
            }
        };
        connect(session.data(), &AudioCaptureSession::stateChanged, this, maybeDelete);
        connect(session.data(), &AudioCaptureSession::statusChanged, this, maybeDelete);
        connect(session.data(), &AudioCaptureSession::actualLocationChanged, this, maybeDelete);
        connect(session.data(), &AudioCaptureSession::error, this, maybeDelete);
        session->setState(QMediaRecorder::RecordingState);
        // The delete may have happened inside setState(), so the pointer is checked before each
        // use from here on.
        if (clientStops && session) {
            QTRY_VERIFY(!session || session->status() == QMediaRecorder::RecordingStatus);
            if (session)
                session->setState(QMediaRecorder::StoppedState);
        }
        // Either the session is gone or the take has come to its end. Unavailable is accepted
        // beside Unloaded as a final status.
        QTRY_VERIFY(!session
                    || (session->state() == QMediaRecorder::StoppedState
                        && (session->status() == QMediaRecorder::UnloadedStatus
                            || session->status() == QMediaRecorder::UnavailableStatus)));
        QTest::qWait(20);
        if (deletedAfter < 0)
            *events = log.withoutPositions();
        else
            *afterDelete = log.withoutPositions().mid(deletedAfter);
        // Does nothing when the session was already deleted in a handler, as the pointer is null
        // then.
        delete session.data();
        // Each run records clip 1 again.
        for (const QString &name : QDir(docs()).entryList(QDir::Files))
            QFile::remove(docs() + QLatin1Char('/') + name);
    };

    QStringList all;
    QStringList none;
    // The reference run without a delete. Its events give both the number of runs to make and the
    // prefix that each of them must reproduce.
    run(-1, &all, &none);
    // Guards the loop below: with too few events it would pass without having tried much.
    QVERIFY(all.size() >= 4);
    for (int at = 0; at < all.size(); ++at) {
        QStringList events;
        QStringList afterDelete;
        run(at, &events, &afterDelete);
        // A failed QTRY_VERIFY inside the lambda returns only from the lambda, so the failure has
        // to be looked for here.
        if (QTest::currentTestFailed())
            return;
        // The run must match the reference up to and including the event at which the session was
        // deleted. The lists are joined so that a mismatch prints the whole sequence.
        QCOMPARE(events.join(QLatin1Char(';')), all.mid(0, at + 1).join(QLatin1Char(';')));
        QCOMPARE(afterDelete, QStringList());
    }
}

void tst_AudioCaptureSession::chosenDeviceDecidesFormat_data()
{
    QTest::addColumn<QString>("device"); // empty: none chosen
    QTest::addColumn<QAudioFormat>("recorded");

    QTest::newRow("none chosen: the default device's")
        << QString() << pcmFormat(16000, 1, 16, QAudioFormat::SignedInt);
    QTest::newRow("another device: its own")
        << QStringLiteral("Stereo") << pcmFormat(44100, 2, 16, QAudioFormat::SignedInt);
}

void tst_AudioCaptureSession::chosenDeviceDecidesFormat()
{
    QFETCH(QString, device);
    QFETCH(QAudioFormat, recorded);

    // With no encoder settings, the device that records decides the format: its preferred one.
    TestSupport::setVirtualDevices(
        '['
        + rampDevice(QStringLiteral("Mic"), 0,
                     "\"default\":true,\"pacing\":\"fast\",\"idleAfterBytes\":3200,"
                     "\"preferred\":{\"sampleRate\":16000,\"channelCount\":1}")
        + ','
        + rampDevice(QStringLiteral("Stereo"), 0,
                     "\"pacing\":\"fast\",\"idleAfterBytes\":3200,"
                     "\"preferred\":{\"sampleRate\":44100,\"channelCount\":2}")
        + ']');
    AudioCaptureSession session;
    if (!device.isEmpty())
        session.setCaptureDevice(device);
    // Already known before the recording starts, from the device chosen or, with none chosen, from
    // the default one.
    QCOMPARE(session.format(), recorded);
    session.setState(QMediaRecorder::RecordingState);
    QTRY_COMPARE(session.status(), QMediaRecorder::RecordingStatus);
    // 3200 bytes are 100 ms for the 16 kHz mono device, but only 18 ms for the 44.1 kHz stereo one
    // (800 frames): the wait goes by the format of the device that records.
    QVERIFY(waitForBytes(session, 3200));
    session.setState(QMediaRecorder::StoppedState);
    QCOMPARE(session.format(), recorded);
    QCOMPARE(wavData(clip(1), recorded).size(), 3200);
}

void tst_AudioCaptureSession::fifoWrittenAsNamed()
{
    // A FIFO's reader gets the recording: no file named after it appears beside it.
    TestSupport::setVirtualDevices(fastRamp(5, 9600));
    const QString fifo = docs() + QStringLiteral("/take.fifo");
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The reader must be there before the recording starts, as opening a FIFO for writing waits
    // for one. O_NONBLOCK lets this open return at once although no writer exists yet.
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);
    AudioCaptureSession session;
    QVERIFY(session.setOutputLocation(QUrl::fromLocalFile(fifo)));
    session.setState(QMediaRecorder::RecordingState);
    QCOMPARE(session.actualLocation(), QUrl::fromLocalFile(fifo));
    QVERIFY(waitForBytes(session, 9600));
    session.setState(QMediaRecorder::StoppedState);
    // Less than a pipe's capacity: all of it waits in the FIFO.
    QByteArray received;
    char buffer[4096];
    ssize_t n;
    // read() gives 0 once the FIFO is empty and the session has closed its end, so the loop relies
    // on the stop above having closed the file.
    while ((n = ::read(reader, buffer, sizeof buffer)) > 0)
        received.append(buffer, int(n));
    ::close(reader);
    QCOMPARE(received.size(), 44 + 9600);
    QVERIFY(received.startsWith("RIFF"));
    QVERIFY(received.mid(44) == rampBytes(5, 0, 9600));
    // QDir::System is needed for the FIFO itself to be listed; without it the listing would leave
    // it out.
    QCOMPARE(QDir(docs()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
             QStringList { QStringLiteral("take.fifo") });
}

void tst_AudioCaptureSession::refusedStartTouchesNoFile_data()
{
    QTest::addColumn<QString>("location"); // in Documents; empty for a generated name

    QTest::newRow("an existing file") << QStringLiteral("keep.ogg");
    QTest::newRow("a generated name") << QString();
}

void tst_AudioCaptureSession::refusedStartTouchesNoFile()
{
    QFETCH(QString, location);

    // A codec that refuses the settings refuses them before any file is opened: an existing
    // target keeps its bytes, and a generated name leaves no empty file behind.
    const QByteArray kept = rampBytes(3, 0, 100000);
    if (!location.isEmpty()) {
        QFile file(docs() + QLatin1Char('/') + location);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(kept), qint64(kept.size()));
        file.close();
    }
    // Taken after the target was written, so the row with an existing file expects exactly that
    // file and the other row expects none.
    const QStringList before = QDir(docs()).entryList(QDir::Files);
    AudioCaptureSession session;
    if (!location.isEmpty())
        QVERIFY(
            session.setOutputLocation(QUrl::fromLocalFile(docs() + QLatin1Char('/') + location)));
    QAudioEncoderSettings settings;
    settings.setCodec(QStringLiteral("audio/x-vorbis"));
    settings.setEncodingMode(QMultimedia::AverageBitRateEncoding);
    settings.setBitRate(1000);
    session.setEncoderSettings(settings);
    QSignalSpy errors(&session, &AudioCaptureSession::error);
    // Three attempts, each of which must report its own error: a refusal leaves the session able
    // to try again, and with generated names the attempts would pile up empty clips if files were
    // opened first.
    for (int attempt = 0; attempt < 3; ++attempt)
        session.setState(QMediaRecorder::RecordingState);
    QCOMPARE(errors.size(), 3);
    QCOMPARE(errors.first().at(0).toInt(), int(QMediaRecorder::FormatError));
    QCOMPARE(QDir(docs()).entryList(QDir::Files), before);
    if (!location.isEmpty())
        QVERIFY(readFile(docs() + QLatin1Char('/') + location) == kept);
}

void tst_AudioCaptureSession::negotiatedFormat_data()
{
    // The device's format lists; what the file holds is the ramp as the device delivers it,
    // then turned into WAV's form ("swap16": byte pairs swapped, "flip": every byte's top bit
    // flipped, "flipHigh": the top bit of each pair's second byte).
    QTest::addColumn<QByteArray>("formats");
    QTest::addColumn<QString>("container");
    QTest::addColumn<quint16>("formatTag");
    QTest::addColumn<QString>("conversion");

    const QString wav = QStringLiteral("audio/x-wav");
    QTest::newRow("rate and channels narrowed")
        << QByteArray("\"sampleRates\":[16000],\"channelCounts\":[1],\"sampleSizes\":[16],"
                      "\"preferred\":{\"sampleRate\":16000,\"channelCount\":1}")
        << wav << quint16(1) << QString();
    // WAV holds little-endian samples, so the bytes of each pair change places on the way into the
    // file.
    QTest::newRow("big-endian device")
        << QByteArray("\"sampleSizes\":[16],\"byteOrders\":[\"big\"],"
                      "\"preferred\":{\"byteOrder\":\"big\"}")
        << wav << quint16(1) << QStringLiteral("swap16");
    // A raw file takes the device's bytes as they come, so nothing is swapped. The tag 0 tells
    // negotiatedFormat() that there is no header to check.
    QTest::newRow("big-endian device, raw")
        << QByteArray("\"sampleSizes\":[16],\"byteOrders\":[\"big\"],"
                      "\"preferred\":{\"byteOrder\":\"big\"}")
        << QStringLiteral("audio/x-raw") << quint16(0) << QString();
    // WAV stores 8-bit samples unsigned. Flipping the top bit moves the range: the signed silence
    // 0x00 becomes 0x80, and -128 (0x80) becomes 0x00.
    QTest::newRow("signed 8-bit device")
        << QByteArray("\"sampleSizes\":[8],\"sampleTypes\":[\"signed\"],"
                      "\"preferred\":{\"sampleSize\":8}")
        << wav << quint16(1) << QStringLiteral("flip");
    // WAV stores 16-bit samples signed. The samples are little-endian, so the top bit sits in the
    // second byte of each pair, and only that byte changes.
    QTest::newRow("unsigned 16-bit device")
        << QByteArray("\"sampleSizes\":[16],\"sampleTypes\":[\"unsigned\"],"
                      "\"preferred\":{\"sampleType\":\"unsigned\"}")
        << wav << quint16(1) << QStringLiteral("flipHigh");
    // Float samples go into the file unchanged; the header marks them with tag 3 instead of 1.
    QTest::newRow("float device") << QByteArray(
        "\"sampleSizes\":[32],\"sampleTypes\":[\"float\"],"
        "\"preferred\":{\"sampleSize\":32,\"sampleType\":\"float\"}")
                                  << wav << quint16(3) << QString();
}

void tst_AudioCaptureSession::negotiatedFormat()
{
    QFETCH(QByteArray, formats);
    QFETCH(QString, container);
    QFETCH(quint16, formatTag);
    QFETCH(QString, conversion);

    const qint64 bytes = 9600;
    TestSupport::setVirtualDevices(fastRamp(200, bytes, formats));
    const QAudioFormat requested = pcmFormat(48000, 2, 16);
    // Worked out from the same device the session will use, to compare with what it negotiates by
    // itself.
    const QAudioFormat nearest = QAudioDeviceInfo::defaultInputDevice().nearestFormat(requested);
    QVERIFY(nearest.isValid());
    // Makes sure that the row's device really lacks the requested format; otherwise the test would
    // pass without any negotiation.
    QVERIFY(nearest != requested);

    AudioCaptureSession session;
    session.setContainerFormat(container);
    session.setFormat(requested);
    // The request stands until the recording starts; from then on, and after the stop, format()
    // gives what the device agreed to.
    QCOMPARE(session.format(), requested);
    session.setState(QMediaRecorder::RecordingState);
    QCOMPARE(session.format(), nearest);
    QVERIFY(waitForBytes(session, bytes));
    session.setState(QMediaRecorder::StoppedState);
    QCOMPARE(session.format(), nearest);

    const QString path = session.actualLocation().toLocalFile();
    const QByteArray data = formatTag == 0 ? readFile(path) : wavData(path, nearest, formatTag);
    QByteArray expected = rampBytes(200, 0, bytes);
    // Applies the row's conversion to the expected ramp. The length is even, so the byte at i + 1
    // exists whenever a pair is swapped at an even i.
    for (int i = 0; i < expected.size(); ++i) {
        if (conversion == QLatin1String("swap16") && i % 2 == 0)
            std::swap(expected.data()[i], expected.data()[i + 1]);
        else if (conversion == QLatin1String("flip")
                 || (conversion == QLatin1String("flipHigh") && i % 2 == 1))
            expected[i] = char(expected[i] ^ 0x80);
    }
    QCOMPARE(data.size(), expected.size());
    QVERIFY(data == expected);
}

void tst_AudioCaptureSession::metaObjectIndexes_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QByteArray>("signature");
    QTest::addColumn<int>("type");
    QTest::addColumn<QList<QByteArray>>("names");

    // Copied to ints, as the column and the later comparison with methodType() use plain numbers.
    const int signal = QMetaMethod::Signal;
    const int slot = QMetaMethod::Slot;
    QTest::newRow("0") << 0 << QByteArray("stateChanged(QMediaRecorder::State)") << signal
                       << QList<QByteArray> { "state" };
    QTest::newRow("1") << 1 << QByteArray("statusChanged(QMediaRecorder::Status)") << signal
                       << QList<QByteArray> { "status" };
    QTest::newRow("2") << 2 << QByteArray("positionChanged(qint64)") << signal
                       << QList<QByteArray> { "position" };
    QTest::newRow("3") << 3 << QByteArray("actualLocationChanged(QUrl)") << signal
                       << QList<QByteArray> { "location" };
    QTest::newRow("4") << 4 << QByteArray("volumeChanged(qreal)") << signal
                       << QList<QByteArray> { "volume" };
    QTest::newRow("5") << 5 << QByteArray("mutedChanged(bool)") << signal
                       << QList<QByteArray> { "muted" };
    QTest::newRow("6") << 6 << QByteArray("error(int,QString)") << signal
                       << QList<QByteArray> { "error", "errorString" };
    // Counted on after the seven signals, since the meta-object lists signals before slots. Both
    // slots must stay private, which metaObjectIndexes() checks.
    QTest::newRow("7") << 7 << QByteArray("audioInputStateChanged(QAudio::State)") << slot
                       << QList<QByteArray> { "state" };
    QTest::newRow("8") << 8 << QByteArray("notify()") << slot << QList<QByteArray>();
}

void tst_AudioCaptureSession::metaObjectIndexes()
{
    QFETCH(int, index);
    QFETCH(QByteArray, signature);
    QFETCH(int, type);
    QFETCH(QList<QByteArray>, names);

    const QMetaObject &meta = AudioCaptureSession::staticMetaObject;
    QCOMPARE(meta.className(), "AudioCaptureSession");
    // The seven signals and two slots, and nothing else.
    QCOMPARE(meta.methodCount() - meta.methodOffset(), 9);
    // Looked up as a string-based connection looks it up.
    QCOMPARE(meta.indexOfMethod(QMetaObject::normalizedSignature(signature.constData())),
             meta.methodOffset() + index);
    // The index in the table is relative to the class; methodOffset() skips the methods inherited
    // from QObject.
    const QMetaMethod method = meta.method(meta.methodOffset() + index);
    QCOMPARE(int(method.methodType()), type);
    QCOMPARE(method.parameterNames(), names);
    if (type == QMetaMethod::Slot)
        QCOMPARE(method.access(), QMetaMethod::Private);
}

void tst_AudioCaptureSession::metaTypes()
{
    // Created before the lookups: QMetaType::type() gives 0 for a name that is not registered, and
    // the session is what is expected to have registered these.
    AudioCaptureSession session;
    QCOMPARE(QMetaType::type("QMediaRecorder::State"), qMetaTypeId<QMediaRecorder::State>());
    QCOMPARE(QMetaType::type("QMediaRecorder::Status"), qMetaTypeId<QMediaRecorder::Status>());
    QCOMPARE(QMetaType::type("QAudio::State"), qMetaTypeId<QAudio::State>());

    // Queued delivery finds the types by the names the signatures use.
    StateReceiver receiver;
    // A queued connection has to copy its arguments, so Qt looks up the type by the name in the
    // signature and refuses to connect when it is unknown.
    QVERIFY(connect(&session, SIGNAL(stateChanged(QMediaRecorder::State)), &receiver,
                    SLOT(take(QMediaRecorder::State)), Qt::QueuedConnection));
    session.setState(QMediaRecorder::PausedState);
    // Still empty, since a queued call is delivered only when the event loop runs. This shows that
    // the connection is not a direct one.
    QVERIFY(receiver.states.isEmpty());
    QTRY_COMPARE(receiver.states, QList<int> { QMediaRecorder::PausedState });
}

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(tst_AudioCaptureSession)

#include "tst_audiocapturesession.moc"
