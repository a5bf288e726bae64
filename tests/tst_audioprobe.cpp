// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

// Buffer probes: every block the input writes reaches every attached QAudioProbe, as a copy,
// exactly while a recording runs, and probes come and go without harming the recording.

#include "audiocaptureprobecontrol.h"
#include "probefanout.h"
#include "recordingdevice.h"
#include "recordingfile.h"
#include "testsupport.h"

#include <QAudioBuffer>
#include <QAudioProbe>
#include <QAudioRecorder>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMediaAudioProbeControl>
#include <QMediaObject>
#include <QMediaRecorderControl>
#include <QMediaService>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cstring>
#include <memory>
#include <vector>

using namespace TestSupport;

namespace {

// The virtual device every recording here uses: a mono 22050 Hz ramp, so that a probe
// reporting the device's 48 kHz stereo default instead of the recording's format shows.
constexpr int blockBytes = 4000;

QAudioFormat recordingFormat()
{
    QAudioFormat format;
    format.setCodec(QStringLiteral("audio/pcm"));
    format.setSampleRate(22050);
    format.setChannelCount(1);
    format.setSampleSize(16);
    format.setSampleType(QAudioFormat::SignedInt);
    format.setByteOrder(QAudioFormat::LittleEndian);
    return format;
}

QByteArray deviceJson(const QByteArray &extra)
{
    return "["
        + rampDevice(QStringLiteral("ramp"), 0,
                     "\"sampleRates\":[22050,48000],\"channelCounts\":[1,2],"
                     "\"preferred\":{\"sampleRate\":22050,\"channelCount\":1},"
                     "\"blockBytes\":"
                         + QByteArray::number(blockBytes) + ',' + extra)
        + "]";
}

// Everything one signal source of probed buffers delivered, in order.
class BufferLog
{
public:
    template<typename Sender> void listen(Sender *sender)
    {
        QObject::connect(sender, &Sender::audioBufferProbed,
                         [this](const QAudioBuffer &buffer) { buffers.append(buffer); });
    }

    QByteArray bytes() const
    {
        QByteArray all;
        for (const QAudioBuffer &buffer : buffers)
            all.append(buffer.constData<char>(), buffer.byteCount());
        return all;
    }

    QList<QAudioBuffer> buffers;
};

QByteArray dataSection(const QByteArray &file, bool wav)
{
    return wav ? file.mid(44) : file;
}

} // namespace

class tst_AudioProbe : public QObject
{
    Q_OBJECT

private slots:
    void deliverBuffer_data();
    void deliverBuffer();
    void longFragmentsWithinBound_data();
    void longFragmentsWithinBound();
    void probedBuffersEqualFile_data();
    void probedBuffersEqualFile();
    void releasedProbeControlStopsReceiving();
    void releasedDuringRecording();
    void probesThatComeAndGo();
    void splitFrames_data();
    void splitFrames();
    void slowReceiver_data();
    void slowReceiver();
    void buffersFreedWhileWorkerWrites();
    void keptBuffersKeepTheirBytes_data();
    void keptBuffersKeepTheirBytes();
    void probeDeletedDuringRecording();
    void recorderDeletedWhileRecording();
    void probesRequestedWhileWorkerWrites();
    void receiversActing_data();
    void receiversActing();
};

void tst_AudioProbe::deliverBuffer_data()
{
    QTest::addColumn<QAudioFormat>("format");
    QTest::addColumn<int>("blocks"); // written in a row, before the event loop runs
    QTest::addColumn<QByteArray>("backlogMs"); // 8 bytes per ms at this format
    QTest::addColumn<int>("expected");

    const QAudioFormat format = pcmFormat(8000, 1, 8, QAudioFormat::UnSignedInt);
    QTest::newRow("valid format") << format << 1 << QByteArray("8") << 1;
    QTest::newRow("invalid format") << QAudioFormat() << 1 << QByteArray("8") << 0;
    // The first block always goes, however large; the rest only while the backlog has room.
    QTest::newRow("first block beyond the limit") << format << 1 << QByteArray("1") << 1;
    QTest::newRow("backlog exactly at the limit") << format << 4 << QByteArray("32") << 4;
    QTest::newRow("backlog over the limit") << format << 5 << QByteArray("32") << 4;
    QTest::newRow("drops at the end") << format << 7 << QByteArray("16") << 2;
}

