// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

// Compressed recordings through QAudioRecorder, read back by the codecs' reference tools, which
// share no code with the plugin's writer: FLAC bit for bit against the PCM the probes saw; Opus,
// Vorbis and MP3 for length, rate, channels, and the test tone's frequency and level. Then the
// ways a recording ends that nobody chose: paused and resumed, killed (kill -9), the disk
// filling up, the device failing. Every case is a row per format.
//
// Started with --record PATH CONTAINER CODEC this program is a minimal recorder, for the
// killed-recorder case.

#include "testsupport.h"

#include <QAudioBuffer>
#include <QAudioProbe>
#include <QAudioRecorder>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cmath>
#include <csignal>
#include <cstring>

#include <unistd.h>

using namespace TestSupport;

namespace {

const QString flacContainer = QStringLiteral("audio/x-flac");
const QString oggContainer = QStringLiteral("audio/ogg");
const QString mpegContainer = QStringLiteral("audio/mpeg");
const QString flacCodec = QStringLiteral("audio/x-flac");
const QString opusCodec = QStringLiteral("audio/x-opus");
const QString vorbisCodec = QStringLiteral("audio/x-vorbis");
const QString mp3Codec = QStringLiteral("audio/mpeg");

// The virtual sine: 440 Hz at half of full scale, so its RMS is 0.5 / sqrt(2).
constexpr double toneHz = 440.0;
const double toneRms = 0.5 / std::sqrt(2.0);

QAudioEncoderSettings
settingsFor(const QString &codec, int channels = -1, int rate = -1,
            QMultimedia::EncodingMode mode = QMultimedia::ConstantQualityEncoding, int bitRate = -1)
{
    QAudioEncoderSettings settings;
    settings.setCodec(codec);
    settings.setChannelCount(channels);
    settings.setSampleRate(rate);
    settings.setEncodingMode(mode);
    settings.setQuality(QMultimedia::NormalQuality);
    settings.setBitRate(bitRate);
    return settings;
}

QByteArray device(const QByteArray &source, int rate, int channels, int sampleSize,
                  const QByteArray &extra)
{
    return "[{\"name\":\"in\",\"default\":true,\"source\":\"" + source + "\",\"sampleRates\":["
        + QByteArray::number(rate) + "],\"channelCounts\":[" + QByteArray::number(channels)
        + "],\"sampleSizes\":[" + QByteArray::number(sampleSize)
        + "],\"preferred\":{\"sampleRate\":" + QByteArray::number(rate)
        + ",\"channelCount\":" + QByteArray::number(channels)
        + ",\"sampleSize\":" + QByteArray::number(sampleSize) + "}," + extra + "}]";
}

// Output of a tool, or a null array (with a warning) when it failed; `ok` tells which.
QByteArray run(const QString &program, const QStringList &arguments, bool *ok = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    const bool succeeded = process.waitForFinished(60000)
        && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (ok)
        *ok = succeeded;
    if (!succeeded) {
        qWarning("%s %s failed: %s%s", qPrintable(program), qPrintable(arguments.join(u' ')),
                 process.readAllStandardError().constData(),
                 process.readAllStandardOutput().constData());
        return QByteArray();
    }
    const QByteArray output = process.readAllStandardOutput();
    return output.isNull() ? QByteArray("") : output;
}

bool succeeds(const QString &program, const QStringList &arguments)
{
    bool ok = false;
    run(program, arguments, &ok);
    return ok;
}

// A compressed file decoded by its reference tool, as float samples, with ffprobe's view of
// its rate and channels.
struct Decoded
{
    bool ok = false;
    int rate = 0;
    int channels = 0;
    QVector<float> samples;
    qint64 frames() const { return channels ? samples.size() / channels : 0; }
};

// `inFileOrder` decodes with ffmpeg, which puts a surround file's channels in WAV order
// whatever the codec's own order; opusdec and oggdec write raw PCM in the codec's order.
Decoded decode(const QString &path, const QString &codec, bool inFileOrder = false)
{
    Decoded decoded;
    const QByteArray probe
        = run(QStringLiteral("ffprobe"),
              { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                QStringLiteral("stream=sample_rate,channels"), QStringLiteral("-of"),
                QStringLiteral("csv=p=0"), path });
    const QList<QByteArray> fields = probe.trimmed().split(',');
    if (fields.size() != 2)
        return decoded;
    decoded.rate = fields.at(0).toInt();
    decoded.channels = fields.at(1).toInt();

    QByteArray pcm;
    bool isFloat = true;
    if (codec == opusCodec && !inFileOrder) {
        pcm = run(QStringLiteral("opusdec"),
                  { QStringLiteral("--quiet"), QStringLiteral("--float"), QStringLiteral("--rate"),
                    QStringLiteral("48000"), path, QStringLiteral("-") });
    } else if (codec == vorbisCodec && !inFileOrder) {
        isFloat = false;
        pcm = run(QStringLiteral("oggdec"),
                  { QStringLiteral("-Q"), QStringLiteral("-R"), QStringLiteral("-b"),
                    QStringLiteral("16"), QStringLiteral("-o"), QStringLiteral("-"), path });
    } else {
        pcm = run(QStringLiteral("ffmpeg"),
                  { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                    QStringLiteral("-f"), QStringLiteral("f32le"), QStringLiteral("-") });
    }
    if (pcm.isNull())
        return decoded;
    if (isFloat) {
        decoded.samples.resize(pcm.size() / 4);
        std::memcpy(decoded.samples.data(), pcm.constData(), size_t(decoded.samples.size()) * 4);
    } else {
        decoded.samples.resize(pcm.size() / 2);
        for (int i = 0; i < decoded.samples.size(); ++i)
            decoded.samples[i] = qFromLittleEndian<qint16>(pcm.constData() + 2 * i) / 32768.0f;
    }
    decoded.ok = true;
    return decoded;
}

QByteArray flacPcm(const QString &path)
{
    return run(QStringLiteral("flac"),
               { QStringLiteral("-d"), QStringLiteral("-s"), QStringLiteral("-c"),
                 QStringLiteral("--force-raw-format"), QStringLiteral("--endian=little"),
                 QStringLiteral("--sign=signed"), path });
}

// One codec frame, in output samples: what a lossy file's length may be off by.
int codecFrame(const QString &codec)
{
    if (codec == opusCodec)
        return 960;
    if (codec == vorbisCodec)
        return 2048;
    return 1152;
}

QString extensionOf(const QString &codec)
{
    if (codec == flacCodec)
        return QStringLiteral("flac");
    if (codec == opusCodec)
        return QStringLiteral("opus");
    if (codec == vorbisCodec)
        return QStringLiteral("ogg");
    return QStringLiteral("mp3");
}

// The tone in channel `channel` over the middle of the decoded audio (the ends hold the
// codecs' start-up and the recording's edges): its frequency from the rising zero crossings,
// its RMS level.
void checkTone(const Decoded &decoded, int channel, double fromSecond = -1, double toSecond = -1,
               double hertz = toneHz, double maxDb = 1.0)
{
    const qint64 frames = decoded.frames();
    const qint64 from = fromSecond >= 0 ? qint64(fromSecond * decoded.rate) : frames / 10;
    const qint64 to = toSecond >= 0 ? qint64(toSecond * decoded.rate) : frames - frames / 10;
    QVERIFY2(to - from > decoded.rate / 5, qPrintable(QString::number(frames)));
    double energy = 0;
    int crossings = 0;
    qint64 first = -1;
    qint64 last = -1;
    float previous = decoded.samples.at(int(from * decoded.channels + channel));
    for (qint64 i = from + 1; i < to; ++i) {
        const float sample = decoded.samples.at(int(i * decoded.channels + channel));
        energy += double(sample) * sample;
        if (previous < 0 && sample >= 0) {
            if (first < 0)
                first = i;
            else
                ++crossings;
            last = i;
        }
        previous = sample;
    }
    // Whole cycles between the first and the last rising crossing: within a hertz of 440 for a
    // codec that keeps the pitch, far off for a wrong rate (44.1 kHz taken as 48 kHz is 404 Hz).
    const double hz = crossings * double(decoded.rate) / double(last - first);
    QVERIFY2(std::abs(hz - hertz) < 1.0,
             qPrintable(QStringLiteral("channel %1: %2 Hz").arg(channel).arg(hz)));
    // Within 1 dB: a lossy codec at these rates keeps a pure tone's energy to a few percent; a
    // wrong scale or a lost channel is 6 dB and more.
    const double rms = std::sqrt(energy / double(to - from - 1));
    const double db = 20 * std::log10(rms / toneRms);
    QVERIFY2(std::abs(db) < maxDb,
             qPrintable(QStringLiteral("channel %1: %2 dB").arg(channel).arg(db)));
}

} // namespace

