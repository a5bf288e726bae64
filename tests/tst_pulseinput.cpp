// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "pulsetestsupport.h"
#include "testsupport.h"

#include <QAudioDeviceInfo>
#include <QAudioInput>
#include <QBuffer>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QThread>
#include <QtEndian>
#include <QtTest>

#include <cmath>
#include <memory>
#include <utility>

using TestSupport::pcmFormat;

// Capture streams from a real server through the framework's QAudioInput: a known signal
// played into a null sink and recorded from its monitor, in push and pull mode, with volume,
// suspend/resume, notify and the faults a server brings (it dies, the source goes away).
class tst_PulseInput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void bitExact_data();
    void bitExact();
    void surroundInWavOrder();
    void longFragmentsWaitInTheServer_data();
    void longFragmentsWaitInTheServer();
    void periodAndBuffer_data();
    void periodAndBuffer();
    void volumeScalesThisStreamOnly_data();
    void volumeScalesThisStreamOnly();
    void suspendResume_data();
    void suspendResume();
    void serverGone_data();
    void serverGone();
    void sourceGoneBeforeStart_data();
    void sourceGoneBeforeStart();
    void sourceRemovedMidTake_data();
    void sourceRemovedMidTake();
    void stopTakesWhatIsInFlight_data();
    void stopTakesWhatIsInFlight();
    void slowClient_data();
    void slowClient();
    void serverStopsAnswering_data();
    void serverStopsAnswering();
    void manyStreamsOneConnection_data();
    void manyStreamsOneConnection();
};

namespace {

const QAudioFormat Stereo16 = pcmFormat(48000, 2, 16);

// Collects what a pull-mode input delivers.
class PullReader : public QObject
{
public:
    PullReader(QAudioInput *input)
    {
        device = input->start();
        if (device)
            connect(device, &QIODevice::readyRead, this, [this] { data += device->readAll(); });
    }
    QIODevice *device = nullptr;
    QByteArray data;
};

struct Capture
{
    std::unique_ptr<QAudioInput> input;
    QBuffer buffer; // push mode
    std::unique_ptr<PullReader> reader; // pull mode
    QByteArray data() const { return reader ? reader->data : buffer.data(); }
};

bool startCapture(Capture *capture, const QAudioDeviceInfo &device, const QAudioFormat &format,
                  bool pull)
{
    capture->input = std::make_unique<QAudioInput>(device, format);
    if (pull) {
        capture->reader = std::make_unique<PullReader>(capture->input.get());
        return capture->reader->device != nullptr;
    }
    capture->buffer.open(QIODevice::ReadWrite);
    capture->input->start(&capture->buffer);
    return capture->input->state() == QAudio::ActiveState;
}

bool waitForAudio(const Capture &capture, int bytes)
{
    QElapsedTimer timer;
    timer.start();
    while (capture.data().size() < bytes && timer.elapsed() < 10000)
        QTest::qWait(10);
    return capture.data().size() >= bytes;
}

// Plays `signal` into the sink "null" and waits until it has been played and recorded.
bool playIntoNull(PulseServer *server, const QByteArray &signal)
{
    std::unique_ptr<QProcess> player
        = server->play(QStringLiteral("null"), signal, QStringLiteral("s16le"), 48000, 2);
    if (!player)
        return false;
    QElapsedTimer timer;
    timer.start();
    while (player->state() != QProcess::NotRunning && timer.elapsed() < 20000)
        QTest::qWait(20);
    QTest::qWait(300);
    return player->exitStatus() == QProcess::NormalExit && player->exitCode() == 0;
}

double peakOf(const QByteArray &data)
{
    int peak = 0;
    for (int i = 0; i + 1 < data.size(); i += 2)
        peak = qMax(peak, qAbs(int(qFromLittleEndian<qint16>(data.constData() + i))));
    return peak;
}

} // namespace