void tst_AudioProbe::deliverBuffer()
{
    QFETCH(QAudioFormat, format);
    QFETCH(int, blocks);
    QFETCH(QByteArray, backlogMs);
    QFETCH(int, expected);

    qputenv("QTAUDIOCAPTURE_PROBE_BACKLOG_MS", backlogMs);
    const auto unset = qScopeGuard([] { qunsetenv("QTAUDIOCAPTURE_PROBE_BACKLOG_MS"); });
    QTemporaryDir dir;
    RecordingFile file;
    ProbeFanOut probes;
    RecordingDevice device(&probes, &file);
    file.setFileName(dir.filePath(QStringLiteral("a.raw")));
    QVERIFY(file.open(false));
    QVERIFY(device.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    // Two controls share every block; each counts what it missed.
    AudioCaptureProbeControl first;
    AudioCaptureProbeControl second;
    probes.addProbe(&first);
    probes.addProbe(&second);
    QSignalSpy firstSpy(&first, &QMediaAudioProbeControl::audioBufferProbed);
    QSignalSpy secondSpy(&second, &QMediaAudioProbeControl::audioBufferProbed);
    QVERIFY(firstSpy.isValid());
    QVERIFY(secondSpy.isValid());
    probes.startProbes(format);

    // The writer reuses its block as soon as the write returns; the probe's buffer must not
    // see that.
    QByteArray block = rampBytes(7, 0, 64);
    const QByteArray original = block;
    for (int i = 0; i < blocks; ++i)
        QCOMPARE(device.write(block), qint64(block.size()));
    QCOMPARE(firstSpy.count(), 0); // queued, never emitted inside the writer's call
    block.fill('\x55');
    block.clear();
    probes.stopProbes();

    const int dropped = format.isValid() ? blocks - expected : 0;
    if (dropped > 0) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("falling behind")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("falling behind")));
    }
    QCoreApplication::sendPostedEvents(&probes);
    for (QSignalSpy *spy : { &firstSpy, &secondSpy }) {
        QCOMPARE(spy->count(), expected);
        for (const QList<QVariant> &arguments : qAsConst(*spy)) {
            const QAudioBuffer buffer = arguments.at(0).value<QAudioBuffer>();
            QCOMPARE(buffer.format(), format);
            QCOMPARE(buffer.startTime(), qint64(-1));
            QCOMPARE(QByteArray(buffer.constData<char>(), buffer.byteCount()), original);
        }
    }
    for (AudioCaptureProbeControl *control : { &first, &second }) {
        QCOMPARE(control->droppedBuffers(), qint64(dropped));
        QCOMPARE(control->droppedBytes(), qint64(dropped) * 64);
    }

    // Once the backlog has been emitted there is room again. After several blocks at once the
    // next comes from a timer, within milliseconds.
    probes.startProbes(format);
    QCOMPARE(device.write(original), qint64(original.size()));
    probes.stopProbes();
    QTRY_COMPARE(firstSpy.count(), expected + (format.isValid() ? 1 : 0));
    QCOMPARE(secondSpy.count(), firstSpy.count());
    file.finish();
}

void tst_AudioProbe::longFragmentsWithinBound_data()
{
    QTest::addColumn<int>("blockBytes");
    QTest::addColumn<int>("blocks"); // written in a row, before the event loop runs
    QTest::addColumn<int>("expected");

    // 8 kHz mono 8-bit: the default bound of 2 s is 16000 bytes, and never less than four of
    // the largest blocks.
    QTest::newRow("1.09 s fragments") << 8720 << 3 << 3;
    QTest::newRow("1.09 s fragments, more than four behind") << 8720 << 6 << 4;
    QTest::newRow("short blocks keep the bound") << 800 << 25 << 20;
}

void tst_AudioProbe::longFragmentsWithinBound()
{
    QFETCH(int, blockBytes);
    QFETCH(int, blocks);
    QFETCH(int, expected);

    // A source that hands out fragments of a second (PulseAudio's sine source) loses nothing to
    // a receiver that keeps up with them.
    QTemporaryDir dir;
    RecordingFile file;
    ProbeFanOut probes;
    RecordingDevice device(&probes, &file);
    file.setFileName(dir.filePath(QStringLiteral("a.raw")));
    QVERIFY(file.open(false));
    QVERIFY(device.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    AudioCaptureProbeControl control;
    probes.addProbe(&control);
    QSignalSpy spy(&control, &QMediaAudioProbeControl::audioBufferProbed);
    probes.startProbes(pcmFormat(8000, 1, 8, QAudioFormat::UnSignedInt));
    for (int i = 0; i < blocks; ++i)
        QCOMPARE(device.write(rampBytes(0, qint64(i) * blockBytes, blockBytes)),
                 qint64(blockBytes));
    probes.stopProbes();
    if (expected < blocks)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("falling behind")));
    QCoreApplication::sendPostedEvents(&probes);
    QCOMPARE(spy.count(), expected);
    QCOMPARE(control.droppedBuffers(), qint64(blocks - expected));
    file.finish();
}

