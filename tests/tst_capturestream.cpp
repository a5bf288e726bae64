// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

// The capture stream every backend shares, through a backend of the test's own whose audio
// comes from a thread of the test: the volume on every sample format, the ring, notify and
// processedUSecs, pull mode, a failure reported from the producer's thread, and the stop
// contract while a producer hammers the ring.

#include "audiocaptureinput.h"
#include "capturering.h"
#include "capturesamples.h"
#include "testsupport.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <thread>

using TestSupport::pcmFormat;

namespace {

const int Timeout = 10000;

// A backend whose capture is a producer thread the test gives it; closeCapture() joins it,
// as a real backend joins or disconnects its sound system's thread.
class TestCapture : public AudioCaptureInput
{
public:
    ~TestCapture() override { shutdown(); }

    using AudioCaptureInput::endCapture;
    using AudioCaptureInput::Ending;
    using AudioCaptureInput::queueCaptured;

    void runProducer(std::function<void(const std::atomic<bool> &quit)> body)
    {
        quit = false;
        producer = std::thread([this, body] { body(quit); });
    }

    bool openResult = true;
    int starts = 0;
    int pauses = 0;
    int resumes = 0;
    int closes = 0;

protected:
    bool openCapture(const QAudioFormat &) override { return openResult; }
    void startCapture() override { ++starts; }
    void pauseCapture() override { ++pauses; }
    void resumeCapture() override { ++resumes; }
    void closeCapture() override
    {
        ++closes;
        quit = true;
        if (producer.joinable())
            producer.join();
    }

private:
    std::thread producer;
    std::atomic<bool> quit { false };
};

// Records every write with the thread it came from, and whether it came after stop().
class RecordingSink : public QIODevice
{
public:
    RecordingSink() { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }

    QByteArray data;
    std::atomic<bool> stopped { false };
    std::atomic<int> foreignWrites { 0 };
    std::atomic<int> lateWrites { 0 };

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *bytes, qint64 length) override
    {
        if (QThread::currentThread() != thread())
            ++foreignWrites;
        if (stopped)
            ++lateWrites;
        data.append(bytes, int(length));
        return length;
    }
};

// Takes at most 100 bytes per write, as a pipe that is nearly full does.
class TrickleSink : public QIODevice
{
public:
    TrickleSink() { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }

    QByteArray data;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *bytes, qint64 length) override
    {
        const qint64 n = qMin<qint64>(length, 100);
        data.append(bytes, int(n));
        return n;
    }
};

QByteArray ramp(qint64 offset, qint64 length)
{
    return TestSupport::rampBytes(0, offset, length);
}

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray result;
    for (int value : values)
        result.append(char(value));
    return result;
}

} // namespace

class tst_CaptureStream : public QObject
{
    Q_OBJECT

private slots:
    void volumeScalesEverySampleFormat_data();
    void volumeScalesEverySampleFormat();
    void ringWrapsAroundAndRefusesWhatDoesNotFit();
    void volumeScalesASampleCutByTheWrap();
    void notifyAndProcessedCountTheAudioDelivered();
    void pullModeServesReadsFromTheRing();
    void fullRingCountsOverruns();
    void endComesAfterEveryByteCaptured_data();
    void endComesAfterEveryByteCaptured();
    void aBurstLeavesTheThreadItsEvents();
    void stopTakesWhatTheProducerHandedOver_data();
    void stopTakesWhatTheProducerHandedOver();
    void shortWritesGetTheRestAfterTheSourceRanDry();
    void stopInTheStartReportStartsNothing();
    void noWriteAfterStopWhileAProducerHammers();
};