void tst_PulseInput::initTestCase()
{
    TestSupport::setVirtualDevices("[]");
    PulseTestSupport::startServers();
}

void tst_PulseInput::cleanupTestCase()
{
    PulseTestSupport::stopServers();
}

void tst_PulseInput::bitExact_data()
{
    PulseTestSupport::addServerColumn();
    QTest::addColumn<bool>("pull");
    QTest::addColumn<int>("stallMs"); // the application's thread blocks that long, once
    PulseTestSupport::serverRow("pulseaudio", "pulseaudio push") << false << 0;
    PulseTestSupport::serverRow("pulseaudio", "pulseaudio pull") << true << 0;
    PulseTestSupport::serverRow("pipewire", "pipewire push") << false << 0;
    PulseTestSupport::serverRow("pipewire", "pipewire pull") << true << 0;
    PulseTestSupport::serverRow("pulseaudio", "pulseaudio push, the application stalls")
        << false << 700;
    PulseTestSupport::serverRow("pulseaudio", "pulseaudio pull, the application stalls")
        << true << 700;
}

// A frame counter played into the null sink in its own format arrives bit-exact, unbroken
// and in order, from the sink's monitor recorded in that format, also when the application's
// thread stops taking it for a while.
void tst_PulseInput::bitExact()
{
    PULSE_SERVER_FOR_ROW(server);
    QFETCH(bool, pull);
    QFETCH(int, stallMs);
    const QAudioDeviceInfo monitor
        = PulseTestSupport::inputNamed(QStringLiteral("Monitor of Null"));
    QVERIFY(!monitor.isNull());
    // PipeWire on a loaded machine now and then breaks the player's own signal (other frames
    // in the middle of it, from the player's side of its graph); such a run is played again,
    // four times at most (on two busy cores three were not always enough), and says so.
    // PulseAudio gets one go.
    const int attempts = QByteArray(QTest::currentDataTag()).startsWith("pipewire") ? 5 : 1;
    const QByteArray signal = PulseTestSupport::frameCounter(48000);
    std::unique_ptr<Capture> capture;
    std::unique_ptr<QSignalSpy> notifies;
    QByteArray recorded;
    int at = -1;
    bool stalled = false; // outlives every capture that may stall on it
    for (int attempt = 1;; ++attempt) {
        capture = std::make_unique<Capture>();
        QVERIFY(startCapture(capture.get(), monitor, Stereo16, pull));
        notifies = std::make_unique<QSignalSpy>(capture->input.get(), &QAudioInput::notify);
        capture->input->setNotifyInterval(100);
        // The stream runs before the signal starts, so the signal's first frame is recorded.
        QVERIFY(waitForAudio(*capture, 48000 * 4 / 5));

        if (stallMs > 0) {
            connect(capture->input.get(), &QAudioInput::notify, this, [&stalled, stallMs] {
                if (!std::exchange(stalled, true))
                    QThread::msleep(stallMs);
            });
        }
        QVERIFY(playIntoNull(server, signal));
        // What has come is handed over (readyRead, notify) before the stop: if this process was
        // kept waiting, the wait above may have ended before it was, and the ring holds two
        // seconds.
        QCoreApplication::processEvents();
        capture->input->stop();
        QCOMPARE(capture->input->state(), QAudio::StoppedState);
        QCOMPARE(capture->input->error(), QAudio::NoError);

        recorded = capture->data();
        at = recorded.indexOf(signal);
        if (at >= 0 || attempt == attempts)
            break;
        qWarning("attempt %d: %s; played again", attempt,
                 qPrintable(PulseTestSupport::describeCounter(recorded)));
    }
    QVERIFY2(at >= 0, qPrintable(PulseTestSupport::describeCounter(recorded)));
    QCOMPARE(at % 4, 0);
    // Before it, silence only: nothing reordered or repeated.
    QCOMPARE(recorded.left(at), QByteArray(at, '\0'));
    // processedUSecs counts the bytes delivered; notify once per 100 ms of them.
    // (In pull mode what came between that hand-over and the stop is in the input's buffer,
    // unread.)
    const qint64 frames = recorded.size() / 4;
    if (pull) {
        const qint64 unread = capture->input->processedUSecs() - frames * 1000000 / 48000;
        QVERIFY2(unread >= 0
                     && unread <= qint64(capture->input->bufferSize()) / 4 * 1000000 / 48000,
                 qPrintable(QString::number(unread)));
    } else {
        QCOMPARE(capture->input->processedUSecs(), frames * 1000000 / 48000);
    }
    QVERIFY2(
        qAbs(notifies->count() - int(frames / 4800)) <= 1,
        qPrintable(QStringLiteral("%1 notifies for %2 frames").arg(notifies->count()).arg(frames)));
}