void tst_AudioProbe::probedBuffersEqualFile_data()
{
    QTest::addColumn<QString>("container");

    QTest::newRow("wav") << QStringLiteral("audio/x-wav");
    QTest::newRow("raw") << QStringLiteral("audio/x-raw");
}

void tst_AudioProbe::probedBuffersEqualFile()
{
    QFETCH(QString, container);
    const bool wav = container == QLatin1String("audio/x-wav");
    const int blocks = 10;

    ScopedHome home;
    setVirtualDevices(deviceJson("\"pacing\":\"fast\",\"idleAfterBytes\":"
                                 + QByteArray::number(blocks * blockBytes)));

    QAudioRecorder recorder;
    QAudioProbe first;
    QAudioProbe second;
    QVERIFY(first.setSource(&recorder));
    QVERIFY(second.setSource(&recorder));
    BufferLog firstLog;
    BufferLog secondLog;
    firstLog.listen(&first);
    secondLog.listen(&second);

    QAudioEncoderSettings settings;
    recorder.setEncodingSettings(settings, QVideoEncoderSettings(), container);

    // Two recordings in turn: each probe must see exactly each file's data, so nothing from
    // before a start, from the header, or from after a stop (the header patch included).
    for (int take = 1; take <= 2; ++take) {
        const QString path = home.filePath(QStringLiteral("take%1").arg(take));
        QVERIFY(recorder.setOutputLocation(QUrl::fromLocalFile(path)));
        QTest::qWait(20);
        QVERIFY(firstLog.buffers.isEmpty());

        recorder.record();
        QTRY_COMPARE(firstLog.bytes().size(), blocks * blockBytes);
        recorder.stop();
        QCOMPARE(recorder.status(), QMediaRecorder::UnloadedStatus);
        QTest::qWait(20);

        const QByteArray file = readFile(recorder.actualLocation().toLocalFile());
        QCOMPARE(file.startsWith("RIFF"), wav);
        QCOMPARE(firstLog.bytes(), dataSection(file, wav));
        QCOMPARE(secondLog.bytes(), firstLog.bytes());
        QCOMPARE(firstLog.buffers.size(), blocks);
        QCOMPARE(secondLog.buffers.size(), blocks);
        for (const QAudioBuffer &buffer : qAsConst(firstLog.buffers)) {
            QCOMPARE(buffer.format(), recordingFormat());
            QCOMPARE(buffer.byteCount(), blockBytes);
        }
        firstLog.buffers.clear();
        secondLog.buffers.clear();
    }
}

void tst_AudioProbe::splitFrames_data()
{
    QTest::addColumn<QByteArray>("device");
    QTest::addColumn<int>("frameBytes");
    QTest::addColumn<int>("totalBytes");

    const auto device = [](int block, int total, const QByteArray &more) -> QByteArray {
        return "["
            + rampDevice(QStringLiteral("split"), 3,
                         "\"pacing\":\"fast\",\"blockBytes\":" + QByteArray::number(block)
                             + ",\"idleAfterBytes\":" + QByteArray::number(total) + more)
            + "]";
    };
    // Blocks that end inside a frame: a probe buffer holds whole frames only, so each block's
    // last part waits for the next one.
    QTest::newRow("1001-byte blocks, stereo 16-bit") << device(1001, 20020, {}) << 4 << 20020;
    QTest::newRow("1001-byte blocks, the recording ending mid-frame")
        << device(1001, 3003, {}) << 4 << 3003;
    QTest::newRow("3-byte blocks, stereo 16-bit") << device(3, 3000, {}) << 4 << 3000;
    QTest::newRow("3-byte blocks, from the writer thread")
        << device(3, 6000, ",\"thread\":\"worker\"") << 4 << 6000;
    QTest::newRow("1001-byte blocks, stereo 24-bit")
        << device(1001, 10010, ",\"preferred\":{\"sampleSize\":24}") << 6 << 10010;
}

void tst_AudioProbe::splitFrames()
{
    QFETCH(QByteArray, device);
    QFETCH(int, frameBytes);
    QFETCH(int, totalBytes);

    ScopedHome home;
    setVirtualDevices(device);
    QAudioRecorder recorder;
    QAudioProbe probe;
    QVERIFY(probe.setSource(&recorder));
    BufferLog log;
    log.listen(&probe);

    const QString path = home.filePath(QStringLiteral("split.wav"));
    QVERIFY(recorder.setOutputLocation(QUrl::fromLocalFile(path)));
    recorder.record();
    const int whole = totalBytes - totalBytes % frameBytes;
    QTRY_COMPARE(log.bytes().size(), whole);
    recorder.stop();
    QTest::qWait(20);

    // Joined, exactly the file's samples, less than one frame held back at the stop; every
    // buffer whole frames of the recording's format, so each starts on a frame boundary.
    const QByteArray data = readFile(path).mid(44);
    QCOMPARE(data.size(), totalBytes);
    QVERIFY(data == rampBytes(3, 0, totalBytes));
    QCOMPARE(log.bytes().size(), whole);
    QVERIFY(log.bytes() == data.left(whole));
    for (const QAudioBuffer &buffer : qAsConst(log.buffers)) {
        QCOMPARE(buffer.format().bytesPerFrame(), frameBytes);
        QVERIFY(buffer.byteCount() > 0);
        QCOMPARE(buffer.byteCount() % frameBytes, 0);
        QCOMPARE(buffer.frameCount() * frameBytes, buffer.byteCount());
    }
}

