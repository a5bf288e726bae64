// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

// Capture from the virtual backend through the framework's own QAudioInput: exact bytes in
// push and pull mode, real-time pacing, state reports, the fault switches, volume, file and
// FIFO sources, and which thread writes.

#include "testsupport.h"

#include <QAudioDeviceInfo>
#include <QAudioInput>
#include <QBuffer>
#include <QElapsedTimer>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

using TestSupport::pcmFormat;

namespace {

using TestSupport::rampBytes;

constexpr int Timeout = 10000; // generous: sanitizer builds run slowly

// One frame is 4 bytes and one second is 192000 bytes; the byte and time sums in the tests below
// rest on these figures.
const QAudioFormat Stereo16 = pcmFormat(48000, 2, 16);

// The single device `json` describes, as the framework lists it.
QAudioDeviceInfo device(const QByteArray &json)
{
    // The object is wrapped in an array of one, so the list that follows should hold just this
    // device.
    TestSupport::setVirtualDevices('[' + json + ']');
    const QList<QAudioDeviceInfo> devices = QAudioDeviceInfo::availableDevices(QAudio::AudioInput);
    // value(0) gives a null QAudioDeviceInfo when the list is empty, where at(0) would assert, so
    // a test can check isNull() and fail with a plain message.
    return devices.value(0);
}

// `extra` is a run of JSON members without braces, such as "pacing": "fast". Callers add more
// members to it with a leading comma before passing it on.
QByteArray rampDevice(int rampStart, const QByteArray &extra)
{
    return TestSupport::rampDevice(QStringLiteral("ramp"), rampStart, extra);
}

// Each entry of the spy is the argument list of one emission, and stateChanged carries the new
// state as its only argument. The result keeps the order of emission, so tests can compare whole
// histories.
QList<QAudio::State> states(const QSignalSpy &spy)
{
    QList<QAudio::State> result;
    for (const QList<QVariant> &arguments : spy)
        result << arguments.at(0).value<QAudio::State>();
    return result;
}

// Keeps the event loop turning for at least `ms` milliseconds, so timers and queued signals still
// run, which a plain sleep would hold back. Zero or a negative value returns at once; the pacing
// test relies on that when it is already past its mark.
void settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// A sink that records which thread writes and whether a write came after the test said the
// input had stopped.
class RecordingSink : public QIODevice
{
public:
    // Open from the start, because an input refuses to start on a sink that is not writable.
    RecordingSink() { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }

    // A deep copy: a shared one would be released outside the lock.
    QByteArray data() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return QByteArray(bytes.constData(), bytes.size());
    }

    // Set by the test once stop() or the input's destructor has returned. It is atomic, like the
    // counters, because writeData() may read it on a worker thread.
    std::atomic<bool> stopped { false };
    std::atomic<int> writes { 0 };
    std::atomic<int> writesAfterStop { 0 };
    std::atomic<int> writesFromOtherThreads { 0 };

protected:
    // QIODevice leaves this pure virtual, so it has to exist; the sink is never open for reading,
    // and -1 reports an error.
    qint64 readData(char *, qint64) override { return -1; }
    // Runs on whatever thread the input writes from. The counters go up before the bytes are
    // stored, so `writes` can be ahead of data() for a moment while a write is in progress.
    qint64 writeData(const char *data, qint64 length) override
    {
        ++writes;
        if (stopped)
            ++writesAfterStop;
        // thread() is the thread that created the sink. The tests create it as a local variable,
        // so that is the thread running the test.
        if (QThread::currentThread() != thread())
            ++writesFromOtherThreads;
        std::lock_guard<std::mutex> lock(mutex);
        bytes.append(data, int(length));
        return length;
    }

private:
    // Guards `bytes` between the writing thread and the test; mutable so that the const data() can
    // lock it.
    mutable std::mutex mutex;
    QByteArray bytes;
};

// Reads a pull-mode input's device whenever it announces data.
struct PullReader
{
    // The lambda holds a pointer to this object, and the connection ends only with the device. The
    // reader must therefore stay at its address for as long as the device can emit, and must not
    // be copied or moved.
    explicit PullReader(QIODevice *device)
        : device(device)
    {
        QObject::connect(device, &QIODevice::readyRead,
                         [this] { data += this->device->readAll(); });
    }
    // Turns null by itself when the device is destroyed, which is how the tests see that the input
    // has removed its pull device.
    QPointer<QIODevice> device;
    QByteArray data;
};

// Adds two rows that differ only in the thread setting: prefix "fast" gives "fast input" and "fast
// worker", the latter with "thread": "worker" appended to `extra`. Each row carries a single
// value, so the calling _data function may declare only the one QByteArray column.
void addThreadRows(const char *prefix, const QByteArray &extra)
{
    for (const char *thread : { "input", "worker" }) {
        QTest::newRow(
            qPrintable(QString::fromLatin1(prefix) + QLatin1Char(' ') + QLatin1String(thread)))
            << (extra + ", \"thread\": \"" + thread + '"');
    }
}

} // namespace

