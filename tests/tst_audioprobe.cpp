// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

// Buffer probes: every block the input writes reaches every attached QAudioProbe, as a copy,
// exactly while a recording runs, and probes come and go without harming the recording.

#include "audiocaptureprobecontrol.h"
#include "testsupport.h"

#include <QAudioBuffer>
#include <QAudioProbe>
#include <QAudioRecorder>
#include <QMediaAudioProbeControl>
#include <QMediaObject>
#include <QMediaRecorderControl>
#include <QMediaService>
#include <QPointer>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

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
    void probedBuffersEqualFile_data();
    void probedBuffersEqualFile();
    void releasedProbeControlKeepsReceiving();
    void probeDeletedDuringRecording();
    void recorderDeletedWhileRecording();
    void probesRequestedWhileWorkerWrites();
};

void tst_AudioProbe::deliverBuffer_data()
{
    QTest::addColumn<QAudioFormat>("format");
    QTest::addColumn<int>("expected");

    QTest::newRow("valid format") << recordingFormat() << 1;
    QTest::newRow("invalid format") << QAudioFormat() << 0;
}

void tst_AudioProbe::deliverBuffer()
{
    QFETCH(QAudioFormat, format);
    QFETCH(int, expected);

    AudioCaptureProbeControl control;
    QSignalSpy spy(&control, &QMediaAudioProbeControl::audioBufferProbed);
    QVERIFY(spy.isValid());

    // The writer reuses its block as soon as the write returns; the probe's buffer must not
    // see that.
    QByteArray block = rampBytes(7, 0, 64);
    const QByteArray original = block;
    control.deliverBuffer(block.constData(), block.size(), format);
    QCOMPARE(spy.count(), 0); // queued, never emitted inside the writer's call
    block.fill('\x55');
    block.clear();

    QCoreApplication::sendPostedEvents(&control);
    QCOMPARE(spy.count(), expected);
    if (expected == 0)
        return;
    const QAudioBuffer buffer = spy.at(0).at(0).value<QAudioBuffer>();
    QCOMPARE(buffer.format(), format);
    QCOMPARE(buffer.startTime(), qint64(-1));
    QCOMPARE(QByteArray(buffer.constData<char>(), buffer.byteCount()), original);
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

void tst_AudioProbe::releasedProbeControlKeepsReceiving()
{
    ScopedHome home;
    setVirtualDevices(deviceJson("\"pacing\":\"fast\",\"idleAfterBytes\":40000"));

    QAudioRecorder recorder;
    QMediaService *service = recorder.mediaObject()->service();
    QVERIFY(service);

    // Each request makes and registers a control of its own; a released one stays registered
    // until the service goes, and a signal without receivers harms nobody.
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
    QVERIFY(watch);

    QVERIFY(
        recorder.setOutputLocation(QUrl::fromLocalFile(home.filePath(QStringLiteral("a.wav")))));
    recorder.record();
    QTRY_COMPARE(keptSpy.count(), 10);
    recorder.stop();
    QTest::qWait(20);

    QCOMPARE(releasedSpy.count(), keptSpy.count());
    QByteArray probed;
    for (const QList<QVariant> &arguments : qAsConst(releasedSpy)) {
        const QAudioBuffer buffer = arguments.at(0).value<QAudioBuffer>();
        probed.append(buffer.constData<char>(), buffer.byteCount());
    }
    QCOMPARE(probed, readFile(home.filePath(QStringLiteral("a.wav"))).mid(44));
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

QTEST_MAIN(tst_AudioProbe)

#include "tst_audioprobe.moc"