namespace {

int probeWarnings = 0;
QtMessageHandler previousHandler = nullptr;

void countProbeWarnings(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtWarningMsg && qstrcmp(context.category, "qtaudiocapture.probe") == 0) {
        ++probeWarnings;
        return;
    }
    previousHandler(type, context, text);
}

} // namespace

void tst_AudioProbe::slowReceiver_data()
{
    QTest::addColumn<QByteArray>("backlogMs"); // QTAUDIOCAPTURE_PROBE_BACKLOG_MS, null: unset
    QTest::addColumn<qint64>("bound"); // ms of audio that may wait, 0: no bound

    QTest::newRow("default bound") << QByteArray() << qint64(2000);
    QTest::newRow("bound set by the environment") << QByteArray("500") << qint64(500);
    QTest::newRow("bound lifted by the environment") << QByteArray("0") << qint64(0);
}

void tst_AudioProbe::slowReceiver()
{
    // A device far faster than real time while the receiving thread is blocked: what waits for
    // the receiver stays within the bound, the rest is dropped and counted with one warning,
    // and the file gets everything.
    QFETCH(QByteArray, backlogMs);
    QFETCH(qint64, bound);
    if (backlogMs.isNull())
        qunsetenv("QTAUDIOCAPTURE_PROBE_BACKLOG_MS");
    else
        qputenv("QTAUDIOCAPTURE_PROBE_BACKLOG_MS", backlogMs);
    const auto unset = qScopeGuard([] { qunsetenv("QTAUDIOCAPTURE_PROBE_BACKLOG_MS"); });
    ScopedHome home;
    const qint64 bytesPerSecond = 48000 * 4;
    const qint64 total = 20 * bytesPerSecond;
    setVirtualDevices("["
                      + rampDevice(QStringLiteral("fast"), 0,
                                   "\"pacing\":\"fast\",\"thread\":\"worker\",\"idleAfterBytes\":"
                                       + QByteArray::number(total))
                      + "]");
    QAudioRecorder recorder;
    QAudioProbe probe;
    QVERIFY(probe.setSource(&recorder));
    qint64 received = 0;
    QObject::connect(&probe, &QAudioProbe::audioBufferProbed,
                     [&](const QAudioBuffer &buffer) { received += buffer.byteCount(); });
    const QList<QMediaAudioProbeControl *> controls
        = recorder.mediaObject()->service()->findChildren<QMediaAudioProbeControl *>();
    QCOMPARE(controls.size(), 1);

    probeWarnings = 0;
    previousHandler = qInstallMessageHandler(countProbeWarnings);
    const QString path = home.filePath(QStringLiteral("fast.wav"));
    QVERIFY(recorder.setOutputLocation(QUrl::fromLocalFile(path)));
    recorder.record();
    // This thread takes no events until the writer is within one span of the end.
    const qint64 span = 64 * 1024;
    QElapsedTimer waited;
    waited.start();
    while (QFileInfo(path).size() < 44 + total - span && waited.elapsed() < 60000)
        QThread::msleep(5);
    QVERIFY(QFileInfo(path).size() >= 44 + total - span);
    QTRY_COMPARE(recorder.status(), QMediaRecorder::RecordingStatus);
    QTest::qWait(50);
    recorder.stop();
    QTest::qWait(50);
    qInstallMessageHandler(previousHandler);

    const qint64 dropped = controls.at(0)->property("droppedBytes").toLongLong();
    QCOMPARE(received + dropped, total);
    if (bound > 0) {
        QVERIFY(controls.at(0)->property("droppedBuffers").toLongLong() > 0);
        QVERIFY2(received <= bound * bytesPerSecond / 1000 + 2 * span,
                 qPrintable(QString::number(received)));
        QCOMPARE(probeWarnings, 1);
    } else {
        QCOMPARE(dropped, qint64(0));
        QCOMPARE(probeWarnings, 0);
    }
    const QByteArray file = readFile(path);
    QCOMPARE(file.size(), int(44 + total));
    QVERIFY(file.mid(44) == rampBytes(0, 0, total));
}