class tst_EncodedRecording : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void flacBitExact_data();
    void flacBitExact();
    void lossyRoundTrip_data();
    void lossyRoundTrip();
    void surroundOrder_data();
    void surroundOrder();
    void pauseAndResume_data();
    void pauseAndResume();
    void killed_data();
    void killed();
    void diskFills_data();
    void diskFills();
    void deviceFails_data();
    void deviceFails();
    void headerWriteFails_data();
    void headerWriteFails();
    void settingsRefused();
    void flacKeepsAskedSize_data();
    void flacKeepsAskedSize();
    void mp3ReportsFileRate_data();
    void mp3ReportsFileRate();
    void containerChoosesCodec();
    void stoppedAtOnce_data();
    void stoppedAtOnce();

private:
    std::unique_ptr<ScopedHome> home;
};

void tst_EncodedRecording::initTestCase()
{
    for (const char *tool : { "flac", "opusdec", "opusinfo", "oggdec", "ffmpeg", "ffprobe" }) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is needed to read the files back "
                                            "(scripts/install-deps.sh installs it)")
                                 .arg(QLatin1String(tool))));
    }
    home = std::make_unique<ScopedHome>();
}

void tst_EncodedRecording::flacBitExact_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("sampleSize");
    QTest::addColumn<QString>("container"); // set alone, or the codec alone when empty

    QTest::newRow("16-bit stereo 48 kHz, container") << 48000 << 2 << 16 << flacContainer;
    QTest::newRow("16-bit stereo 48 kHz, codec alone") << 48000 << 2 << 16 << QString();
    QTest::newRow("24-bit mono 96 kHz") << 96000 << 1 << 24 << flacContainer;
    QTest::newRow("16-bit 6 channels 44.1 kHz") << 44100 << 6 << 16 << flacContainer;
}