void tst_CaptureStream::volumeScalesEverySampleFormat_data()
{
    QTest::addColumn<QAudioFormat>("format");
    QTest::addColumn<double>("gain");
    QTest::addColumn<QByteArray>("in");
    QTest::addColumn<QByteArray>("out");
    using F = QAudioFormat;
    const F u8 = pcmFormat(8000, 1, 8, F::UnSignedInt);
    const F s8 = pcmFormat(8000, 1, 8, F::SignedInt);
    const F s16le = pcmFormat(8000, 1, 16);
    const F s16be = pcmFormat(8000, 1, 16, F::SignedInt, F::BigEndian);
    const F u16le = pcmFormat(8000, 1, 16, F::UnSignedInt);
    const F s24le = pcmFormat(8000, 1, 24);
    const F s24be = pcmFormat(8000, 1, 24, F::SignedInt, F::BigEndian);
    const F s32le = pcmFormat(8000, 1, 32);
    const F s32be = pcmFormat(8000, 1, 32, F::SignedInt, F::BigEndian);
    const F f32le = pcmFormat(8000, 1, 32, F::Float);
    const F f32be = pcmFormat(8000, 1, 32, F::Float, F::BigEndian);

    // Halving rounds to nearest, halves away from zero (127 -> 64, -3 -> -2).
    QTest::newRow("u8 half") << u8 << 0.5 << bytes({ 0xc0, 0x00, 0xff, 0x80 })
                             << bytes({ 0xa0, 0x40, 0xc0, 0x80 });
    QTest::newRow("s8 half") << s8 << 0.5 << bytes({ 0x7f, 0x80, 0xfd, 0x00 })
                             << bytes({ 0x40, 0xc0, 0xfe, 0x00 });
    QTest::newRow("s16le half") << s16le << 0.5 << bytes({ 0x00, 0x10, 0x00, 0xf0, 0x03, 0x00 })
                                << bytes({ 0x00, 0x08, 0x00, 0xf8, 0x02, 0x00 });
    QTest::newRow("s16be half") << s16be << 0.5 << bytes({ 0x10, 0x00, 0xf0, 0x00, 0x00, 0x03 })
                                << bytes({ 0x08, 0x00, 0xf8, 0x00, 0x00, 0x02 });
    QTest::newRow("u16le half") << u16le << 0.5 << bytes({ 0x00, 0xc0, 0x00, 0x00 })
                                << bytes({ 0x00, 0xa0, 0x00, 0x40 });
    QTest::newRow("s24le half") << s24le << 0.5 << bytes({ 0xff, 0xff, 0x7f, 0x00, 0x00, 0x80 })
                                << bytes({ 0x00, 0x00, 0x40, 0x00, 0x00, 0xc0 });
    QTest::newRow("s24be half") << s24be << 0.5 << bytes({ 0x7f, 0xff, 0xff, 0x80, 0x00, 0x00 })
                                << bytes({ 0x40, 0x00, 0x00, 0xc0, 0x00, 0x00 });
    QTest::newRow("s32le half") << s32le << 0.5
                                << bytes({ 0x00, 0x00, 0x00, 0x80, 0x02, 0x00, 0x00, 0x00 })
                                << bytes({ 0x00, 0x00, 0x00, 0xc0, 0x01, 0x00, 0x00, 0x00 });
    QTest::newRow("s32be half") << s32be << 0.5
                                << bytes({ 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02 })
                                << bytes({ 0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01 });
    // 1.0f and -0.25f halved: 0.5f and -0.125f.
    QTest::newRow("f32le half") << f32le << 0.5
                                << bytes({ 0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x80, 0xbe })
                                << bytes({ 0x00, 0x00, 0x00, 0x3f, 0x00, 0x00, 0x00, 0xbe });
    QTest::newRow("f32be half") << f32be << 0.5
                                << bytes({ 0x3f, 0x80, 0x00, 0x00, 0xbe, 0x80, 0x00, 0x00 })
                                << bytes({ 0x3f, 0x00, 0x00, 0x00, 0xbe, 0x00, 0x00, 0x00 });
    QTest::newRow("u8 mute") << u8 << 0.0 << bytes({ 0xff, 0x00 }) << bytes({ 0x80, 0x80 });
    QTest::newRow("s24be mute") << s24be << 0.0 << bytes({ 0x12, 0x34, 0x56 })
                                << bytes({ 0x00, 0x00, 0x00 });
    QTest::newRow("f32le mute") << f32le << 0.0 << bytes({ 0x00, 0x00, 0x80, 0xbf })
                                << bytes({ 0x00, 0x00, 0x00, 0x00 });
    QTest::newRow("s16le full") << s16le << 1.0 << bytes({ 0x01, 0x80, 0xff, 0x7f })
                                << bytes({ 0x01, 0x80, 0xff, 0x7f });
    QTest::newRow("partial sample left")
        << s16le << 0.5 << bytes({ 0x00, 0x10, 0x55 }) << bytes({ 0x00, 0x08, 0x55 });
}