// Qt Test runs each slot once per row of its _data partner. A typical test describes one device in
// JSON, looks it up through the framework, starts a QAudioInput on it and turns the event loop
// until the expected state is reached, then compares bytes and state history. Byte limits such as
// idleAfterBytes make the amount of audio exact, so most results do not depend on timing.
class tst_VirtualAudioInput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Runs after every row, also after a failed one, so the variable does not outlive the row that
    // needed it.
    void cleanup() { qunsetenv("VIRTUAL_AUDIO_DEVICES"); }

    void pushDeliversTheExactRamp_data();
    void pushDeliversTheExactRamp();
    void pullDeliversTheExactRamp_data();
    void pullDeliversTheExactRamp();
    void realTimePacingFollowsTheClock_data();
    void realTimePacingFollowsTheClock();
    void notifyFollowsAudioDelivered_data();
    void notifyFollowsAudioDelivered();
    void suspendAndResume_data();
    void suspendAndResume();
    void startFailsWithOpenError_data();
    void startFailsWithOpenError();
    void stopsByItselfAfterBytes_data();
    void stopsByItselfAfterBytes();
    void failingSinkStopsWithIOError();
    void volumeScalesTheSamples_data();
    void volumeScalesTheSamples();
    void generatedSignals_data();
    void generatedSignals();
    void fileSourceDeliversTheFileThenIdles_data();
    void fileSourceDeliversTheFileThenIdles();
    void lateStateReportsArriveThroughTheEventLoop();
    void deletingAnActiveInputStopsIt_data();
    void deletingAnActiveInputStopsIt();
    void deletingTheInputFromItsOwnSignal_data();
    void deletingTheInputFromItsOwnSignal();
    void writesComeFromTheConfiguredThread_data();
    void writesComeFromTheConfiguredThread();
};

void tst_VirtualAudioInput::initTestCase()
{
    // QSignalSpy and queued signals look argument types up in the meta-type system, so this has to
    // come before any test creates a spy.
    qRegisterMetaType<QAudio::State>("QAudio::State");
}

void tst_VirtualAudioInput::pushDeliversTheExactRamp_data()
{
    QTest::addColumn<QByteArray>("extra");
    QTest::addColumn<qint64>("length");
    QTest::addColumn<int>("rampStart");
    QTest::newRow("fast input") << QByteArray(R"("pacing": "fast")") << qint64(100000) << 0;
    QTest::newRow("fast worker") << QByteArray(R"("pacing": "fast", "thread": "worker")")
                                 << qint64(100000) << 200;
    // Blocks of 1001 bytes do not fit the 4-byte frame, and 10007 is nine such blocks and 998
    // bytes, so both the block edges and the end fall inside frames.
    QTest::newRow("odd block size")
        << QByteArray(R"("pacing": "fast", "blockBytes": 1001)") << qint64(10007) << 5;
    // 19200 bytes are 100 ms of this format, ten periods of 10 ms. The next row starts its ramp at
    // 255, so the byte value wraps to 0 right after the first byte.
    QTest::newRow("real time input") << QByteArray(R"("periodMs": 10)") << qint64(19200) << 17;
    QTest::newRow("real time worker")
        << QByteArray(R"("periodMs": 10, "thread": "worker")") << qint64(19200) << 255;
}

// Checks push mode end to end: the sink must hold the ramp byte for byte, with nothing missing,
// doubled or added after the limit.
void tst_VirtualAudioInput::pushDeliversTheExactRamp()
{
    QFETCH(QByteArray, extra);
    QFETCH(qint64, length);
    QFETCH(int, rampStart);
    const QAudioDeviceInfo info = device(
        rampDevice(rampStart, extra + ", \"idleAfterBytes\": " + QByteArray::number(length)));
    QVERIFY(!info.isNull());
    QAudioInput input(info, Stereo16);
    QSignalSpy spy(&input, &QAudioInput::stateChanged);
    QVERIFY(spy.isValid());
    QBuffer sink;
    QVERIFY(sink.open(QIODevice::WriteOnly));

    input.start(&sink);
    // Push mode is active as soon as start() returns, before the event loop has run once.
    QCOMPARE(input.state(), QAudio::ActiveState);
    QTRY_COMPARE_WITH_TIMEOUT(input.state(), QAudio::IdleState, Timeout);
    QCOMPARE(input.error(), QAudio::NoError);
    QCOMPARE(sink.data(), rampBytes(rampStart, 0, length));
    // Only whole frames count, and both divisions round down: 10007 bytes are 2501 frames, and
    // 2501 * 1000000 / 48000 gives 52104 microseconds.
    QCOMPARE(input.processedUSecs(), length / 4 * 1000000 / 48000);

    // Idle must mean that delivery is over; a block that still came now would make the sink
    // longer.
    settle(50);
    QCOMPARE(sink.data().size(), int(length));
    input.stop();
    QCOMPARE(
        states(spy),
        (QList<QAudio::State> { QAudio::ActiveState, QAudio::IdleState, QAudio::StoppedState }));
}

void tst_VirtualAudioInput::pullDeliversTheExactRamp_data()
{
    QTest::addColumn<QByteArray>("extra");
    addThreadRows("fast", R"("pacing": "fast")");
    addThreadRows("real time", R"("periodMs": 10)");
}