void tst_EncodedRecording::flacBitExact()
{
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(int, sampleSize);
    QFETCH(QString, container);

    const qint64 bytes = qint64(rate) * channels * sampleSize / 8; // one second
    setVirtualDevices(
        device("ramp", rate, channels, sampleSize,
               "\"pacing\":\"fast\",\"idleAfterBytes\":" + QByteArray::number(bytes)));
    QAudioRecorder recorder;
    recorder.setEncodingSettings(settingsFor(container.isEmpty() ? flacCodec : QString()),
                                 QVideoEncoderSettings(), container);
    QVERIFY(
        recorder.setOutputLocation(QUrl::fromLocalFile(home->filePath(QStringLiteral("take")))));
    QByteArray probed;
    const QString path = recordUntil(recorder, bytes, &probed);
    QCOMPARE(path, home->filePath(QStringLiteral("take.flac")));
    QCOMPARE(probed.size(), int(bytes));
    QCOMPARE(recorder.audioSettings().codec(), flacCodec);
    QCOMPARE(recorder.containerFormat(), flacContainer);

    QCOMPARE(readFile(path).left(4), QByteArray("fLaC"));
    QVERIFY(succeeds(QStringLiteral("flac"), { QStringLiteral("-t"), path }));
    const QByteArray pcm = flacPcm(path);
    QCOMPARE(pcm.size(), probed.size());
    QVERIFY(pcm == probed);
    // The finalised header knows the length and the rate.
    const Decoded info = decode(path, flacCodec);
    QCOMPARE(info.rate, rate);
    QCOMPARE(info.channels, channels);
}

void tst_EncodedRecording::lossyRoundTrip_data()
{
    QTest::addColumn<QString>("container");
    QTest::addColumn<QAudioEncoderSettings>("settings");
    QTest::addColumn<int>("deviceRate");
    QTest::addColumn<int>("deviceChannels");
    QTest::addColumn<int>("sampleSize");
    QTest::addColumn<int>("fileRate");
    QTest::addColumn<QString>("extension");

    const auto cbr = QMultimedia::ConstantBitRateEncoding;
    const auto abr = QMultimedia::AverageBitRateEncoding;
    QTest::newRow("opus, stereo 48 kHz") << oggContainer << settingsFor(opusCodec) << 48000 << 2
                                         << 16 << 48000 << QStringLiteral("opus");
    QTest::newRow("opus, 64 kbit/s constant")
        << oggContainer << settingsFor(opusCodec, -1, -1, cbr, 64000) << 48000 << 2 << 16 << 48000
        << QStringLiteral("opus");
    // No 48 kHz on the device: resampled on the way in.
    QTest::newRow("opus, mono 44.1 kHz resampled") << QString() << settingsFor(opusCodec) << 44100
                                                   << 1 << 16 << 48000 << QStringLiteral("opus");
    QTest::newRow("opus, 4 channels 32-bit float")
        << oggContainer << settingsFor(opusCodec) << 48000 << 4 << 32 << 48000
        << QStringLiteral("opus");
    QTest::newRow("vorbis, stereo 44.1 kHz") << oggContainer << settingsFor(vorbisCodec) << 44100
                                             << 2 << 16 << 44100 << QStringLiteral("ogg");
    // More than two channels take Vorbis's general channel split, 24-bit its general sample
    // conversion. Five, not 5.1: the LFE keeps no 440 Hz tone.
    QTest::newRow("vorbis, 5 channels 24-bit") << oggContainer << settingsFor(vorbisCodec) << 48000
                                               << 5 << 24 << 48000 << QStringLiteral("ogg");
    QTest::newRow("vorbis, 96 kbit/s average")
        << oggContainer << settingsFor(vorbisCodec, -1, -1, abr, 96000) << 48000 << 2 << 16 << 48000
        << QStringLiteral("ogg");
    QTest::newRow("mp3, stereo 48 kHz") << mpegContainer << settingsFor(mp3Codec) << 48000 << 2
                                        << 16 << 48000 << QStringLiteral("mp3");
    QTest::newRow("mp3, 128 kbit/s constant, mono 8-bit")
        << QString() << settingsFor(mp3Codec, -1, -1, cbr, 128000) << 44100 << 1 << 8 << 44100
        << QStringLiteral("mp3");
}

void tst_EncodedRecording::lossyRoundTrip()
{
    QFETCH(QString, container);
    QFETCH(QAudioEncoderSettings, settings);
    QFETCH(int, deviceRate);
    QFETCH(int, deviceChannels);
    QFETCH(int, sampleSize);
    QFETCH(int, fileRate);
    QFETCH(QString, extension);

    const int frameBytes = deviceChannels * sampleSize / 8;
    const qint64 bytes = qint64(deviceRate) * frameBytes; // one second
    QByteArray extra = "\"pacing\":\"fast\",\"idleAfterBytes\":" + QByteArray::number(bytes);
    if (sampleSize == 32)
        extra += ",\"sampleTypes\":[\"float\"]";
    else if (sampleSize == 8)
        extra += ",\"sampleTypes\":[\"unsigned\"]";
    setVirtualDevices(device("sine", deviceRate, deviceChannels, sampleSize, extra));
    QAudioRecorder recorder;
    recorder.setEncodingSettings(settings, QVideoEncoderSettings(), container);
    QVERIFY(
        recorder.setOutputLocation(QUrl::fromLocalFile(home->filePath(QStringLiteral("take")))));
    QByteArray probed;
    const QString path = recordUntil(recorder, bytes, &probed);
    QCOMPARE(path, home->filePath(QStringLiteral("take.") + extension));
    QCOMPARE(probed.size(), int(bytes));
    QCOMPARE(recorder.audioSettings().codec(), settings.codec());
    if (settings.bitRate() > 0)
        QCOMPARE(recorder.audioSettings().bitRate(), settings.bitRate());

    const Decoded decoded = decode(path, settings.codec());
    QVERIFY(decoded.ok);
    QCOMPARE(decoded.rate, fileRate);
    QCOMPARE(decoded.channels, deviceChannels);
    const qint64 expectedFrames = bytes / frameBytes * fileRate / deviceRate;
    QVERIFY2(std::abs(decoded.frames() - expectedFrames) <= codecFrame(settings.codec()),
             qPrintable(QStringLiteral("%1 frames decoded, %2 recorded")
                            .arg(decoded.frames())
                            .arg(expectedFrames)));
    for (int channel = 0; channel < deviceChannels; ++channel) {
        checkTone(decoded, channel);
        if (QTest::currentTestFailed())
            return;
    }
    if (settings.codec() == opusCodec) {
        // The stream header names the rate the audio was recorded at.
        const QByteArray info = run(QStringLiteral("opusinfo"), { path });
        QVERIFY2(info.contains("Original sample rate: 48000"), info.constData());
    }
    // A constant rate is what was asked for, within the container's overhead: the headers (for
    // Opus its two header pages with the comment padding, for MP3 the LAME tag frame) take
    // less than 1 KiB, the rest within 10 %.
    if (settings.encodingMode() == QMultimedia::ConstantBitRateEncoding) {
        const double seconds = double(expectedFrames) / fileRate;
        const double kbps = (QFileInfo(path).size() - 1024) * 8 / seconds / 1000;
        QVERIFY2(std::abs(kbps - settings.bitRate() / 1000.0) < settings.bitRate() / 1000.0 * 0.1,
                 qPrintable(QString::number(kbps)));
    }
}