void tst_CaptureStream::volumeScalesEverySampleFormat()
{
    QFETCH(QAudioFormat, format);
    QFETCH(double, gain);
    QFETCH(QByteArray, in);
    QFETCH(QByteArray, out);
    QByteArray data = in;
    CaptureSamples::applyGain(data.data(), data.size(), format, gain);
    QCOMPARE(data.toHex(' '), out.toHex(' '));
}

void tst_CaptureStream::ringWrapsAroundAndRefusesWhatDoesNotFit()
{
    CaptureRing ring(10);
    QVERIFY(ring.write(ramp(0, 7).constData(), 7));
    QVERIFY(!ring.write(ramp(7, 4).constData(), 4)); // all or nothing
    QCOMPARE(ring.writable(), 3);
    char out[16];
    QCOMPARE(ring.read(out, 5), 5);
    QCOMPARE(QByteArray(out, 5), ramp(0, 5));
    QVERIFY(ring.write(ramp(7, 8).constData(), 8)); // 3 at the end, 5 from the start
    QCOMPARE(ring.readable(), 10);
    QCOMPARE(ring.writable(), 0);
    QCOMPARE(ring.read(out, 16), 10);
    QCOMPARE(QByteArray(out, 10), ramp(5, 10));
    QVERIFY(ring.write(ramp(15, 4).constData(), 4));
    ring.discard();
    QCOMPARE(ring.readable(), 0);
    QCOMPARE(ring.writable(), 10);
}

// 16-bit samples in a ring of 5 bytes: with the ring's position at 4, a write of two samples
// cuts the first in two at the end of the storage; then at 3 none is cut, at 2 one is again.
void tst_CaptureStream::volumeScalesASampleCutByTheWrap()
{
    TestCapture input;
    input.setFormat(pcmFormat(100, 1, 16)); // a period of 4 bytes, so a buffer of 5 is kept
    input.setBufferSize(5);
    input.setVolume(0.5);
    QIODevice *device = input.start();
    QVERIFY(device);
    QCOMPARE(input.bufferSize(), 5);
    const QByteArray silence(4, 0);
    QCOMPARE(input.queueCaptured(silence.constData(), 4), 4);
    QCOMPARE(device->read(4), silence);
    const QByteArray samples = bytes({ 0x00, 0x10, 0x00, 0xf0 });
    for (int round = 0; round < 3; ++round) {
        QCOMPARE(input.queueCaptured(samples.constData(), samples.size()), samples.size());
        QCOMPARE(device->read(4).toHex(' '), bytes({ 0x00, 0x08, 0x00, 0xf8 }).toHex(' '));
    }
}