void tst_VirtualAudioInput::pullDeliversTheExactRamp()
{
    QFETCH(QByteArray, extra);
    // 38400 bytes are 200 ms of audio; the 3 extra bytes make the stream end inside a frame, and
    // the reader must still get them.
    const qint64 length = 38400 + 3;
    const QAudioDeviceInfo info
        = device(rampDevice(9, extra + ", \"idleAfterBytes\": " + QByteArray::number(length)));
    QAudioInput input(info, Stereo16);
    // Two blocks make fast pacing wait for the reader again and again; in real time a full
    // buffer is an overrun that loses audio, so there the buffer holds a whole second.
    const bool fast = extra.contains("fast");
    input.setBufferSize(fast ? 2 * input.periodSize() : 48000 * 4);
    QSignalSpy spy(&input, &QAudioInput::stateChanged);
    QVERIFY(spy.isValid());

    QIODevice *source = input.start();
    QVERIFY(source);
    QVERIFY(source->isReadable());
    PullReader reader(source);
    // Unlike push mode, pull mode starts out idle and becomes active once audio is there.
    QCOMPARE(input.state(), QAudio::IdleState);
    // The bytes have to be awaited first: the input is idle already at the start, so waiting for
    // the idle state alone could succeed before any audio had come.
    QTRY_COMPARE_WITH_TIMEOUT(reader.data.size(), int(length), Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(input.state(), QAudio::IdleState, Timeout);
    QCOMPARE(reader.data, rampBytes(9, 0, length));
    QCOMPARE(states(spy),
             (QList<QAudio::State> { QAudio::IdleState, QAudio::ActiveState, QAudio::IdleState }));

    input.stop();
    // Polled rather than checked at once, so the device may be deleted within stop() or later from
    // the event loop.
    QTRY_VERIFY(reader.device.isNull());
}

void tst_VirtualAudioInput::realTimePacingFollowsTheClock_data()
{
    QTest::addColumn<QByteArray>("extra");
    addThreadRows("push", R"("periodMs": 20)");
}

// Over a few seconds the bytes delivered track the wall clock: never ahead of it, and behind
// by no more than scheduling slack.
void tst_VirtualAudioInput::realTimePacingFollowsTheClock()
{
    QFETCH(QByteArray, extra);
    const QAudioDeviceInfo info = device(rampDevice(0, extra));
    QAudioInput input(info, Stereo16);
    RecordingSink sink;
    const qint64 bytesPerSecond = 48000 * 4;
    // 3840 bytes, the 20 ms period set in the data row: the input may be ahead of the clock by one
    // block.
    const qint64 block = bytesPerSecond / 50;

    QElapsedTimer clock;
    // Started before the input, so this clock never shows less time than has passed for the input,
    // and the upper bound below holds.
    clock.start();
    input.start(&sink);
    QList<qint64> lags;
    for (int second = 1; second <= 3; ++second) {
        // Waits for the next full second counted from the start, not for 1000 ms more, so delays
        // in one round do not add up over the next.
        settle(int(second * 1000 - clock.elapsed()));
        // The clock is read on both sides of the byte count. The upper bound uses the later
        // reading, since bytes may arrive up to then; the lag uses the earlier one, so time spent
        // copying the data does not count as lag.
        const qint64 before = clock.nsecsElapsed() / 1000;
        const qint64 bytes = sink.data().size();
        const qint64 after = clock.nsecsElapsed() / 1000;
        QVERIFY2(bytes <= after * bytesPerSecond / 1000000 + block,
                 qPrintable(QStringLiteral("%1 bytes after %2 us").arg(bytes).arg(after)));
        lags << before * bytesPerSecond / 1000000 - bytes;
    }
    input.stop();
    // The limit is 38400 bytes, which is 200 ms of audio.
    for (qint64 lag : lags)
        QVERIFY2(lag < bytesPerSecond / 5, qPrintable(QStringLiteral("behind by %1").arg(lag)));
    QCOMPARE(TestSupport::rampOffset(sink.data(), 0), qint64(0));
    QCOMPARE(input.processedUSecs(), qint64(sink.data().size()) / 4 * 1000000 / 48000);
}

void tst_VirtualAudioInput::notifyFollowsAudioDelivered_data()
{
    QTest::addColumn<QByteArray>("extra");
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("expected");
    for (const char *thread : { "input", "worker" }) {
        const QByteArray extra = QByteArray(R"("pacing": "fast", "thread": ")") + thread + '"';
        // An interval of 0 tells the test to leave the default of 1000 ms alone; 2.5 s of audio
        // then pass two marks, at 1 s and 2 s.
        QTest::newRow(qPrintable(QStringLiteral("default interval ") + QLatin1String(thread)))
            << extra << 0 << 2;
        // 2500 / 250 gives 10, and the tenth mark falls exactly on the end of the audio, so a
        // notification due with the last byte must not be lost.
        QTest::newRow(qPrintable(QStringLiteral("250 ms ") + QLatin1String(thread)))
            << extra << 250 << 10;
    }
}

// 2.5 s of 8 kHz mono 8-bit audio, delivered fast: the count depends on the audio only.
void tst_VirtualAudioInput::notifyFollowsAudioDelivered()
{
    QFETCH(QByteArray, extra);
    QFETCH(int, interval);
    QFETCH(int, expected);
    // One frame is one byte here, so 20000 bytes at 8000 a second are the 2.5 s.
    const QAudioDeviceInfo info = device(rampDevice(0, extra + R"(, "idleAfterBytes": 20000)"));
    QAudioInput input(info, pcmFormat(8000, 1, 8, QAudioFormat::UnSignedInt));
    if (interval > 0)
        input.setNotifyInterval(interval);
    else
        QCOMPARE(input.notifyInterval(), 1000);
    QSignalSpy spy(&input, &QAudioInput::notify);
    QVERIFY(spy.isValid());
    QBuffer sink;
    QVERIFY(sink.open(QIODevice::WriteOnly));
    input.start(&sink);
    QTRY_COMPARE_WITH_TIMEOUT(input.state(), QAudio::IdleState, Timeout);
    // Compared without further waiting: all notifications have to be out by the time the input is
    // seen idle.
    QCOMPARE(spy.count(), expected);
    QCOMPARE(input.processedUSecs(), qint64(2500000));
}

void tst_VirtualAudioInput::suspendAndResume_data()
{
    QTest::addColumn<QByteArray>("extra");
    addThreadRows("real time", R"("periodMs": 10)");
}

// Suspending must freeze both the bytes and the processed time, and resuming must go on with the
// next byte of the ramp, without a gap or a catch-up burst.
void tst_VirtualAudioInput::suspendAndResume()
{
    QFETCH(QByteArray, extra);
    const QAudioDeviceInfo info = device(rampDevice(3, extra));
    QAudioInput input(info, Stereo16);
    QSignalSpy spy(&input, &QAudioInput::stateChanged);
    QVERIFY(spy.isValid());
    RecordingSink sink;

    input.start(&sink);
    // Some audio has to arrive first, so that the suspension falls in the middle of the stream.
    QTRY_VERIFY_WITH_TIMEOUT(sink.data().size() > 0, Timeout);
    input.suspend();
    QCOMPARE(input.state(), QAudio::SuspendedState);
    // Read after suspend() has returned. With a worker thread this also demands that no write is
    // still on its way, or the size would change during the wait below.
    const int atSuspend = sink.data().size();
    const qint64 processed = input.processedUSecs();
    settle(200);
    QCOMPARE(sink.data().size(), atSuspend);
    QCOMPARE(input.processedUSecs(), processed);

    QElapsedTimer sinceResume;
    // Started before resume(), so the measured time covers at least the time the input has been
    // running again.
    sinceResume.start();
    input.resume();
    QCOMPARE(input.state(), QAudio::ActiveState);
    QTRY_VERIFY_WITH_TIMEOUT(sink.data().size() > atSuspend, Timeout);
    // The clock restarts at resume: no burst for the time spent suspended, so what came since
    // is never ahead of the time since.
    const qint64 sinceResumeBytes = sink.data().size() - atSuspend;
    // Adds one 10 ms block of 1920 bytes to the time since resume. After 30 ms the limit is 5760 +
    // 1920 = 7680 bytes, while making up for the 200 ms of suspension would bring 38400 more. The
    // bytes were counted before this clock reading, so a delay in between can only raise the
    // limit.
    const qint64 allowedBytes = sinceResume.nsecsElapsed() / 1000 * 48000 * 4 / 1000000 + 1920;
    QVERIFY2(sinceResumeBytes <= allowedBytes,
             qPrintable(QStringLiteral("%1 > %2").arg(sinceResumeBytes).arg(allowedBytes)));
    input.stop();
    QCOMPARE(input.state(), QAudio::StoppedState);
    // The ramp runs straight through the suspension, so nothing was dropped or repeated at the
    // seam.
    QCOMPARE(TestSupport::rampOffset(sink.data(), 3), qint64(0));
    QCOMPARE(states(spy),
             (QList<QAudio::State> { QAudio::ActiveState, QAudio::SuspendedState,
                                     QAudio::ActiveState, QAudio::StoppedState }));
}

void tst_VirtualAudioInput::startFailsWithOpenError_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QAudioFormat>("format");
    QTest::addColumn<bool>("readOnlySink");
    const QByteArray ramp = rampDevice(0, R"("pacing": "fast")");
    QTest::newRow("unsupported rate") << ramp << pcmFormat(12345, 2, 16) << false;
    QTest::newRow("unsupported byte order")
        << ramp << pcmFormat(48000, 2, 16, QAudioFormat::SignedInt, QAudioFormat::BigEndian)
        << false;
    QTest::newRow("16-bit float") << ramp << pcmFormat(48000, 2, 16, QAudioFormat::Float) << false;
    // A default-constructed QAudioFormat is not valid, and start() has to refuse it like an
    // unsupported one.
    QTest::newRow("no format") << ramp << QAudioFormat() << false;
    QTest::newRow("failStart") << rampDevice(0, R"("pacing": "fast", "failStart": true)")
                               << Stereo16 << false;
    // With late reports the stateChanged signal comes only from the event loop, while state() and
    // error() must show the failure at once.
    QTest::newRow("failStart late")
        << rampDevice(0, R"("failStart": true, "lateStateReports": true)") << Stereo16 << false;
    // The device is still listed although its file does not exist; the failure only comes at
    // start.
    QTest::newRow("missing file") << QByteArray(
        R"({"name": "f", "source": "file", "file": "/nonexistent/in.raw"})")
                                  << Stereo16 << false;
    // Everything else about this row is fine, so the sink alone must cause the error.
    QTest::newRow("sink not writable") << ramp << Stereo16 << true;
}