// Qt's formats carry no channel layout; files and applications take several channels in
// WAV's order (front left, front right, centre, LFE, rear left, rear right). A 5.1 player
// that names its channels arrives with each channel in that place.
void tst_PulseInput::surroundInWavOrder()
{
    QString why;
    PulseServer *server = PulseTestSupport::server("pulseaudio", &why);
    if (!server)
        QSKIP(qPrintable(why));
    const int module
        = server->loadNullSink(QStringLiteral("surround"), QStringLiteral("s16le"), 48000, 6,
                               QStringLiteral("Surround"), QStringLiteral("surround-51"));
    QVERIFY(module >= 0);
    const auto unload = qScopeGuard([&] { server->unloadModule(module); });
    const QAudioDeviceInfo monitor
        = PulseTestSupport::inputNamed(QStringLiteral("Monitor of Surround"));
    QVERIFY(!monitor.isNull());

    // Each channel holds its place in WAV's order, times 1000, for half a second.
    QByteArray frame;
    for (qint16 channel = 1; channel <= 6; ++channel) {
        const qint16 value = qToLittleEndian<qint16>(qint16(channel * 1000));
        frame.append(reinterpret_cast<const char *>(&value), 2);
    }
    const QByteArray signal = frame.repeated(24000);
    Capture capture;
    QVERIFY(startCapture(&capture, monitor, pcmFormat(48000, 6, 16), false));
    QVERIFY(waitForAudio(capture, 48000 * 12 / 5));
    std::unique_ptr<QProcess> player = server->play(
        QStringLiteral("surround"), signal, QStringLiteral("s16le"), 48000, 6,
        QStringLiteral("front-left,front-right,front-center,lfe,rear-left,rear-right"));
    QVERIFY(player);
    QVERIFY(player->waitForFinished(20000));
    QTest::qWait(300);
    capture.input->stop();
    QCOMPARE(capture.input->error(), QAudio::NoError);

    const QByteArray recorded = capture.data();
    const int at = recorded.indexOf(frame);
    // Otherwise the message shows the first frame with sound, channel by channel.
    QStringList heard;
    for (int i = 0; i + frame.size() <= recorded.size() && heard.isEmpty(); i += frame.size()) {
        if (recorded.mid(i, frame.size()).count('\0') == frame.size())
            continue;
        for (int channel = 0; channel < 6; ++channel)
            heard << QString::number(
                qFromLittleEndian<qint16>(recorded.constData() + i + 2 * channel));
    }
    QVERIFY2(at >= 0 && at % frame.size() == 0,
             qPrintable(QStringLiteral("heard %1").arg(heard.join(QLatin1Char(' ')))));
    QVERIFY(recorded.mid(at).startsWith(signal));
}

void tst_PulseInput::longFragmentsWaitInTheServer_data()
{
    PulseTestSupport::addServerColumn();
    PulseTestSupport::serverRow("pulseaudio", "pulseaudio sine source");
}