void tst_CaptureStream::notifyAndProcessedCountTheAudioDelivered()
{
    TestCapture input;
    input.setFormat(pcmFormat(8000, 1, 8, QAudioFormat::UnSignedInt)); // 8000 bytes a second
    input.setNotifyInterval(100); // 800 bytes
    input.setBufferSize(8000);
    QBuffer sink;
    QVERIFY(sink.open(QIODevice::WriteOnly));
    QSignalSpy notify(&input, &QAbstractAudioInput::notify);
    input.start(&sink);
    QCOMPARE(input.state(), QAudio::ActiveState);
    QCOMPARE(input.starts, 1);
    input.runProducer([&input](const std::atomic<bool> &) {
        for (int i = 0; i < 5; ++i)
            input.queueCaptured(ramp(i * 400, 400).constData(), 400);
    });
    QTRY_COMPARE_WITH_TIMEOUT(sink.data().size(), 2000, Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(notify.count(), 2, Timeout);
    QCOMPARE(sink.data(), ramp(0, 2000));
    QCOMPARE(input.processedUSecs(), 250000);
    QVERIFY(input.elapsedUSecs() > 0);

    input.setNotifyInterval(0); // off
    input.queueCaptured(ramp(2000, 800).constData(), 800);
    QTRY_COMPARE_WITH_TIMEOUT(sink.data().size(), 2800, Timeout);
    QCOMPARE(notify.count(), 2);
    input.stop();
    QCOMPARE(input.processedUSecs(), 350000); // kept after stop
    QCOMPARE(input.elapsedUSecs(), 0);
}

void tst_CaptureStream::pullModeServesReadsFromTheRing()
{
    TestCapture input;
    input.setFormat(pcmFormat(8000, 2, 16));
    QCOMPARE(input.periodSize(), 640); // 20 ms
    QCOMPARE(input.bufferSize(), 3200);
    QSignalSpy states(&input, &QAbstractAudioInput::stateChanged);
    QIODevice *device = input.start();
    QVERIFY(device);
    QVERIFY(device->isSequential());
    QCOMPARE(input.state(), QAudio::IdleState);
    QSignalSpy ready(device, &QIODevice::readyRead);
    input.runProducer([&input](const std::atomic<bool> &) {
        input.queueCaptured(ramp(0, 1000).constData(), 1000);
    });
    QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 1, Timeout);
    QCOMPARE(input.state(), QAudio::ActiveState);
    QCOMPARE(input.bytesReady(), 1000);
    QCOMPARE(device->read(600), ramp(0, 600));
    QCOMPARE(device->read(600), ramp(600, 400));
    QCOMPARE(input.processedUSecs(), 1000 / 4 * 1000000 / 8000);

    input.suspend();
    QCOMPARE(input.pauses, 1);
    input.resume();
    QCOMPARE(input.resumes, 1);
    input.stop();
    QVERIFY(!device->isOpen());
    QCOMPARE(states.count(), 5);
    const QList<QAudio::State> expected { QAudio::IdleState, QAudio::ActiveState,
                                          QAudio::SuspendedState, QAudio::IdleState,
                                          QAudio::StoppedState };
    for (int i = 0; i < states.count(); ++i)
        QCOMPARE(states.at(i).at(0).value<QAudio::State>(), expected.at(i));
}

void tst_CaptureStream::fullRingCountsOverruns()
{
    TestCapture input;
    input.setFormat(pcmFormat(8000, 1, 8, QAudioFormat::UnSignedInt));
    input.setBufferSize(1000);
    QIODevice *device = input.start();
    QVERIFY(device);
    QCOMPARE(input.queueCaptured(ramp(0, 400).constData(), 400), 400);
    QCOMPARE(input.queueCaptured(ramp(400, 400).constData(), 400), 400);
    QCOMPARE(input.queueCaptured(ramp(800, 400).constData(), 400), 0); // dropped whole
    QCOMPARE(input.queueCaptured(ramp(1200, 300).constData(), 300), 0);
    QCOMPARE(input.overruns(), 2);
    QCOMPARE(input.overrunBytes(), 700);
    QCOMPARE(device->read(500), ramp(0, 500));
    QCOMPARE(input.queueCaptured(ramp(1500, 400).constData(), 400), 400);
    QCOMPARE(device->readAll(), ramp(500, 300) + ramp(1500, 400));
    QCOMPARE(input.processedUSecs(), 1200 * 1000000LL / 8000); // what went into the ring
    input.stop();
    input.start();
    QCOMPARE(input.overruns(), 0); // counted per stream
}

// The producer hands over its audio and then its end while the input's thread is busy
// elsewhere (an application that stalled): every byte reaches the client before the end is
// reported, also when it is more than one wake-up writes.
void tst_CaptureStream::endComesAfterEveryByteCaptured_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("fails");
    QTest::newRow("a failure after a few periods") << 600 << true;
    QTest::newRow("a failure after a stall of seconds") << 3 * 1024 * 1024 << true;
    QTest::newRow("the source runs dry after a stall of seconds") << 3 * 1024 * 1024 << false;
}