void tst_VirtualAudioInput::startFailsWithOpenError()
{
    QFETCH(QByteArray, json);
    QFETCH(QAudioFormat, format);
    QFETCH(bool, readOnlySink);
    const QAudioDeviceInfo info = device(json);
    QVERIFY(!info.isNull());
    // The message has to be announced before the call that prints it. One announcement covers one
    // message, and the test fails if it never comes, so the second start below needs its own.
    if (json.contains("nonexistent"))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^f: cannot open")));
    QAudioInput input(info, format);
    QSignalSpy spy(&input, &QAudioInput::stateChanged);
    QVERIFY(spy.isValid());
    QBuffer sink;
    QVERIFY(sink.open(readOnlySink ? QIODevice::ReadOnly : QIODevice::WriteOnly));

    input.start(&sink);
    QCOMPARE(input.state(), QAudio::StoppedState);
    QCOMPARE(input.error(), QAudio::OpenError);
    // Polled because of the row with late reports; in the other rows the signal may already be
    // there.
    QTRY_COMPARE(spy.count(), 1);
    QCOMPARE(states(spy), QList<QAudio::State> { QAudio::StoppedState });
    settle(50);
    QCOMPARE(sink.data().size(), 0);
    // A failed start reports the stopped state exactly once and never passes through active.
    QCOMPARE(spy.count(), 1);

    // The rest starts in pull mode, where there is no sink that could be at fault, so this row
    // would not fail there.
    if (readOnlySink)
        return;
    if (json.contains("nonexistent"))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^f: cannot open")));
    // In pull mode a failed start shows in the null return value as well as in error().
    QVERIFY(!input.start());
    QCOMPARE(input.error(), QAudio::OpenError);
    QCOMPARE(input.state(), QAudio::StoppedState);
}