// The sine source has a fixed latency of its own and sends fragments of a second or more at
// once, more than the input's ring holds while the application writes the last one out: they
// wait in the server for room instead of being dropped.
void tst_PulseInput::longFragmentsWaitInTheServer()
{
    PULSE_SERVER_FOR_ROW(server);
    Q_UNUSED(server);
    const QAudioDeviceInfo sine
        = PulseTestSupport::inputNamed(QStringLiteral("Sine source at 440 Hz"));
    QVERIFY(!sine.isNull());
    static QAtomicInt overruns;
    static QtMessageHandler previous;
    overruns = 0;
    previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext &context, const QString &message) {
            if (message.contains(QLatin1String("overrun")))
                overruns.ref();
            previous(type, context, message);
        });
    const auto restore = qScopeGuard([] { qInstallMessageHandler(previous); });

    const QAudioFormat format = sine.preferredFormat();
    Capture capture;
    QVERIFY(startCapture(&capture, sine, format, false));
    QVERIFY(waitForAudio(capture, format.bytesForDuration(4 * 1000 * 1000)));
    capture.input->stop();
    QCOMPARE(capture.input->error(), QAudio::NoError);
    QCOMPARE(overruns.loadAcquire(), 0);
}

void tst_PulseInput::periodAndBuffer_data()
{
    PulseTestSupport::addServerRows();
}

// 20 ms periods unless asked otherwise; a buffer size set before the start is kept.
void tst_PulseInput::periodAndBuffer()
{
    PULSE_SERVER_FOR_ROW(server);
    const QAudioDeviceInfo monitor
        = PulseTestSupport::inputNamed(QStringLiteral("Monitor of Null"));
    QVERIFY(!monitor.isNull());
    {
        Capture capture;
        QVERIFY(startCapture(&capture, monitor, Stereo16, false));
        QCOMPARE(capture.input->periodSize(), 48000 / 50 * 4);
        QVERIFY(capture.input->bufferSize() >= capture.input->periodSize());
        QVERIFY(waitForAudio(capture, 4 * 4800));
    }
    Capture capture;
    capture.input = std::make_unique<QAudioInput>(monitor, Stereo16);
    capture.input->setBufferSize(48000 * 4);
    capture.buffer.open(QIODevice::ReadWrite);
    capture.input->start(&capture.buffer);
    QCOMPARE(capture.input->bufferSize(), 48000 * 4);
    QVERIFY(waitForAudio(capture, 4 * 4800));
}

void tst_PulseInput::volumeScalesThisStreamOnly_data()
{
    PulseTestSupport::addServerRows();
}

// Half volume halves the recorded samples; the source's own volume, which other applications
// share, stays where it was.
void tst_PulseInput::volumeScalesThisStreamOnly()
{
    PULSE_SERVER_FOR_ROW(server);
    const QAudioDeviceInfo monitor
        = PulseTestSupport::inputNamed(QStringLiteral("Monitor of Null"));
    QVERIFY(!monitor.isNull());
    const QByteArray before
        = server->pactl({ QStringLiteral("get-source-volume"), QStringLiteral("null.monitor") });
    QVERIFY(!before.isNull());

    QByteArray loud(48000 / 2 * 4, Qt::Uninitialized);
    for (int i = 0; i < loud.size() / 2; ++i)
        qToLittleEndian<qint16>(qint16(i % 2 ? 20000 : -20000), loud.data() + 2 * i);
    Capture capture;
    QVERIFY(startCapture(&capture, monitor, Stereo16, false));
    capture.input->setVolume(0.5);
    QCOMPARE(capture.input->volume(), 0.5);
    QVERIFY(waitForAudio(capture, 48000 * 4 / 5));
    QVERIFY(playIntoNull(server, loud));
    capture.input->stop();
    QCOMPARE(peakOf(capture.data()), 10000.0);
    QCOMPARE(server->pactl({ QStringLiteral("get-source-volume"), QStringLiteral("null.monitor") }),
             before);
}