void tst_CaptureStream::endComesAfterEveryByteCaptured()
{
    QFETCH(int, length);
    QFETCH(bool, fails);
    TestCapture input;
    input.setFormat(pcmFormat(48000, 2, 16));
    input.setBufferSize(4 * 1024 * 1024);
    RecordingSink sink;
    QSignalSpy states(&input, &QAbstractAudioInput::stateChanged);
    // What the client had when the end was reported.
    int heldAtTheEnd = -1;
    connect(&input, &QAbstractAudioInput::stateChanged, this, [&](QAudio::State state) {
        if (state != QAudio::ActiveState)
            heldAtTheEnd = sink.data.size();
    });
    input.start(&sink);
    std::atomic<bool> handedOver { false };
    input.runProducer([&](const std::atomic<bool> &) {
        const QByteArray data = ramp(0, length);
        input.queueCaptured(data.constData(), data.size());
        input.endCapture(fails ? TestCapture::Ending::Failed : TestCapture::Ending::Drained);
        handedOver = true;
    });
    while (!handedOver)
        std::this_thread::yield(); // no event loop: the input's thread is held up
    const QAudio::State end = fails ? QAudio::StoppedState : QAudio::IdleState;
    QTRY_COMPARE_WITH_TIMEOUT(input.state(), end, Timeout);
    QCOMPARE(heldAtTheEnd, length);
    QCOMPARE(input.error(), fails ? QAudio::IOError : QAudio::NoError);
    QVERIFY(sink.data == ramp(0, length));
    QCOMPARE(sink.foreignWrites.load(), 0);
    QCOMPARE(fails ? input.closes : input.pauses, 1);
    QCOMPARE(states.count(), 2);
    QCOMPARE(states.at(1).at(0).value<QAudio::State>(), end);
    input.stop();
}

// A producer that hands over seconds at once (a source of fixed latency): the input's thread
// writes the burst out over several wake-ups, and its other events (a probe's buffers, a
// timer) have their turn in between.
void tst_CaptureStream::aBurstLeavesTheThreadItsEvents()
{
    // Posts a zero timer from its first write: it runs once the thread is back in its loop.
    class FirstWriteSink : public RecordingSink
    {
    public:
        qint64 writtenWhenTheTimerRan = -1;

    protected:
        qint64 writeData(const char *bytes, qint64 length) override
        {
            if (data.isEmpty())
                QTimer::singleShot(0, this, [this] { writtenWhenTheTimerRan = data.size(); });
            return RecordingSink::writeData(bytes, length);
        }
    };

    TestCapture input;
    input.setFormat(pcmFormat(48000, 2, 16));
    const int burst = 8 * 1024 * 1024;
    input.setBufferSize(burst);
    FirstWriteSink sink;
    input.start(&sink);
    input.runProducer([&input, burst](const std::atomic<bool> &) {
        const QByteArray data = ramp(0, burst);
        input.queueCaptured(data.constData(), data.size());
    });
    QTRY_COMPARE_WITH_TIMEOUT(sink.data.size(), burst, Timeout);
    QTRY_VERIFY(sink.writtenWhenTheTimerRan >= 0);
    QVERIFY2(sink.writtenWhenTheTimerRan < burst,
             qPrintable(QString::number(sink.writtenWhenTheTimerRan)));
    QCOMPARE(sink.data, ramp(0, burst));
    input.stop();
}

// The producer has handed over audio (and maybe its failure) but the input's thread has not
// woken yet when the client stops: the audio still reaches the client, and the failure is
// what the stop reports.
void tst_CaptureStream::stopTakesWhatTheProducerHandedOver_data()
{
    QTest::addColumn<bool>("fails");
    QTest::newRow("audio only") << false;
    QTest::newRow("audio, then a failure") << true;
}