void tst_VirtualAudioInput::stopsByItselfAfterBytes_data()
{
    QTest::addColumn<QByteArray>("extra");
    addThreadRows("fast", R"("pacing": "fast")");
    addThreadRows("real time", R"("periodMs": 5)");
}

void tst_VirtualAudioInput::stopsByItselfAfterBytes()
{
    QFETCH(QByteArray, extra);
    // The stop limit lies below the idle limit, so the input must stop and never become idle. 5001
    // is no multiple of the 4-byte frame: with 5 ms periods of 960 bytes it ends 201 bytes into
    // the sixth, so the last block has to be cut short.
    const QAudioDeviceInfo info
        = device(rampDevice(1, extra + R"(, "stopAfterBytes": 5001, "idleAfterBytes": 9000)"));
    QAudioInput input(info, Stereo16);
    QSignalSpy spy(&input, &QAudioInput::stateChanged);
    QVERIFY(spy.isValid());
    QBuffer sink;
    QVERIFY(sink.open(QIODevice::WriteOnly));
    input.start(&sink);
    QTRY_COMPARE_WITH_TIMEOUT(input.state(), QAudio::StoppedState, Timeout);
    QCOMPARE(input.error(), QAudio::IOError);
    QCOMPARE(sink.data(), rampBytes(1, 0, 5001));
    QCOMPARE(states(spy), (QList<QAudio::State> { QAudio::ActiveState, QAudio::StoppedState }));
    settle(50);
    QCOMPARE(sink.data().size(), 5001);
    // Calling stop() on an input that has already stopped by itself clears the error but reports
    // no further state change, hence the count of 2.
    input.stop();
    QCOMPARE(input.error(), QAudio::NoError);
    QCOMPARE(spy.count(), 2);
}