void tst_PulseInput::suspendResume_data()
{
    PulseTestSupport::addServerRows();
}

// Suspended, the stream is corked: nothing arrives; resumed, the audio flows again.
void tst_PulseInput::suspendResume()
{
    PULSE_SERVER_FOR_ROW(server);
    const QAudioDeviceInfo monitor
        = PulseTestSupport::inputNamed(QStringLiteral("Monitor of Null"));
    QVERIFY(!monitor.isNull());
    Capture capture;
    QVERIFY(startCapture(&capture, monitor, Stereo16, false));
    QSignalSpy states(capture.input.get(), &QAudioInput::stateChanged);
    QVERIFY(waitForAudio(capture, 4 * 4800));
    capture.input->suspend();
    QCOMPARE(capture.input->state(), QAudio::SuspendedState);
    QCOMPARE(states.count(), 1);
    QCOMPARE(states.at(0).at(0).value<QAudio::State>(), QAudio::SuspendedState);
    QTest::qWait(100); // anything already on its way is handed over
    const int held = capture.data().size();
    const qint64 processed = capture.input->processedUSecs();
    QTest::qWait(400);
    QCOMPARE(capture.data().size(), held);
    QCOMPARE(capture.input->processedUSecs(), processed);
    capture.input->resume();
    QCOMPARE(capture.input->state(), QAudio::ActiveState);
    QCOMPARE(states.count(), 2);
    QCOMPARE(states.at(1).at(0).value<QAudio::State>(), QAudio::ActiveState);
    QVERIFY(waitForAudio(capture, held + 4 * 4800));
    capture.input->stop();
}

void tst_PulseInput::serverGone_data()
{
    QTest::addColumn<bool>("killServer");
    QTest::addColumn<bool>("pull");
    QTest::newRow("daemon killed, push") << true << false;
    QTest::newRow("daemon killed, pull") << true << true;
    QTest::newRow("source unloaded, push") << false << false;
    QTest::newRow("source unloaded, pull") << false << true;
}

// The stream ends with Stopped and IOError, once; what was captured stays delivered.
void tst_PulseInput::serverGone()
{
    QFETCH(bool, killServer);
    QFETCH(bool, pull);
    if (!PulseServer::missing(PulseServer::Kind::PulseAudio).isEmpty())
        QSKIP(qPrintable(PulseServer::missing(PulseServer::Kind::PulseAudio)));
    PulseServer own; // not the shared one: this one is killed
    QString why;
    QVERIFY2(own.start(&why), qPrintable(why));
    own.use();
    const int module = own.loadNullSink(QStringLiteral("doomed"), QStringLiteral("s16le"), 48000, 2,
                                        QStringLiteral("Doomed"));
    QVERIFY(module >= 0);
    const QAudioDeviceInfo device
        = PulseTestSupport::inputNamed(QStringLiteral("Monitor of Doomed"));
    QVERIFY(!device.isNull());
    Capture capture;
    QVERIFY(startCapture(&capture, device, Stereo16, pull));
    QVERIFY(waitForAudio(capture, 4 * 4800));
    QSignalSpy states(capture.input.get(), &QAudioInput::stateChanged);
    if (killServer)
        own.kill();
    else
        QVERIFY(own.unloadModule(module));
    QTRY_COMPARE(capture.input->state(), QAudio::StoppedState);
    QCOMPARE(capture.input->error(), QAudio::IOError);
    QCOMPARE(states.count(), 1);
    QCOMPARE(states.at(0).at(0).value<QAudio::State>(), QAudio::StoppedState);
    const int kept = capture.data().size();
    QVERIFY(kept >= 4 * 4800);
    QCOMPARE(kept % 4, 0);
    QTest::qWait(200);
    QCOMPARE(capture.data().size(), kept);
    capture.input->stop();
    QCOMPARE(states.count(), 1);
}