void tst_EncodedRecording::surroundOrder_data()
{
    QTest::addColumn<QString>("codec");
    QTest::addColumn<int>("channels");

    QTest::newRow("opus, 3 channels") << opusCodec << 3;
    QTest::newRow("opus, 5.1") << opusCodec << 6;
    QTest::newRow("vorbis, 5.1") << vorbisCodec << 6;
    QTest::newRow("vorbis, 7.1") << vorbisCodec << 8;
}

// Each channel carries its own tone, in the order the WAV and FLAC files keep (front left,
// right, centre, LFE, back left, right, side left, right): decoded back into that order, every
// tone is in its place. Opus and Vorbis store surround in another order, with the LFE coded
// for low frequencies only, so a channel handed over in the wrong place comes back as another
// tone or, where it lands on the LFE, as noise.
void tst_EncodedRecording::surroundOrder()
{
    QFETCH(QString, codec);
    QFETCH(int, channels);

    // Channel 3, the LFE from 5.1 on, gets a tone low enough for it.
    const double tones[] = { 440, 550, 660, 110, 770, 880, 990, 1100 };
    const double pi = std::acos(-1.0);
    const int rate = 48000;
    QByteArray pcm(rate * channels * 2, Qt::Uninitialized);
    for (int i = 0; i < rate; ++i) {
        for (int c = 0; c < channels; ++c) {
            const double value = 0.5 * std::sin(2 * pi * tones[c] * i / rate);
            qToLittleEndian<qint16>(qint16(std::lround(value * 32767)),
                                    pcm.data() + (i * channels + c) * 2);
        }
    }
    const QString source = home->filePath(QStringLiteral("tones.raw"));
    QFile file(source);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(pcm) == pcm.size());
    file.close();
    setVirtualDevices(device("file", rate, channels, 16,
                             "\"file\":\"" + QFile::encodeName(source)
                                 + "\",\"pacing\":\"fast\",\"idleAfterBytes\":"
                                 + QByteArray::number(pcm.size())));
    QAudioRecorder recorder;
    recorder.setEncodingSettings(settingsFor(codec), QVideoEncoderSettings(), oggContainer);
    QVERIFY(
        recorder.setOutputLocation(QUrl::fromLocalFile(home->filePath(QStringLiteral("take")))));
    QByteArray probed;
    const QString path = recordUntil(recorder, pcm.size(), &probed);
    QVERIFY(!path.isEmpty());

    const Decoded decoded = decode(path, codec, true);
    QVERIFY(decoded.ok);
    QCOMPARE(decoded.channels, channels);
    for (int channel = 0; channel < channels; ++channel) {
        // Vorbis codes the LFE coarsely (measured within 2 dB); its place is what counts here,
        // and a tone in the wrong place fails on its frequency.
        const bool lfe = channels >= 6 && channel == 3;
        checkTone(decoded, channel, -1, -1, tones[channel], lfe ? 3.0 : 1.0);
        if (QTest::currentTestFailed())
            return;
    }
}

void tst_EncodedRecording::pauseAndResume_data()
{
    QTest::addColumn<QString>("codec");

    QTest::newRow("flac") << flacCodec;
    QTest::newRow("opus") << opusCodec;
    QTest::newRow("vorbis") << vorbisCodec;
    QTest::newRow("mp3") << mp3Codec;
}

void tst_EncodedRecording::pauseAndResume()
{
    QFETCH(QString, codec);

    // Real time: a pause takes time, and none of it may reach the file.
    const bool lossless = codec == flacCodec;
    setVirtualDevices(device(lossless ? "ramp" : "sine", 48000, 2, 16, "\"pacing\":\"realtime\""));
    QAudioRecorder recorder;
    recorder.setEncodingSettings(settingsFor(codec));
    QVERIFY(
        recorder.setOutputLocation(QUrl::fromLocalFile(home->filePath(QStringLiteral("paused")))));
    QByteArray probed;
    QAudioProbe probe;
    connect(&probe, &QAudioProbe::audioBufferProbed, [&probed](const QAudioBuffer &b) {
        probed.append(b.constData<char>(), b.byteCount());
    });
    QVERIFY(probe.setSource(&recorder));
    recorder.record();
    const QString path = home->filePath(QStringLiteral("paused.") + extensionOf(codec));
    QCOMPARE(recorder.actualLocation().toLocalFile(), path);
    QTRY_VERIFY(probed.size() >= 192000 * 4 / 10);
    recorder.pause();
    QTRY_COMPARE(recorder.status(), QMediaRecorder::PausedStatus);
    const int atPause = probed.size();
    QTest::qWait(300);
    recorder.record();
    QTRY_VERIFY(probed.size() >= atPause + 192000 * 4 / 10);
    recorder.stop();
    QCOMPARE(recorder.error(), QMediaRecorder::NoError);

    if (lossless) {
        const QByteArray pcm = flacPcm(path);
        QCOMPARE(pcm.size(), probed.size());
        QVERIFY(pcm == probed);
        return;
    }
    const Decoded decoded = decode(path, codec);
    QVERIFY(decoded.ok);
    QCOMPARE(decoded.channels, 2);
    const qint64 frames = probed.size() / 4;
    QVERIFY2(std::abs(decoded.frames() - frames) <= codecFrame(codec),
             qPrintable(
                 QStringLiteral("%1 frames decoded, %2 probed").arg(decoded.frames()).arg(frames)));
    // The tone runs on unbroken from the start to the pause and from the resumption on.
    const double pausedAt = double(atPause) / 4 / 48000;
    checkTone(decoded, 0, 0.05, pausedAt - 0.05);
    checkTone(decoded, 0, pausedAt + 0.05, double(frames) / 48000 - 0.05);
}