void tst_VirtualAudioInput::failingSinkStopsWithIOError()
{
    const QAudioDeviceInfo info = device(rampDevice(0, R"("pacing": "fast")"));
    QAudioInput input(info, Stereo16);
    QSignalSpy spy(&input, &QAudioInput::stateChanged);
    QVERIFY(spy.isValid());
    // Linux fails each write to this device with "no space left". Opening it unbuffered makes the
    // failure show in the write itself and not in a later flush.
    QFile full(QStringLiteral("/dev/full"));
    QVERIFY(full.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    input.start(&full);
    QTRY_COMPARE_WITH_TIMEOUT(input.state(), QAudio::StoppedState, Timeout);
    QCOMPARE(input.error(), QAudio::IOError);
    // Audio that the sink did not take does not count as processed.
    QCOMPARE(input.processedUSecs(), qint64(0));
    QCOMPARE(states(spy), (QList<QAudio::State> { QAudio::ActiveState, QAudio::StoppedState }));
}

void tst_VirtualAudioInput::volumeScalesTheSamples_data()
{
    QTest::addColumn<QAudioFormat>("format");
    QTest::addColumn<qreal>("volume");
    QTest::addColumn<QByteArray>("expected");
    // 256 bytes of the ramp hold each byte value once.
    const QByteArray ramp = rampBytes(0, 0, 256);
    QTest::newRow("full leaves the ramp") << Stereo16 << qreal(1.0) << ramp;
    QTest::newRow("above full is full") << Stereo16 << qreal(7.0) << ramp;
    QTest::newRow("mute signed 16") << Stereo16 << qreal(0.0) << QByteArray(256, '\0');
    // Unsigned samples have their zero level in the middle of the range, so silence is 0x80 and
    // not 0.
    QTest::newRow("mute unsigned 8") << pcmFormat(48000, 1, 8, QAudioFormat::UnSignedInt)
                                     << qreal(0.0) << QByteArray(256, '\x80');
    // The middle of the unsigned 16-bit range is 0x8000, stored in little-endian order as 00 80,
    // so each odd index gets the high byte.
    QByteArray unsigned16(256, '\0');
    for (int i = 1; i < 256; i += 2)
        unsigned16[i] = '\x80';
    QTest::newRow("mute unsigned 16")
        << pcmFormat(48000, 2, 16, QAudioFormat::UnSignedInt) << qreal(0.0) << unsigned16;
    QTest::newRow("mute float") << pcmFormat(48000, 2, 32, QAudioFormat::Float) << qreal(0.0)
                                << QByteArray(256, '\0');
    QTest::newRow("negative is mute") << Stereo16 << qreal(-1.0) << QByteArray(256, '\0');
    QByteArray half(256, '\0');
    // lround rounds halves away from zero: byte 3 becomes 1.5 and then 2, and byte 0xFF, which is
    // -1, becomes -0.5 and then -1 again.
    for (int i = 0; i < 256; ++i)
        half[i] = char(qint8(std::lround(qint8(quint8(i)) * 0.5)));
    QTest::newRow("half signed 8") << pcmFormat(48000, 1, 8) << qreal(0.5) << half;
}

void tst_VirtualAudioInput::volumeScalesTheSamples()
{
    QFETCH(QAudioFormat, format);
    QFETCH(qreal, volume);
    QFETCH(QByteArray, expected);
    const QAudioDeviceInfo info
        = device(rampDevice(0, R"("pacing": "fast", "idleAfterBytes": 256)"));
    QAudioInput input(info, format);
    input.setVolume(volume);
    // The getter returns the limited value and not the one passed in: 7.0 reads back as 1 and -1.0
    // as 0.
    QCOMPARE(input.volume(), qBound(qreal(0), volume, qreal(1)));
    QBuffer sink;
    QVERIFY(sink.open(QIODevice::WriteOnly));
    input.start(&sink);
    QTRY_COMPARE_WITH_TIMEOUT(input.state(), QAudio::IdleState, Timeout);
    QCOMPARE(sink.data(), expected);
}

void tst_VirtualAudioInput::generatedSignals_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QAudioFormat>("format");
    QTest::addColumn<QByteArray>("expected");

    // Signed 16-bit little-endian frames of a tone at half of full scale, `cycles` per frame.
    const auto tone = [](double cycles, int channels, int frames) {
        QByteArray bytes;
        for (int n = 0; n < frames; ++n) {
            // `cycles` is the part of a period that one frame advances. With 1/8, frame 2 is at
            // the peak: 0.5 * 32767 = 16383.5 rounds to 16384, stored as 00 40. The phase comes
            // from the frame number each time, so no error builds up along the tone.
            const qint16 value = qint16(std::lround(0.5 * 32767 * std::sin(2 * M_PI * n * cycles)));
            // All channels carry the same sample.
            for (int c = 0; c < channels; ++c)
                bytes.append(char(value & 0xff)).append(char((value >> 8) & 0xff));
        }
        return bytes;
    };
    // 1 kHz at 8 kHz: eight samples a period.
    const QByteArray sine = tone(1.0 / 8, 1, 32);
    QTest::newRow("sine signed 16")
        << QByteArray(R"({"name": "s", "frequency": 1000, "pacing": "fast", "idleAfterBytes": 64})")
        << pcmFormat(8000, 1, 16) << sine;
    // The same samples with the two bytes of each swapped.
    QByteArray sineBig;
    for (int i = 0; i < sine.size(); i += 2)
        sineBig.append(sine.at(i + 1)).append(sine.at(i));
    // The device has to list the big-endian order itself; without it, start() refuses such a
    // format.
    QTest::newRow("sine big endian")
        << QByteArray(R"({"name": "s", "frequency": 1000, "pacing": "fast", "idleAfterBytes": 64,
            "byteOrders": ["big"]})")
        << pcmFormat(8000, 1, 16, QAudioFormat::SignedInt, QAudioFormat::BigEndian) << sineBig;
    // Replayed from one period: beyond the first 64 KiB the copy wraps around.
    QTest::newRow("sine, longer than one replay span")
        << QByteArray(R"({"name": "s", "frequency": 1000, "pacing": "fast",
            "idleAfterBytes": 70000})")
        << pcmFormat(8000, 1, 16) << tone(1.0 / 8, 1, 35000);
    // 1000.5 / 8000 is 2001 / 16000, so the tone repeats only after 16000 frames. Treating it as
    // 1000 Hz would repeat after eight and drift away from the expected bytes.
    QTest::newRow("sine, frequency not a whole number")
        << QByteArray(R"({"name": "s", "frequency": 1000.5, "pacing": "fast",
            "idleAfterBytes": 64})")
        << pcmFormat(8000, 1, 16) << tone(1000.5 / 8000, 1, 32);
    // A period of 6 MB is not kept whole: the frames are computed one by one, at the same
    // exact phases.
    QTest::newRow("sine, period too long to keep")
        << QByteArray(R"({"name": "s", "frequency": 1, "pacing": "fast", "idleAfterBytes": 6400,
            "sampleRates": [96000], "channelCounts": [32]})")
        << pcmFormat(96000, 32, 16) << tone(1.0 / 96000, 32, 100);
    QTest::newRow("silence unsigned 8")
        << QByteArray(R"({"name": "q", "source": "silence", "pacing": "fast",
            "idleAfterBytes": 64})")
        << pcmFormat(8000, 1, 8, QAudioFormat::UnSignedInt) << QByteArray(64, '\x80');
    // A stereo frame of 24-bit samples takes 6 bytes, so 60 bytes are ten whole frames.
    QTest::newRow("silence signed 24")
        << QByteArray(R"({"name": "q", "source": "silence", "pacing": "fast",
            "idleAfterBytes": 60})")
        << pcmFormat(8000, 2, 24) << QByteArray(60, '\0');
}

void tst_VirtualAudioInput::generatedSignals()
{
    QFETCH(QByteArray, json);
    QFETCH(QAudioFormat, format);
    QFETCH(QByteArray, expected);
    const QAudioDeviceInfo info = device(json);
    QVERIFY(!info.isNull());
    QAudioInput input(info, format);
    QBuffer sink;
    QVERIFY(sink.open(QIODevice::WriteOnly));
    input.start(&sink);
    QTRY_COMPARE_WITH_TIMEOUT(input.state(), QAudio::IdleState, Timeout);
    // Each row's idleAfterBytes equals the length of its expected bytes, so this compares the
    // length as well as the content.
    QCOMPARE(sink.data(), expected);
}