void tst_PulseInput::sourceGoneBeforeStart_data()
{
    QTest::addColumn<bool>("pull");
    QTest::newRow("push") << false;
    QTest::newRow("pull") << true;
}

// A source listed, then removed before the stream opens: OpenError, and the input can still
// record from another source afterwards.
void tst_PulseInput::sourceGoneBeforeStart()
{
    QFETCH(bool, pull);
    QString why;
    PulseServer *server = PulseTestSupport::server("pulseaudio", &why);
    QVERIFY2(server, qPrintable(why));
    const int module = server->loadNullSink(QStringLiteral("gone"), QStringLiteral("s16le"), 48000,
                                            2, QStringLiteral("Gone"));
    QVERIFY(module >= 0);
    const QAudioDeviceInfo device = PulseTestSupport::inputNamed(QStringLiteral("Monitor of Gone"));
    QVERIFY(!device.isNull());
    QVERIFY(server->unloadModule(module));
    QAudioInput input(device, Stereo16);
    QSignalSpy states(&input, &QAudioInput::stateChanged);
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("Monitor of Gone: the server refused")));
    if (pull)
        QVERIFY(!input.start());
    else
        input.start(&buffer);
    QCOMPARE(input.state(), QAudio::StoppedState);
    QCOMPARE(input.error(), QAudio::OpenError);
    QTest::qWait(200); // nothing more is reported later
    QCOMPARE(states.count(), 1);
    QCOMPARE(input.error(), QAudio::OpenError);
    QCOMPARE(buffer.size(), 0);
}

void tst_PulseInput::sourceRemovedMidTake_data()
{
    PulseTestSupport::addServerRows();
}

// A source that goes while it records (a headset unplugged) ends the take as a device failure,
// on either server: the stream is never moved to another source behind the client's back.
void tst_PulseInput::sourceRemovedMidTake()
{
    PULSE_SERVER_FOR_ROW(server);
    const int module = server->loadNullSink(QStringLiteral("unplugged"), QStringLiteral("s16le"),
                                            48000, 2, QStringLiteral("Unplugged"));
    QVERIFY(module >= 0);
    const QAudioDeviceInfo device
        = PulseTestSupport::inputNamed(QStringLiteral("Monitor of Unplugged"));
    QVERIFY(!device.isNull());
    Capture capture;
    QVERIFY(startCapture(&capture, device, Stereo16, false));
    QVERIFY(waitForAudio(capture, 4 * 4800));
    QSignalSpy states(capture.input.get(), &QAudioInput::stateChanged);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Monitor of Unplugged")));
    QVERIFY(server->unloadModule(module));
    QTRY_COMPARE(capture.input->state(), QAudio::StoppedState);
    QCOMPARE(capture.input->error(), QAudio::IOError);
    QCOMPARE(states.count(), 1);
    QCOMPARE(capture.data().size() % 4, 0);
}

void tst_PulseInput::stopTakesWhatIsInFlight_data()
{
    PulseTestSupport::addServerRows();
}

// Stopped the moment the player has played its last frame, with the end of the signal still on
// its way from the server: the stop reads it first, so the whole counter reaches the client.
// (Push mode: a pull-mode client reads what it wants before it stops.)
void tst_PulseInput::stopTakesWhatIsInFlight()
{
    PULSE_SERVER_FOR_ROW(server);
    const QAudioDeviceInfo monitor
        = PulseTestSupport::inputNamed(QStringLiteral("Monitor of Null"));
    QVERIFY(!monitor.isNull());
    const int attempts = server->kind() == PulseServer::Kind::PipeWire ? 3 : 1;
    const QByteArray signal = PulseTestSupport::frameCounter(9600);
    QByteArray recorded;
    for (int attempt = 1;; ++attempt) {
        Capture capture;
        QVERIFY(startCapture(&capture, monitor, Stereo16, false));
        QVERIFY(waitForAudio(capture, 4 * 4800));
        std::unique_ptr<QProcess> player
            = server->play(QStringLiteral("null"), signal, QStringLiteral("s16le"), 48000, 2);
        QVERIFY(player);
        // Blocks the event loop: nothing of the input's is handed over meanwhile.
        QVERIFY(player->waitForFinished(20000));
        QCOMPARE(player->exitCode(), 0);
        capture.input->stop();
        QCOMPARE(capture.input->error(), QAudio::NoError);
        recorded = capture.data();
        if (recorded.contains(signal) || attempt == attempts)
            break;
        qWarning("attempt %d: %s; played again", attempt,
                 qPrintable(PulseTestSupport::describeCounter(recorded)));
    }
    QVERIFY2(recorded.contains(signal), qPrintable(PulseTestSupport::describeCounter(recorded)));
}