void tst_EncodedRecording::killed_data()
{
    QTest::addColumn<QString>("container");
    QTest::addColumn<QString>("codec");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("ms"); // how much audio the device gives before it goes quiet

    QTest::newRow("flac") << flacContainer << QString() << QStringLiteral("flac") << 48000 << 1000;
    QTest::newRow("opus") << oggContainer << QString() << QStringLiteral("opus") << 48000 << 1000;
    QTest::newRow("vorbis") << oggContainer << vorbisCodec << QStringLiteral("ogg") << 48000
                            << 1000;
    QTest::newRow("mp3") << mpegContainer << QString() << QStringLiteral("mp3") << 48000 << 1000;
    // Vorbis's long block is as long in samples at 8 kHz, six times as long in time: whatever
    // the take's length, the last page may not lag by more than the bound.
    for (const int ms : { 1000, 1032, 1064 }) {
        QTest::addRow("vorbis 8 kHz, %d ms", ms)
            << oggContainer << vorbisCodec << QStringLiteral("ogg") << 8000 << ms;
    }
}

void tst_EncodedRecording::killed()
{
    QFETCH(QString, container);
    QFETCH(QString, codec);
    QFETCH(QString, extension);
    QFETCH(int, rate);
    QFETCH(int, ms);

    // About a second of real-time audio, then silence from the device: whatever of it is not on
    // the disk well after it was delivered waits in the encoder, and at most a quarter of a
    // second may.
    const bool lossless = extension == QLatin1String("flac");
    const qint64 bytes = qint64(rate) * ms / 1000 * 4;
    setVirtualDevices(
        device(lossless ? "ramp" : "sine", rate, 2, 16,
               "\"pacing\":\"realtime\",\"idleAfterBytes\":" + QByteArray::number(bytes)));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("take.") + extension);
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QCoreApplication::applicationFilePath(),
                  { QStringLiteral("--record"), path, container, codec });
    QVERIFY(process.waitForStarted());
    QVERIFY(QTest::qWaitFor(
        [&] { return QFileInfo::exists(path) || process.state() == QProcess::NotRunning; }, 10000));
    // The device's second has been delivered once the file has stopped growing for half a
    // second, a second or more after it appeared (a loaded machine may take longer).
    QElapsedTimer since;
    since.start();
    qint64 size = -1;
    QElapsedTimer unchanged;
    unchanged.start();
    QVERIFY(QTest::qWaitFor(
        [&] {
            const qint64 now = QFileInfo(path).size();
            if (now != size) {
                size = now;
                unchanged.restart();
            }
            return (since.elapsed() >= 1200 && unchanged.elapsed() >= 500)
                || process.state() == QProcess::NotRunning;
        },
        20000));
    QCOMPARE(process.state(), QProcess::Running);
    QCOMPARE(::kill(pid_t(process.processId()), SIGKILL), 0);
    QVERIFY(process.waitForFinished(10000));

    const qint64 bound = rate / 4;
    if (lossless) {
        QVERIFY(succeeds(QStringLiteral("flac"), { QStringLiteral("-t"), path }));
        const QByteArray pcm = flacPcm(path);
        qInfo("lost %lld ms of audio", (bytes - pcm.size()) / 4 * 1000 / rate);
        QVERIFY2(pcm.size() >= (bytes / 4 - bound) * 4, qPrintable(QString::number(pcm.size())));
        QVERIFY(pcm == rampBytes(0, 0, pcm.size()));
        return;
    }
    if (extension == QLatin1String("opus")) {
        // opusinfo exits with 1 for its warning that the stream has no end ("normal for live
        // streams"); an error in a page would be named as one.
        QProcess info;
        info.setProcessChannelMode(QProcess::MergedChannels);
        info.start(QStringLiteral("opusinfo"), { path });
        QVERIFY(info.waitForFinished(30000));
        const QByteArray text = info.readAll();
        QVERIFY2(text.contains("Playback length") && !text.contains("ERROR"), text.constData());
    }
    const Decoded decoded = decode(path,
                                   codec.isEmpty() && extension == QLatin1String("opus") ? opusCodec
                                       : codec.isEmpty()                                 ? mp3Codec
                                                                                         : codec);
    QVERIFY(decoded.ok);
    QCOMPARE(decoded.channels, 2);
    // A killed MP3 file still has the blank LAME tag frame it began with, so decoders play
    // that frame (1152 samples of silence) and lame's start-up delay (1105 samples), which the
    // tag written at stop tells them to drop: those are not recorded audio.
    const qint64 untrimmed = extension == QLatin1String("mp3") ? 1152 + 1105 : 0;
    const qint64 frames = decoded.frames() - untrimmed;
    qInfo("lost %lld ms of audio", (bytes / 4 - frames) * 1000 / rate);
    QVERIFY2(frames >= bytes / 4 - bound && frames <= bytes / 4 + 1152,
             qPrintable(QString::number(frames)));
    checkTone(decoded, 0, (double(untrimmed) + rate / 20.0) / rate,
              double(decoded.frames()) / rate - 0.05);
}