void tst_AudioProbe::buffersFreedWhileWorkerWrites()
{
    // Buffers made on the writer's thread and freed on this one while it goes on writing.
    ScopedHome home;
    setVirtualDevices(
        "[" + rampDevice(QStringLiteral("ramp"), 0, "\"periodMs\":1,\"thread\":\"worker\"") + "]");
    QAudioRecorder recorder;
    QAudioProbe probe;
    QVERIFY(probe.setSource(&recorder));
    QList<QAudioBuffer> held;
    QByteArray probed;
    int freed = 0;
    QObject::connect(&probe, &QAudioProbe::audioBufferProbed, [&](const QAudioBuffer &buffer) {
        probed.append(buffer.constData<char>(), buffer.byteCount());
        held.append(buffer);
        if (held.size() == 5) {
            freed += held.size();
            held.clear();
        }
    });
    const QString path = home.filePath(QStringLiteral("a.wav"));
    QVERIFY(recorder.setOutputLocation(QUrl::fromLocalFile(path)));
    recorder.record();
    QTRY_VERIFY_WITH_TIMEOUT(freed >= 3000, 30000);
    recorder.stop();
    QTest::qWait(20);
    held.clear();
    QCOMPARE(probed, readFile(path).mid(44));
}

void tst_AudioProbe::keptBuffersKeepTheirBytes_data()
{
    QTest::addColumn<QByteArray>("thread");

    QTest::newRow("input's thread") << QByteArray("input");
    QTest::newRow("worker thread") << QByteArray("worker");
}

void tst_AudioProbe::keptBuffersKeepTheirBytes()
{
    // The buffers a receiver lets go are written again with later blocks; one it keeps, or
    // that another probe keeps, must still hold its own block when the recording is over.
    QFETCH(QByteArray, thread);
    const int blocks = 300;
    // Faster than real time: every block must reach the receivers, none dropped.
    qputenv("QTAUDIOCAPTURE_PROBE_BACKLOG_MS", "0");
    const auto unset = qScopeGuard([] { qunsetenv("QTAUDIOCAPTURE_PROBE_BACKLOG_MS"); });
    ScopedHome home;
    setVirtualDevices(
        deviceJson("\"pacing\":\"fast\",\"thread\":\"" + thread
                   + "\",\"idleAfterBytes\":" + QByteArray::number(blocks * blockBytes)));
    QAudioRecorder recorder;
    QAudioProbe keeping;
    QAudioProbe dropping;
    QVERIFY(keeping.setSource(&recorder));
    QVERIFY(dropping.setSource(&recorder));
    struct Kept
    {
        QAudioBuffer buffer;
        qint64 offset;
    };
    std::vector<Kept> kept;
    qint64 received = 0;
    QByteArray dropped;
    QObject::connect(&keeping, &QAudioProbe::audioBufferProbed, [&](const QAudioBuffer &buffer) {
        if (received / blockBytes % 7 == 3)
            kept.push_back({ buffer, received });
        received += buffer.byteCount();
    });
    QObject::connect(&dropping, &QAudioProbe::audioBufferProbed, [&](const QAudioBuffer &buffer) {
        dropped.append(buffer.constData<char>(), buffer.byteCount());
    });
    const QString path = home.filePath(QStringLiteral("a.wav"));
    QVERIFY(recorder.setOutputLocation(QUrl::fromLocalFile(path)));
    recorder.record();
    QTRY_COMPARE(received, qint64(blocks) * blockBytes);
    recorder.stop();
    QTest::qWait(20);

    const QByteArray data = readFile(path).mid(44);
    QCOMPARE(dropped, data);
    QVERIFY(kept.size() > 10);
    for (const Kept &one : kept) {
        QCOMPARE(QByteArray(one.buffer.constData<char>(), one.buffer.byteCount()),
                 data.mid(int(one.offset), one.buffer.byteCount()));
    }
}