namespace {

// A client's device as slow as a disk that stalls: every write blocks for a while.
class SlowDevice : public QIODevice
{
public:
    SlowDevice(int delayMs, int writes)
        : delayMs(delayMs)
        , slowWrites(writes)
    {
        open(QIODevice::WriteOnly);
    }
    QByteArray data;
    int delayMs;
    int slowWrites; // -1: every write

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *bytes, qint64 length) override
    {
        if (slowWrites != 0) {
            QThread::msleep(delayMs);
            if (slowWrites > 0)
                --slowWrites;
        }
        data.append(bytes, int(length));
        return length;
    }
};

} // namespace

void tst_PulseInput::slowClient_data()
{
    QTest::addColumn<QAudioFormat>("format");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<int>("slowWrites");
    QTest::addColumn<bool>("fails");
    // Two seconds in the ring and the rest in the server's buffer hold a long stall.
    QTest::newRow("one stall of 3 s, the server holds it") << Stereo16 << 3000 << 1 << false;
    // 6 MB a second against 64 KiB a second for 6 s: more than the ring's two seconds and the
    // server's 4 MiB hold. (The client is fast again afterwards, so the ring's two seconds
    // reach it before the failure is reported.)
    QTest::newRow("slower than the audio for longer than the server holds")
        << pcmFormat(192000, 8, 32) << 1000 << 6 << true;
}

// Audio is never dropped in silence: what the server can hold waits there and arrives
// unbroken; a client that falls further behind ends the stream as a failure, with everything
// before the end delivered.
void tst_PulseInput::slowClient()
{
    QFETCH(QAudioFormat, format);
    QFETCH(int, delayMs);
    QFETCH(int, slowWrites);
    QFETCH(bool, fails);
    QString why;
    PulseServer *server = PulseTestSupport::server("pulseaudio", &why);
    QVERIFY2(server, qPrintable(why));
    const QAudioDeviceInfo monitor
        = PulseTestSupport::inputNamed(QStringLiteral("Monitor of Null"));
    QVERIFY(!monitor.isNull());
    QAudioInput input(monitor, format);
    SlowDevice device(delayMs, 0);
    input.start(&device);
    QCOMPARE(input.state(), QAudio::ActiveState);
    QTRY_VERIFY(device.data.size() >= format.bytesForDuration(500000));
    const QByteArray signal = PulseTestSupport::frameCounter(48000);
    std::unique_ptr<QProcess> player;
    if (!fails) {
        player = server->play(QStringLiteral("null"), signal, QStringLiteral("s16le"), 48000, 2);
        QVERIFY(player);
    } else {
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("fell .* behind the audio")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("could not be kept")));
    }
    device.slowWrites = slowWrites;
    if (fails) {
        QTRY_COMPARE_WITH_TIMEOUT(input.state(), QAudio::StoppedState, 30000);
        QCOMPARE(input.error(), QAudio::IOError);
        QCOMPARE(device.data.size() % format.bytesPerFrame(), 0);
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(player->state(), QProcess::NotRunning, 20000);
    QTest::qWait(300);
    input.stop();
    QCOMPARE(input.error(), QAudio::NoError);
    QVERIFY2(device.data.contains(signal),
             qPrintable(PulseTestSupport::describeCounter(device.data)));
}