void tst_EncodedRecording::diskFills_data()
{
    QTest::addColumn<QString>("codec");
    QTest::addColumn<QString>("extension");

    QTest::newRow("flac") << flacCodec << QStringLiteral("flac");
    QTest::newRow("opus") << opusCodec << QStringLiteral("opus");
    QTest::newRow("vorbis") << vorbisCodec << QStringLiteral("ogg");
    QTest::newRow("mp3") << mp3Codec << QStringLiteral("mp3");
}

void tst_EncodedRecording::diskFills()
{
    QFETCH(QString, codec);
    QFETCH(QString, extension);

    QTemporaryDir dir;
    const QString mountPoint = dir.filePath(QStringLiteral("small"));
    QVERIFY(QDir().mkdir(mountPoint));
    QProcess mount;
    mount.setProcessChannelMode(QProcess::MergedChannels);
    mount.start(QStringLiteral("mount"),
                { QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                  QStringLiteral("size=64k"), QStringLiteral("tmpfs"), mountPoint });
    if (!mount.waitForFinished(10000) || mount.exitCode() != 0)
        QSKIP(qPrintable(QStringLiteral("cannot mount a small tmpfs here: ")
                         + QString::fromLocal8Bit(mount.readAll())));
    const auto unmount
        = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), { mountPoint }); });

    // Far more than fits: the recording ends by itself with the disk-full error, and what did
    // fit decodes.
    const bool lossless = codec == flacCodec;
    setVirtualDevices(device(lossless ? "ramp" : "sine", 48000, 2, 16,
                             "\"pacing\":\"fast\",\"thread\":\"worker\""));
    QAudioRecorder recorder;
    recorder.setEncodingSettings(settingsFor(codec));
    const QString path = mountPoint + QStringLiteral("/take.") + extension;
    QVERIFY(recorder.setOutputLocation(QUrl::fromLocalFile(path)));
    QSignalSpy errors(&recorder, QOverload<QMediaRecorder::Error>::of(&QMediaRecorder::error));
    recorder.record();
    QTRY_COMPARE(recorder.state(), QMediaRecorder::StoppedState);
    QTRY_COMPARE(recorder.status(), QMediaRecorder::UnloadedStatus);
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first().at(0).value<QMediaRecorder::Error>(), QMediaRecorder::OutOfSpaceError);
    QCOMPARE(recorder.errorString(), QStringLiteral("Can't write to output location"));

    QVERIFY(QFileInfo(path).size() > 16 * 1024);
    if (lossless) {
        QVERIFY(succeeds(QStringLiteral("flac"), { QStringLiteral("-t"), path }));
        const QByteArray pcm = flacPcm(path);
        QVERIFY(pcm.size() > 0);
        QVERIFY(pcm == rampBytes(0, 0, pcm.size()));
        return;
    }
    const Decoded decoded = decode(path, codec);
    QVERIFY(decoded.ok);
    QVERIFY(decoded.frames() > 48000 / 2);
    checkTone(decoded, 0);
}

void tst_EncodedRecording::deviceFails_data()
{
    QTest::addColumn<QString>("codec");

    QTest::newRow("flac") << flacCodec;
    QTest::newRow("opus") << opusCodec;
    QTest::newRow("vorbis") << vorbisCodec;
    QTest::newRow("mp3") << mp3Codec;
}

void tst_EncodedRecording::deviceFails()
{
    QFETCH(QString, codec);

    // The device stops with an error after a second: the recording ends with the device's
    // error and its file is finalised with everything delivered.
    const bool lossless = codec == flacCodec;
    const qint64 bytes = 192000;
    setVirtualDevices(
        device(lossless ? "ramp" : "sine", 48000, 2, 16,
               "\"pacing\":\"fast\",\"stopAfterBytes\":" + QByteArray::number(bytes)));
    QAudioRecorder recorder;
    recorder.setEncodingSettings(settingsFor(codec));
    QVERIFY(
        recorder.setOutputLocation(QUrl::fromLocalFile(home->filePath(QStringLiteral("failed")))));
    QSignalSpy errors(&recorder, QOverload<QMediaRecorder::Error>::of(&QMediaRecorder::error));
    recorder.record();
    QTRY_COMPARE(recorder.state(), QMediaRecorder::StoppedState);
    QTRY_COMPARE(recorder.status(), QMediaRecorder::UnloadedStatus);
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first().at(0).value<QMediaRecorder::Error>(), QMediaRecorder::ResourceError);
    QCOMPARE(recorder.errorString(), QStringLiteral("Audio input device failed"));

    const QString path = recorder.actualLocation().toLocalFile();
    if (lossless) {
        QCOMPARE(flacPcm(path), rampBytes(0, 0, bytes));
        return;
    }
    const Decoded decoded = decode(path, codec);
    QVERIFY(decoded.ok);
    QVERIFY2(std::abs(decoded.frames() - bytes / 4) <= codecFrame(codec),
             qPrintable(QString::number(decoded.frames())));
    checkTone(decoded, 1);
}

void tst_EncodedRecording::headerWriteFails_data()
{
    deviceFails_data();
}