void tst_VirtualAudioInput::fileSourceDeliversTheFileThenIdles_data()
{
    QTest::addColumn<bool>("fifo");
    QTest::addColumn<QByteArray>("extra");
    QTest::newRow("file fast") << false << QByteArray(R"("pacing": "fast")");
    QTest::newRow("file real time") << false << QByteArray(R"("periodMs": 5)");
    QTest::newRow("fifo input") << true << QByteArray(R"("pacing": "fast")");
    QTest::newRow("fifo worker") << true << QByteArray(R"("pacing": "fast", "thread": "worker")");
}

void tst_VirtualAudioInput::fileSourceDeliversTheFileThenIdles()
{
    QFETCH(bool, fifo);
    QFETCH(QByteArray, extra);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("input.raw"));
    // Not a ramp, and an odd length: the file goes out as it is, partial sample included.
    QByteArray content;
    // The i / 256 term shifts each stretch of 256 bytes by one against the stretch before: byte 0
    // is 0 and byte 256 is 1. A lost or repeated stretch would therefore show.
    for (int i = 0; i < 4001; ++i)
        content.append(char((i * 7 + i / 256) & 0xff));
    if (fifo) {
        // Only the FIFO itself is made here; its content comes from the writer thread, after the
        // input has started.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else {
        // The file object closes at the end of this block, so its buffered content is on disk
        // before the input opens the path.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    const QAudioDeviceInfo info = device(R"({"name": "file", "source": "file", "file": ")"
                                         + QFile::encodeName(path) + "\", " + extra + '}');
    QVERIFY(!info.isNull());
    QAudioInput input(info, Stereo16);
    QSignalSpy spy(&input, &QAudioInput::stateChanged);
    QVERIFY(spy.isValid());
    RecordingSink sink;
    input.start(&sink);
    // Holds for the FIFO rows too, where nobody has opened the writing end yet.
    QCOMPARE(input.state(), QAudio::ActiveState);

    std::thread writer;
    if (fifo) {
        // The writer comes after the input has opened the FIFO, and pauses half-way: neither
        // its absence nor the pause is the end of the input.
        writer = std::thread([&] {
            // Opening a FIFO for writing blocks until a reader has it open; the input already
            // does, so this returns without waiting.
            const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY);
            if (fd < 0)
                return;
            QFile out;
            // Unbuffered, so that each half enters the FIFO at its own time. The descriptor closes
            // with `out` when the lambda returns, and that gives the input the end of file after
            // which it goes idle.
            out.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFile::AutoCloseHandle);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            out.write(content.left(2000));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            out.write(content.mid(2000));
        });
    }
    QTRY_COMPARE_WITH_TIMEOUT(input.state(), QAudio::IdleState, Timeout);
    // A std::thread that is destroyed while still joinable ends the program, so it is joined
    // before the results are compared.
    if (writer.joinable())
        writer.join();
    QCOMPARE(sink.data(), content);
    QCOMPARE(input.error(), QAudio::NoError);
    QCOMPARE(states(spy), (QList<QAudio::State> { QAudio::ActiveState, QAudio::IdleState }));
}

void tst_VirtualAudioInput::lateStateReportsArriveThroughTheEventLoop()
{
    const QAudioDeviceInfo info = device(rampDevice(0, R"("lateStateReports": true)"));
    auto input = std::make_unique<QAudioInput>(info, Stereo16);
    QSignalSpy spy(input.get(), &QAudioInput::stateChanged);
    QVERIFY(spy.isValid());
    RecordingSink sink;

    input->start(&sink);
    // state() changes within start(); only the signal is held back until the event loop runs.
    QCOMPARE(input->state(), QAudio::ActiveState);
    QCOMPARE(spy.count(), 0);
    QTRY_COMPARE(spy.count(), 1);
    QCOMPARE(states(spy), QList<QAudio::State> { QAudio::ActiveState });

    // Three changes in a row without returning to the event loop. Each queued report must carry
    // the state it was made for; reading the current state on delivery would give stopped three
    // times.
    input->suspend();
    input->resume();
    input->stop();
    QCOMPARE(input->state(), QAudio::StoppedState);
    QCOMPARE(spy.count(), 1);
    QTRY_COMPARE(spy.count(), 4);
    QCOMPARE(states(spy),
             (QList<QAudio::State> { QAudio::ActiveState, QAudio::SuspendedState,
                                     QAudio::ActiveState, QAudio::StoppedState }));

    // Reports still queued when the input goes are dropped with it.
    input->start(&sink);
    input.reset();
    settle(50);
    // The restart had queued one more report, which would have made the count 5. The spy outlives
    // the input, so it can still be read here.
    QCOMPARE(spy.count(), 4);
}

void tst_VirtualAudioInput::deletingAnActiveInputStopsIt_data()
{
    QTest::addColumn<QByteArray>("extra");
    QTest::addColumn<bool>("pull");
    for (const bool pull : { false, true }) {
        for (const char *pacing : { "fast", "realtime" }) {
            for (const char *thread : { "input", "worker" }) {
                QTest::newRow(qPrintable(QStringLiteral("%1 %2 %3")
                                             .arg(QLatin1String(pull ? "pull" : "push"),
                                                  QLatin1String(pacing), QLatin1String(thread))))
                    << (QByteArray(R"("periodMs": 5, "pacing": ")") + pacing + R"(", "thread": ")"
                        + thread + '"')
                    << pull;
            }
        }
    }
}