void tst_PulseInput::serverStopsAnswering_data()
{
    QTest::addColumn<bool>("pause");
    QTest::newRow("the take runs on") << false;
    QTest::newRow("the application pauses") << true;
}

// A server under SIGSTOP: a pause waits one short bound, the take ends as a device failure
// within a few seconds, and the stop returns at once.
void tst_PulseInput::serverStopsAnswering()
{
    QFETCH(bool, pause);
    if (!PulseServer::missing(PulseServer::Kind::PulseAudio).isEmpty())
        QSKIP(qPrintable(PulseServer::missing(PulseServer::Kind::PulseAudio)));
    PulseServer own;
    QString why;
    QVERIFY2(own.start(&why), qPrintable(why));
    own.use();
    const auto thaw = qScopeGuard([&] { own.thaw(); });
    const QAudioDeviceInfo device = PulseTestSupport::inputNamed(QStringLiteral("Monitor of Null"));
    QVERIFY(!device.isNull());
    Capture capture;
    QVERIFY(startCapture(&capture, device, Stereo16, false));
    QVERIFY(waitForAudio(capture, 4 * 4800));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("stopped answering")));
    own.freeze();
    QElapsedTimer timer;
    timer.start();
    if (pause) {
        capture.input->suspend();
        const qint64 pauseMs = timer.elapsed();
        qInfo("suspend() with the server stopped: %lld ms", pauseMs);
        QVERIFY2(pauseMs < 2500, qPrintable(QString::number(pauseMs)));
    }
    QTRY_COMPARE_WITH_TIMEOUT(capture.input->state(), QAudio::StoppedState, 8000);
    QCOMPARE(capture.input->error(), QAudio::IOError);
    qInfo("the take ended %lld ms after the server stopped", timer.elapsed());
    timer.restart();
    capture.input->stop();
    QVERIFY2(timer.elapsed() < 200, qPrintable(QString::number(timer.elapsed())));
    // The server is remembered as unavailable: a new input does not wait for it again.
    timer.restart();
    QAudioInput again(device, Stereo16);
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot reach")));
    again.start(&buffer);
    QCOMPARE(again.error(), QAudio::OpenError);
    QVERIFY2(timer.elapsed() < 200, qPrintable(QString::number(timer.elapsed())));
}

void tst_PulseInput::manyStreamsOneConnection_data()
{
    PulseTestSupport::addServerRows();
}

// More streams than the server lets clients in: they share the process's one connection.
void tst_PulseInput::manyStreamsOneConnection()
{
    PULSE_SERVER_FOR_ROW(server);
    const QAudioDeviceInfo monitor
        = PulseTestSupport::inputNamed(QStringLiteral("Monitor of Null"));
    QVERIFY(!monitor.isNull());
    constexpr int Streams = 70;
    std::vector<std::unique_ptr<Capture>> captures;
    for (int i = 0; i < Streams; ++i) {
        captures.push_back(std::make_unique<Capture>());
        QVERIFY2(startCapture(captures.back().get(), monitor, Stereo16, false),
                 qPrintable(QStringLiteral("stream %1 did not start").arg(i + 1)));
    }
    for (int i = 0; i < Streams; ++i)
        QVERIFY2(waitForAudio(*captures[size_t(i)], 4 * 4800),
                 qPrintable(QStringLiteral("stream %1 got no audio").arg(i + 1)));
    // The others keep taking their audio while each stop waits for the server's answer.
    for (auto &capture : captures) {
        QTest::qWait(20);
        capture->input->stop();
        QCOMPARE(capture->input->error(), QAudio::NoError);
    }
}

QTEST_GUILESS_MAIN(tst_PulseInput)
#include "tst_pulseinput.moc"