void tst_AudioProbe::releasedProbeControlStopsReceiving()
{
    ScopedHome home;
    setVirtualDevices(deviceJson("\"pacing\":\"fast\",\"idleAfterBytes\":40000"));

    QAudioRecorder recorder;
    QMediaService *service = recorder.mediaObject()->service();
    QVERIFY(service);

    // Each request makes and registers a control of its own; a released one is out of the
    // delivery at once and deleted from the event loop.
    auto *released = service->requestControl<QMediaAudioProbeControl *>();
    auto *kept = service->requestControl<QMediaAudioProbeControl *>();
    QVERIFY(released);
    QVERIFY(kept);
    QVERIFY(released != kept);
    QSignalSpy releasedSpy(released, &QMediaAudioProbeControl::audioBufferProbed);
    QSignalSpy keptSpy(kept, &QMediaAudioProbeControl::audioBufferProbed);
    QVERIFY(releasedSpy.isValid());
    QVERIFY(keptSpy.isValid());
    QPointer<QMediaAudioProbeControl> watch(released);
    service->releaseControl(released);
    QVERIFY(watch); // not under the caller's feet
    QTRY_VERIFY(!watch);

    QVERIFY(
        recorder.setOutputLocation(QUrl::fromLocalFile(home.filePath(QStringLiteral("a.wav")))));
    recorder.record();
    QTRY_COMPARE(keptSpy.count(), 10);
    recorder.stop();
    QTest::qWait(20);

    QCOMPARE(releasedSpy.count(), 0);
    QByteArray probed;
    for (const QList<QVariant> &arguments : qAsConst(keptSpy)) {
        const QAudioBuffer buffer = arguments.at(0).value<QAudioBuffer>();
        probed.append(buffer.constData<char>(), buffer.byteCount());
    }
    QCOMPARE(probed, readFile(home.filePath(QStringLiteral("a.wav"))).mid(44));
}

void tst_AudioProbe::releasedDuringRecording()
{
    // Released while the input writes from its own thread, with buffers still queued for it:
    // it goes at once, those buffers with it, and the recording goes on.
    ScopedHome home;
    setVirtualDevices(deviceJson("\"periodMs\":2,\"thread\":\"worker\""));

    QAudioRecorder recorder;
    QMediaService *service = recorder.mediaObject()->service();
    QVERIFY(service);
    QAudioProbe kept;
    QVERIFY(kept.setSource(&recorder));
    BufferLog keptLog;
    keptLog.listen(&kept);
    QVERIFY(
        recorder.setOutputLocation(QUrl::fromLocalFile(home.filePath(QStringLiteral("a.wav")))));
    recorder.record();
    QTRY_VERIFY(keptLog.buffers.size() >= 2);

    for (int i = 0; i < 50; ++i) {
        auto *control = service->requestControl<QMediaAudioProbeControl *>();
        QVERIFY(control);
        QPointer<QMediaAudioProbeControl> watch(control);
        QThread::msleep(3); // a block or so queued for it
        service->releaseControl(control);
        QTRY_VERIFY(!watch);
    }
    const int seen = keptLog.buffers.size();
    QTRY_VERIFY(keptLog.buffers.size() >= seen + 3);
    recorder.stop();
    QTest::qWait(20);
    QCOMPARE(keptLog.bytes(), readFile(home.filePath(QStringLiteral("a.wav"))).mid(44));
}

void tst_AudioProbe::probesThatComeAndGo()
{
    // A thousand probes attached and destroyed leave delivery, and the service, to the live
    // ones: no control of theirs is left, and a recording reaches only the live probes.
    ScopedHome home;
    setVirtualDevices(deviceJson("\"pacing\":\"fast\",\"idleAfterBytes\":40000"));

    QAudioRecorder recorder;
    QMediaService *service = recorder.mediaObject()->service();
    QVERIFY(service);
    const auto controls = [service] {
        return service->findChildren<QMediaAudioProbeControl *>().size();
    };
    QCOMPARE(controls(), 0);

    QAudioProbe first;
    QVERIFY(first.setSource(&recorder));
    BufferLog firstLog;
    firstLog.listen(&first);
    for (int i = 0; i < 1000; ++i) {
        QAudioProbe passing;
        QVERIFY(passing.setSource(&recorder));
        if (i % 100 == 0)
            QCoreApplication::processEvents();
    }
    QAudioProbe last;
    QVERIFY(last.setSource(&recorder));
    BufferLog lastLog;
    lastLog.listen(&last);
    // Deleted from the event loop (a probe may be destroyed from its own receiver).
    QTRY_COMPARE(controls(), 2);

    QVERIFY(
        recorder.setOutputLocation(QUrl::fromLocalFile(home.filePath(QStringLiteral("a.wav")))));
    recorder.record();
    QTRY_COMPARE(lastLog.bytes().size(), 40000);
    recorder.stop();
    QTest::qWait(20);
    const QByteArray data = readFile(home.filePath(QStringLiteral("a.wav"))).mid(44);
    QCOMPARE(firstLog.bytes(), data);
    QCOMPARE(lastLog.bytes(), data);
    QCOMPARE(controls(), 2);
}