void tst_CaptureStream::stopTakesWhatTheProducerHandedOver()
{
    QFETCH(bool, fails);
    TestCapture input;
    input.setFormat(pcmFormat(8000, 1, 16));
    input.setBufferSize(8000);
    RecordingSink sink;
    QSignalSpy states(&input, &QAbstractAudioInput::stateChanged);
    input.start(&sink);
    std::atomic<bool> handedOver { false };
    input.runProducer([&](const std::atomic<bool> &) {
        input.queueCaptured(ramp(0, 600).constData(), 600);
        if (fails)
            input.endCapture(TestCapture::Ending::Failed);
        handedOver = true;
    });
    while (!handedOver)
        std::this_thread::yield(); // no event loop: the wake-up stays pending
    input.stop();
    QCOMPARE(sink.data, ramp(0, 600));
    QCOMPARE(input.processedUSecs(), qint64(37500));
    QCOMPARE(input.state(), QAudio::StoppedState);
    QCOMPARE(input.error(), fails ? QAudio::IOError : QAudio::NoError);
    QCOMPARE(states.count(), 2);
    QCOMPARE(states.at(1).at(0).value<QAudio::State>(), QAudio::StoppedState);
    QCOMPARE(input.closes, 1);
}

// A client's device that takes 100 bytes per write, the producer's last audio, then the end.
void tst_CaptureStream::shortWritesGetTheRestAfterTheSourceRanDry()
{
    TestCapture input;
    input.setFormat(pcmFormat(8000, 1, 16));
    input.setBufferSize(8000);
    TrickleSink sink;
    input.start(&sink);
    input.runProducer([&input](const std::atomic<bool> &) {
        input.queueCaptured(ramp(0, 1000).constData(), 1000);
        input.endCapture(TestCapture::Ending::Drained);
    });
    QTRY_COMPARE_WITH_TIMEOUT(input.state(), QAudio::IdleState, Timeout);
    QCOMPARE(input.pauses, 1);
    QTRY_COMPARE_WITH_TIMEOUT(sink.data.size(), 1000, Timeout);
    QCOMPARE(sink.data, ramp(0, 1000));
    QCOMPARE(input.processedUSecs(), 500 * 1000000LL / 8000);
}

void tst_CaptureStream::stopInTheStartReportStartsNothing()
{
    TestCapture input;
    input.setFormat(pcmFormat(8000, 1, 16));
    QBuffer sink;
    QVERIFY(sink.open(QIODevice::WriteOnly));
    QSignalSpy states(&input, &QAbstractAudioInput::stateChanged);
    connect(&input, &QAbstractAudioInput::stateChanged, &input, [&input](QAudio::State state) {
        if (state == QAudio::ActiveState)
            input.stop();
    });
    input.start(&sink);
    QCOMPARE(input.starts, 0);
    QCOMPARE(input.closes, 1);
    QCOMPARE(input.state(), QAudio::StoppedState);
    QCOMPARE(states.count(), 2);
    QCOMPARE(states.at(0).at(0).value<QAudio::State>(), QAudio::ActiveState);
    QCOMPARE(states.at(1).at(0).value<QAudio::State>(), QAudio::StoppedState);
}

// The producer never waits: whatever the input's thread is late for is lost as overruns, and
// what reaches the client is the stream of accepted chunks, in order, written on the client's
// thread, and nothing after stop().
void tst_CaptureStream::noWriteAfterStopWhileAProducerHammers()
{
    TestCapture input;
    input.setFormat(pcmFormat(48000, 2, 16));
    RecordingSink sink;
    input.start(&sink);
    QByteArray accepted; // the producer's own until it is joined
    input.runProducer([&input, &accepted](const std::atomic<bool> &quit) {
        qint64 offset = 0;
        while (!quit) {
            const QByteArray chunk = ramp(offset, 960);
            if (input.queueCaptured(chunk.constData(), chunk.size()) > 0)
                accepted += chunk;
            offset += chunk.size();
        }
    });
    QTRY_VERIFY_WITH_TIMEOUT(sink.data.size() > 200000, Timeout);
    input.stop();
    sink.stopped = true;
    QTest::qWait(50);
    QCOMPARE(sink.lateWrites.load(), 0);
    QCOMPARE(sink.foreignWrites.load(), 0);
    QVERIFY(accepted.startsWith(sink.data));
    QCOMPARE(input.processedUSecs(), sink.data.size() / 4 * 1000000LL / 48000);
}

QTEST_GUILESS_MAIN(tst_CaptureStream)
#include "tst_capturestream.moc"