void tst_EncodedRecording::headerWriteFails()
{
    QFETCH(QString, codec);

    // Every write to /dev/full fails with ENOSPC, from the codec's headers on: the recording
    // fails to start with the full disk's error, as a WAV recording there ends with it.
    if (!QFileInfo(QStringLiteral("/dev/full")).exists())
        QSKIP("this system has no /dev/full");
    setVirtualDevices(device("sine", 48000, 2, 16, "\"pacing\":\"fast\""));
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("full.") + extensionOf(codec));
    QVERIFY(QFile::link(QStringLiteral("/dev/full"), link));
    QAudioRecorder recorder;
    recorder.setEncodingSettings(settingsFor(codec));
    QVERIFY(recorder.setOutputLocation(QUrl::fromLocalFile(link)));
    QSignalSpy errors(&recorder, QOverload<QMediaRecorder::Error>::of(&QMediaRecorder::error));
    recorder.record();
    QTRY_COMPARE(recorder.state(), QMediaRecorder::StoppedState);
    QCOMPARE(recorder.status(), QMediaRecorder::UnloadedStatus);
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first().at(0).value<QMediaRecorder::Error>(), QMediaRecorder::OutOfSpaceError);
    QCOMPARE(recorder.errorString(), QStringLiteral("Can't write to output location"));
}

void tst_EncodedRecording::flacKeepsAskedSize_data()
{
    QTest::addColumn<int>("bits");

    QTest::newRow("8 bits") << 8;
    QTest::newRow("16 bits") << 16;
    QTest::newRow("24 bits") << 24;
}

void tst_EncodedRecording::flacKeepsAskedSize()
{
    QFETCH(int, bits);

    // A device that prefers 16 bits and offers 8 and 24 too; the bit rate names the size, as
    // qrecord's -b does. FLAC holds each as it is.
    const qint64 bytes = 48000 * 2 * bits / 8; // half a second
    setVirtualDevices("[{\"name\":\"in\",\"default\":true,\"source\":\"ramp\","
                      "\"sampleSizes\":[8,16,24],\"sampleTypes\":[\"signed\",\"unsigned\"],"
                      "\"preferred\":{\"sampleRate\":48000,\"channelCount\":2,"
                      "\"sampleSize\":16},\"pacing\":\"fast\",\"idleAfterBytes\":"
                      + QByteArray::number(bytes) + "}]");
    QAudioRecorder recorder;
    recorder.setEncodingSettings(
        settingsFor(flacCodec, 2, 48000, QMultimedia::ConstantBitRateEncoding, 2 * bits * 48000));
    QVERIFY(recorder.setOutputLocation(
        QUrl::fromLocalFile(home->filePath(QStringLiteral("bits%1").arg(bits)))));
    QByteArray probed;
    const QString path = recordUntil(recorder, bytes, &probed);
    QVERIFY(!path.isEmpty());
    QCOMPARE(probed.size(), int(bytes));

    // STREAMINFO's bits per sample, and the samples bit for bit (flac writes 8 bits signed).
    const QByteArray file = readFile(path);
    QVERIFY(file.size() > 42);
    QCOMPARE(((uchar(file.at(20)) & 0x01) << 4 | uchar(file.at(21)) >> 4) + 1, bits);
    if (bits == 8) {
        for (char &byte : probed)
            byte = char(byte ^ 0x80);
    }
    QVERIFY(flacPcm(path) == probed);
}

void tst_EncodedRecording::mp3ReportsFileRate_data()
{
    QTest::addColumn<int>("deviceRate");
    QTest::addColumn<int>("bitRate"); // average, -1 for the normal quality
    QTest::addColumn<int>("fileRate");

    // lame resamples where MP3 or the bit rate call for it.
    QTest::newRow("96 kHz") << 96000 << -1 << 48000;
    QTest::newRow("48 kHz at 8 kbit/s") << 48000 << 8000 << 8000;
    QTest::newRow("44.1 kHz as it is") << 44100 << -1 << 44100;
}

void tst_EncodedRecording::mp3ReportsFileRate()
{
    QFETCH(int, deviceRate);
    QFETCH(int, bitRate);
    QFETCH(int, fileRate);

    // The settings read back say the rate the file holds, not the one asked of the device.
    const qint64 bytes = qint64(deviceRate) * 2 * 2 / 2;
    setVirtualDevices(
        device("sine", deviceRate, 2, 16,
               "\"pacing\":\"fast\",\"idleAfterBytes\":" + QByteArray::number(bytes)));
    QAudioRecorder recorder;
    recorder.setEncodingSettings(
        bitRate > 0
            ? settingsFor(mp3Codec, 2, deviceRate, QMultimedia::AverageBitRateEncoding, bitRate)
            : settingsFor(mp3Codec, 2, deviceRate));
    QVERIFY(recorder.setOutputLocation(
        QUrl::fromLocalFile(home->filePath(QStringLiteral("rate%1").arg(deviceRate)))));
    QByteArray probed;
    const QString path = recordUntil(recorder, bytes, &probed);
    QVERIFY(!path.isEmpty());
    QCOMPARE(recorder.audioSettings().sampleRate(), fileRate);
    QCOMPARE(decode(path, mp3Codec).rate, fileRate);
}