void tst_AudioProbe::probeDeletedDuringRecording()
{
    ScopedHome home;
    setVirtualDevices(deviceJson("\"periodMs\":5"));

    QAudioRecorder recorder;
    auto before = std::make_unique<QAudioProbe>();
    auto during = std::make_unique<QAudioProbe>();
    QAudioProbe kept;
    QVERIFY(before->setSource(&recorder));
    QVERIFY(during->setSource(&recorder));
    QVERIFY(kept.setSource(&recorder));
    BufferLog duringLog;
    BufferLog keptLog;
    duringLog.listen(during.get());
    keptLog.listen(&kept);
    before.reset();

    QVERIFY(
        recorder.setOutputLocation(QUrl::fromLocalFile(home.filePath(QStringLiteral("a.wav")))));
    recorder.record();
    QTRY_VERIFY(duringLog.buffers.size() >= 2);
    during.reset();
    const int seen = keptLog.buffers.size();
    QTRY_VERIFY(keptLog.buffers.size() >= seen + 3);
    recorder.stop();
    QTest::qWait(20);

    QCOMPARE(keptLog.bytes(), readFile(home.filePath(QStringLiteral("a.wav"))).mid(44));
}

void tst_AudioProbe::recorderDeletedWhileRecording()
{
    // The service goes with its recorder: the session finalises the file while the probe
    // controls its file points at still exist, and only then are they deleted.
    ScopedHome home;
    setVirtualDevices(deviceJson("\"periodMs\":5,\"thread\":\"worker\""));

    auto recorder = std::make_unique<QAudioRecorder>();
    QAudioProbe probe;
    QVERIFY(probe.setSource(recorder.get()));
    BufferLog log;
    log.listen(&probe);

    QVERIFY(
        recorder->setOutputLocation(QUrl::fromLocalFile(home.filePath(QStringLiteral("a.wav")))));
    recorder->record();
    QTRY_VERIFY(log.buffers.size() >= 3);
    recorder.reset();
    QTest::qWait(20);

    const QByteArray data = readFile(home.filePath(QStringLiteral("a.wav"))).mid(44);
    QVERIFY(!log.bytes().isEmpty());
    QVERIFY(data.startsWith(log.bytes()));
}

void tst_AudioProbe::probesRequestedWhileWorkerWrites()
{
    // The input writes from a thread of its own while probes register on this one: each probe
    // joins the running stream and from then on sees every block in order, up to the stop.
    ScopedHome home;
    setVirtualDevices(deviceJson("\"periodMs\":2,\"thread\":\"worker\""));

    QAudioRecorder recorder;
    QVERIFY(
        recorder.setOutputLocation(QUrl::fromLocalFile(home.filePath(QStringLiteral("a.wav")))));
    recorder.record();
    QTRY_COMPARE(recorder.status(), QMediaRecorder::RecordingStatus);

    std::vector<std::unique_ptr<QAudioProbe>> probes;
    std::vector<std::unique_ptr<BufferLog>> logs;
    for (int i = 0; i < 8; ++i) {
        probes.push_back(std::make_unique<QAudioProbe>());
        logs.push_back(std::make_unique<BufferLog>());
        logs.back()->listen(probes.back().get());
        QVERIFY(probes.back()->setSource(&recorder));
        QTRY_VERIFY(logs.back()->buffers.size() >= 2);
    }
    recorder.stop();
    QTest::qWait(20);

    const QByteArray data = readFile(home.filePath(QStringLiteral("a.wav"))).mid(44);
    for (const auto &log : logs) {
        const QByteArray probed = log->bytes();
        QVERIFY(!probed.isEmpty());
        QVERIFY2(data.endsWith(probed), "a probe missed or reordered blocks");
    }
}

namespace {

enum class Act {
    ReenterEventLoop,
    ReleaseNextProbe,
    DeleteOwnProbe,
    WriteIntoBuffer,
    StopRecorder,
    DeleteRecorder,
};

} // namespace

void tst_AudioProbe::receiversActing_data()
{
    QTest::addColumn<int>("act");
    QTest::addColumn<bool>("worker"); // blocks from the backend's thread, else the input's

    // Blocks come faster than the receivers, so one hand-out holds many; the first probe's
    // receiver acts on its fifth buffer, between the three probes' turns for that block.
    for (const bool worker : { true, false }) {
        const QByteArray where = worker ? " (worker)" : " (input thread)";
        QTest::newRow(QByteArray("re-enters the event loop" + where).constData())
            << int(Act::ReenterEventLoop) << worker;
        QTest::newRow(QByteArray("releases the next probe" + where).constData())
            << int(Act::ReleaseNextProbe) << worker;
        QTest::newRow(QByteArray("deletes its own probe" + where).constData())
            << int(Act::DeleteOwnProbe) << worker;
        QTest::newRow(QByteArray("writes into its buffer" + where).constData())
            << int(Act::WriteIntoBuffer) << worker;
        QTest::newRow(QByteArray("stops the recorder" + where).constData())
            << int(Act::StopRecorder) << worker;
        QTest::newRow(QByteArray("deletes the recorder" + where).constData())
            << int(Act::DeleteRecorder) << worker;
    }
}