void tst_VirtualAudioInput::deletingAnActiveInputStopsIt()
{
    QFETCH(QByteArray, extra);
    QFETCH(bool, pull);
    const QAudioDeviceInfo info = device(rampDevice(0, extra));
    auto input = std::make_unique<QAudioInput>(info, Stereo16);
    RecordingSink sink;
    std::unique_ptr<PullReader> reader;
    if (pull) {
        // Room for a full second, so that a slow reader does not cause an overrun in real time and
        // break the ramp checked below.
        input->setBufferSize(48000 * 4);
        QIODevice *source = input->start();
        QVERIFY(source);
        reader = std::make_unique<PullReader>(source);
        QTRY_VERIFY_WITH_TIMEOUT(!reader->data.isEmpty(), Timeout);
    } else {
        input->start(&sink);
        QTRY_VERIFY_WITH_TIMEOUT(sink.writes > 0, Timeout);
    }

    // The input is destroyed without a stop() before it, while data is flowing, so the destructor
    // has to end delivery by itself, a worker thread included.
    input.reset();
    sink.stopped = true;
    // Checked without turning the event loop: the pull device must be gone when the destructor
    // returns.
    if (reader)
        QVERIFY(reader->device.isNull());
    settle(50);
    QCOMPARE(sink.writesAfterStop.load(), 0);
    if (reader)
        QCOMPARE(TestSupport::rampOffset(reader->data, 0), qint64(0));
    else
        QCOMPARE(TestSupport::rampOffset(sink.data(), 0), qint64(0));
}

void tst_VirtualAudioInput::deletingTheInputFromItsOwnSignal_data()
{
    QTest::addColumn<QByteArray>("extra");
    QTest::addColumn<QString>("signal");
    for (const char *thread : { "input", "worker" }) {
        const QByteArray extra = QByteArray(R"("pacing": "fast", "idleAfterBytes": 100000,
            "thread": ")")
            + thread + '"';
        for (const char *signal : { "notify", "idle", "readyRead" }) {
            QTest::newRow(qPrintable(
                QStringLiteral("%1 %2").arg(QLatin1String(signal), QLatin1String(thread))))
                << extra << QString::fromLatin1(signal);
        }
    }
}

// As a client does that stops recording from a handler of the input's own reports (the
// recorder stopping itself from durationChanged): the input must not touch itself after.
void tst_VirtualAudioInput::deletingTheInputFromItsOwnSignal()
{
    QFETCH(QByteArray, extra);
    QFETCH(QString, signal);
    const QAudioDeviceInfo info = device(rampDevice(0, extra));
    auto input = std::make_unique<QAudioInput>(info, Stereo16);
    RecordingSink sink;
    // Destroys the input while it is still inside the emission that called this. The flag is set
    // once the destructor has returned, so any write after that is counted.
    const auto remove = [&] {
        input.reset();
        sink.stopped = true;
    };
    if (signal == QLatin1String("notify")) {
        // 20 ms are 3840 bytes, so the first notification falls well before the limit of 100000
        // bytes, with delivery still under way.
        input->setNotifyInterval(20);
        connect(input.get(), &QAudioInput::notify, this, remove);
    } else if (signal == QLatin1String("idle")) {
        connect(input.get(), &QAudioInput::stateChanged, this, [&](QAudio::State state) {
            if (state == QAudio::IdleState)
                remove();
        });
    }
    if (signal == QLatin1String("readyRead")) {
        QIODevice *source = input->start();
        QVERIFY(source);
        // Here the sender is the pull device, which is deleted together with the input, so its own
        // emission also has to survive losing the object.
        connect(source, &QIODevice::readyRead, this, remove);
    } else {
        input->start(&sink);
    }
    // A null pointer shows that the handler has run.
    QTRY_VERIFY_WITH_TIMEOUT(!input, Timeout);
    settle(50);
    QCOMPARE(sink.writesAfterStop.load(), 0);
}

void tst_VirtualAudioInput::writesComeFromTheConfiguredThread_data()
{
    QTest::addColumn<QByteArray>("extra");
    QTest::addColumn<bool>("worker");
    QTest::newRow("input fast") << QByteArray(R"("pacing": "fast")") << false;
    QTest::newRow("worker fast") << QByteArray(R"("pacing": "fast", "thread": "worker")") << true;
    QTest::newRow("worker real time") << QByteArray(R"("periodMs": 2, "thread": "worker")") << true;
}

// stop() returns only once writes are over: nothing arrives after it, from any thread.
void tst_VirtualAudioInput::writesComeFromTheConfiguredThread()
{
    QFETCH(QByteArray, extra);
    QFETCH(bool, worker);
    const QAudioDeviceInfo info = device(rampDevice(0, extra));
    QAudioInput input(info, Stereo16);
    RecordingSink sink;
    input.start(&sink);
    // More than 20 writes make sure that delivery is well under way when stop() is called.
    QTRY_VERIFY_WITH_TIMEOUT(sink.writes > 20, Timeout);
    input.stop();
    sink.stopped = true;
    settle(50);

    QCOMPARE(sink.writesAfterStop.load(), 0);
    // With a worker, each write has to come from another thread than the test's; otherwise none
    // may. The two counters can be compared because no write changes them after stop().
    QCOMPARE(sink.writesFromOtherThreads.load(), worker ? sink.writes.load() : 0);
    QCOMPARE(TestSupport::rampOffset(sink.data(), 0), qint64(0));
    QCOMPARE(input.processedUSecs(), qint64(sink.data().size()) / 4 * 1000000 / 48000);
}

// Creates a QCoreApplication, which gives the tests their event loop without needing a display.
QTEST_GUILESS_MAIN(tst_VirtualAudioInput)
#include "tst_virtualaudioinput.moc"