void tst_EncodedRecording::settingsRefused()
{
    // 1 kbit/s is below anything Vorbis can do at 48 kHz stereo: the recording does not start,
    // with a format error, and the next one with settings the codec takes works.
    setVirtualDevices(device("sine", 48000, 2, 16, "\"pacing\":\"fast\",\"idleAfterBytes\":19200"));
    QAudioRecorder recorder;
    recorder.setEncodingSettings(
        settingsFor(vorbisCodec, -1, -1, QMultimedia::AverageBitRateEncoding, 1000));
    QVERIFY(recorder.setOutputLocation(QUrl::fromLocalFile(home->filePath(QStringLiteral("low")))));
    QSignalSpy errors(&recorder, QOverload<QMediaRecorder::Error>::of(&QMediaRecorder::error));
    recorder.record();
    QTRY_COMPARE(recorder.state(), QMediaRecorder::StoppedState);
    QCOMPARE(recorder.status(), QMediaRecorder::UnloadedStatus);
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first().at(0).value<QMediaRecorder::Error>(), QMediaRecorder::FormatError);
    QCOMPARE(recorder.errorString(), QStringLiteral("Can't encode the audio with these settings"));

    recorder.setEncodingSettings(settingsFor(vorbisCodec));
    QByteArray probed;
    QCOMPARE(recordUntil(recorder, 19200, &probed), home->filePath(QStringLiteral("low.ogg")));
    QCOMPARE(errors.size(), 1);
}

void tst_EncodedRecording::containerChoosesCodec()
{
    // Only the container names the codec: the quality goes to the codec, not to the PCM
    // presets (very low would be 8 kHz 8-bit), and the device's own rate is recorded; the
    // settings read back say the rate lame wrote.
    setVirtualDevices("[{\"name\":\"in\",\"source\":\"sine\",\"sampleRates\":[8000,44100],"
                      "\"sampleSizes\":[8,16],\"sampleTypes\":[\"signed\",\"unsigned\"],"
                      "\"preferred\":{\"sampleRate\":44100,\"channelCount\":2,"
                      "\"sampleSize\":16},\"pacing\":\"fast\",\"idleAfterBytes\":352800}]");
    QAudioRecorder recorder;
    QAudioEncoderSettings settings;
    settings.setQuality(QMultimedia::VeryLowQuality);
    recorder.setEncodingSettings(settings, QVideoEncoderSettings(), mpegContainer);
    QVERIFY(
        recorder.setOutputLocation(QUrl::fromLocalFile(home->filePath(QStringLiteral("quiet")))));
    QByteArray probed;
    const QString path = recordUntil(recorder, 352800, &probed);
    QCOMPARE(path, home->filePath(QStringLiteral("quiet.mp3")));
    QCOMPARE(probed.size(), 352800); // 44.1 kHz stereo 16-bit, two seconds
    QCOMPARE(recorder.audioSettings().sampleRate(), 22050);
    QCOMPARE(recorder.audioSettings().codec(), mp3Codec);
    const Decoded decoded = decode(path, mp3Codec);
    QVERIFY(decoded.ok);
    // lame itself writes its lowest quality at half the rate; from 8 kHz it would keep 8 kHz.
    QCOMPARE(decoded.rate, 22050);
    QCOMPARE(decoded.channels, 2);
    checkTone(decoded, 0);
}

void tst_EncodedRecording::stoppedAtOnce_data()
{
    deviceFails_data();
}

void tst_EncodedRecording::stoppedAtOnce()
{
    QFETCH(QString, codec);

    // Stopped before the device delivered anything: a valid file with no audio.
    setVirtualDevices(device("sine", 48000, 2, 16, "\"pacing\":\"realtime\""));
    QAudioRecorder recorder;
    recorder.setEncodingSettings(settingsFor(codec));
    QVERIFY(
        recorder.setOutputLocation(QUrl::fromLocalFile(home->filePath(QStringLiteral("empty")))));
    recorder.record();
    recorder.stop();
    QCOMPARE(recorder.status(), QMediaRecorder::UnloadedStatus);
    QCOMPARE(recorder.error(), QMediaRecorder::NoError);
    const QString path = home->filePath(QStringLiteral("empty.") + extensionOf(codec));
    if (codec == flacCodec) {
        QVERIFY(succeeds(QStringLiteral("flac"), { QStringLiteral("-t"), path }));
        QCOMPARE(flacPcm(path), QByteArray(""));
        return;
    }
    if (codec == opusCodec) {
        // Its two header pages: an empty stream, which opusinfo reads as one (warning that it
        // has no end, as for any live stream).
        QProcess info;
        info.setProcessChannelMode(QProcess::MergedChannels);
        info.start(QStringLiteral("opusinfo"), { path });
        QVERIFY(info.waitForFinished(30000));
        const QByteArray text = info.readAll();
        QVERIFY2(text.contains("stream 1 is empty") && !text.contains("ERROR"), text.constData());
        return;
    }
    if (codec == mp3Codec) {
        // The LAME tag frame alone, as lame itself writes for no audio (which ffmpeg does not
        // read either).
        const QByteArray file = readFile(path);
        QVERIFY(file.size() > 40);
        QCOMPARE(quint8(file.at(0)), quint8(0xff));
        QCOMPARE(file.mid(36, 4), QByteArray("Xing"));
        return;
    }
    const Decoded decoded = decode(path, codec);
    QVERIFY(decoded.ok);
    QCOMPARE(decoded.channels, 2);
    QVERIFY2(decoded.frames() <= codecFrame(codec), qPrintable(QString::number(decoded.frames())));
}

int main(int argc, char **argv)
{
    if (argc == 5 && qstrcmp(argv[1], "--record") == 0)
        return runRecorder(
            argc, argv, QFile::decodeName(argv[2]), [argv](QAudioRecorder &recorder) {
                recorder.setEncodingSettings(settingsFor(QString::fromLatin1(argv[4])),
                                             QVideoEncoderSettings(), QString::fromLatin1(argv[3]));
            });
    QCoreApplication app(argc, argv);
    tst_EncodedRecording test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_encodedrecording.moc"