void tst_AudioProbe::receiversActing()
{
    // All probes share each block and one hand-out serves them all: whatever a receiver does
    // from its handler, every other probe still gets each block once, in order, unchanged.
    QFETCH(int, act);
    QFETCH(bool, worker);
    const int blocks = 60;
    const int actAt = 5;
    // Every block waits for the receivers, so what they get can be held against the file.
    qputenv("QTAUDIOCAPTURE_PROBE_BACKLOG_MS", "0");
    const auto unset = qScopeGuard([] { qunsetenv("QTAUDIOCAPTURE_PROBE_BACKLOG_MS"); });
    ScopedHome home;
    QByteArray extra
        = "\"pacing\":\"fast\",\"idleAfterBytes\":" + QByteArray::number(blocks * blockBytes);
    if (worker)
        extra += ",\"thread\":\"worker\"";
    setVirtualDevices(deviceJson(extra));

    auto recorder = std::make_unique<QAudioRecorder>();
    auto actor = std::make_unique<QAudioProbe>();
    auto victim = std::make_unique<QAudioProbe>();
    QAudioProbe witness;
    QVERIFY(actor->setSource(recorder.get()));
    QVERIFY(victim->setSource(recorder.get()));
    QVERIFY(witness.setSource(recorder.get()));
    BufferLog actorLog;
    BufferLog victimLog;
    BufferLog witnessLog;
    victimLog.listen(victim.get());
    witnessLog.listen(&witness);
    QObject::connect(actor.get(), &QAudioProbe::audioBufferProbed, [&](const QAudioBuffer &b) {
        QAudioBuffer buffer = b;
        actorLog.buffers.append(buffer);
        if (actorLog.buffers.size() != actAt)
            return;
        switch (Act(act)) {
        case Act::ReenterEventLoop:
            // Nested hand-outs carry on where this one stands.
            for (int i = 0; i < 20; ++i) {
                QCoreApplication::processEvents();
                QThread::usleep(200);
            }
            break;
        case Act::ReleaseNextProbe:
            victim.reset();
            break;
        case Act::DeleteOwnProbe:
            actor.reset();
            break;
        case Act::WriteIntoBuffer:
            std::memset(buffer.data(), 0x5a, size_t(buffer.byteCount()));
            break;
        case Act::StopRecorder:
            recorder->stop();
            break;
        case Act::DeleteRecorder:
            recorder.reset();
            break;
        }
    });

    const QString path = home.filePath(QStringLiteral("a.wav"));
    QVERIFY(recorder->setOutputLocation(QUrl::fromLocalFile(path)));
    recorder->record();
    QTRY_VERIFY_WITH_TIMEOUT(!recorder || recorder->state() == QMediaRecorder::StoppedState
                                 || witnessLog.bytes().size() >= blocks * blockBytes,
                             20000);
    if (recorder)
        recorder->stop();
    QTest::qWait(50);

    const QByteArray data = readFile(path).mid(44);
    const QByteArray head = data.left(actAt * blockBytes);
    const QByteArray first = data.left((actAt - 1) * blockBytes);
    QVERIFY(data.size() >= actAt * blockBytes);
    switch (Act(act)) {
    case Act::ReenterEventLoop:
    case Act::WriteIntoBuffer:
        QCOMPARE(data.size(), blocks * blockBytes);
        QCOMPARE(witnessLog.bytes(), data);
        QCOMPARE(victimLog.bytes(), data);
        QCOMPARE(actorLog.buffers.size(), blocks);
        break;
    case Act::ReleaseNextProbe:
        QCOMPARE(witnessLog.bytes(), data);
        QCOMPARE(victimLog.bytes(), first);
        break;
    case Act::DeleteOwnProbe:
        QCOMPARE(actorLog.buffers.size(), actAt);
        QCOMPARE(witnessLog.bytes(), data);
        QCOMPARE(victimLog.bytes(), data);
        break;
    case Act::StopRecorder:
        // Whatever the file got, every probe gets, stop or no stop.
        QCOMPARE(witnessLog.bytes(), data);
        QCOMPARE(victimLog.bytes(), data);
        QVERIFY(witnessLog.bytes().startsWith(head));
        break;
    case Act::DeleteRecorder:
        // The file is finalised with the recorder; the probes got a head of it, in order.
        QVERIFY(victimLog.bytes().size() >= (actAt - 1) * blockBytes);
        QVERIFY(data.startsWith(victimLog.bytes()));
        QVERIFY(data.startsWith(witnessLog.bytes()));
        break;
    }
}

QTEST_MAIN(tst_AudioProbe)

#include "tst_audioprobe.moc"
