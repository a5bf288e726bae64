// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "benchmeasure.h"

#include <QAudioBuffer>
#include <QAudioDeviceInfo>
#include <QAudioInput>
#include <QAudioProbe>
#include <QAudioRecorder>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMediaObject>
#include <QMediaService>
#include <QTimer>
#include <QUrl>
#include <QVideoEncoderSettings>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Nanoseconds spent in fdatasync(2) by the whole process so far.
std::atomic<qint64> syncNanoseconds { 0 };
// The fdatasync(2) calls made off the main thread, and their time: the recording file's
// durability syncs while it records (its final ones at stop run on the session's thread, the
// main one here, as do the references' own).
std::atomic<qint64> intervalSyncs { 0 };
std::atomic<qint64> intervalSyncNanoseconds { 0 };
const std::thread::id mainThread = std::this_thread::get_id();

} // namespace

// Every fdatasync(2) of the process, the plugin's included, goes through here and is timed, so
// that a stop's own cost can be told from the kernel's writeback and the disk's flush.
extern "C" __attribute__((visibility("default"))) int fdatasync(int descriptor)
{
    using Sync = int (*)(int);
    static const Sync next = reinterpret_cast<Sync>(::dlsym(RTLD_NEXT, "fdatasync"));
    if (!next) {
        errno = ENOSYS;
        return -1;
    }
    QElapsedTimer clock;
    clock.start();
    const int result = next(descriptor);
    const int saved = errno;
    const qint64 elapsed = clock.nsecsElapsed();
    syncNanoseconds.fetch_add(elapsed, std::memory_order_relaxed);
    if (std::this_thread::get_id() != mainThread) {
        intervalSyncs.fetch_add(1, std::memory_order_relaxed);
        intervalSyncNanoseconds.fetch_add(elapsed, std::memory_order_relaxed);
    }
    errno = saved;
    return result;
}

namespace BenchMeasure {

namespace {

const char deviceName[] = "bench";

// Probe receivers add every sample into this, so no compiler can drop the reading.
volatile qint64 sampleSink = 0;

struct Device
{
    bool fast = true;
    bool worker = true;
    int blockBytes = 0; // 0: one 20 ms period
    qint64 idleAfterBytes = -1;
    int rate = 48000;
    int channels = 2;
    int bits = 16;
};

// The ramp source replays one precomputed cycle with memcpy (about 18 GB/s): the input costs
// next to nothing, so the ratios are those of what sits behind it, not diluted by a generator.
void useDevice(const Device &device)
{
    const QByteArray rate = QByteArray::number(device.rate);
    const QByteArray channels = QByteArray::number(device.channels);
    const QByteArray bits = QByteArray::number(device.bits);
    const QByteArray type = device.bits == 8 ? "unsigned" : "signed";
    QByteArray json = QByteArray("[{\"name\":\"") + deviceName
        + "\",\"default\":true,\"source\":\"ramp\",\"sampleRates\":[" + rate
        + "],\"channelCounts\":[" + channels + "],\"sampleSizes\":[" + bits
        + "],\"sampleTypes\":[\"" + type + "\"],\"byteOrders\":[\"little\"],"
        + "\"preferred\":{\"sampleRate\":" + rate + ",\"channelCount\":" + channels
        + ",\"sampleSize\":" + bits + ",\"sampleType\":\"" + type
        + "\",\"byteOrder\":\"little\"},\"pacing\":\"";
    json += device.fast ? "fast" : "realtime";
    json += "\",\"thread\":\"";
    json += device.worker ? "worker" : "input";
    json += '"';
    if (device.blockBytes > 0)
        json += ",\"blockBytes\":" + QByteArray::number(device.blockBytes);
    if (device.idleAfterBytes >= 0)
        json += ",\"idleAfterBytes\":" + QByteArray::number(device.idleAfterBytes);
    json += "}]";
    qputenv("VIRTUAL_AUDIO_DEVICES", json);
}

double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// stat(2) directly: QFileInfo caches, and the question is what the kernel holds right now.
qint64 sizeOnDisk(const QString &path)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return qint64(info.st_size);
}

qint64 usecsFor(qint64 bytes)
{
    return bytes / 4 * 1000000 / 48000;
}

// Runs the event loop until `done` holds, checking every `pollMs`; false on timeout.
bool waitFor(const std::function<bool()> &done, qint64 timeoutMs, int pollMs = 2)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(pollMs);
    QElapsedTimer clock;
    clock.start();
    bool ok = false;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) {
            ok = true;
            loop.quit();
        } else if (clock.elapsed() > timeoutMs) {
            loop.quit();
        }
    });
    poll.start();
    loop.exec();
    return ok;
}

// A bare QAudioInput from the device into the file until `usecs` of audio came, as an
// application without the plugin records, or until it stopped; false when it timed out.
bool captureInto(const QAudioDeviceInfo &device, QIODevice *file, qint64 usecs, qint64 timeoutMs)
{
    QAudioInput input(device, device.preferredFormat());
    input.start(file);
    const bool done = waitFor(
        [&] { return input.processedUSecs() >= usecs || input.state() == QAudio::StoppedState; },
        timeoutMs);
    input.stop();
    return done;
}

void runEventLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Long enough for the slowest machine (or valgrind) to move `bytes`.
qint64 timeoutFor(qint64 bytes)
{
    return 120000 + bytes / (2 * 1024 * 1024);
}

QJsonObject failure(const QString &text)
{
    QJsonObject result;
    result.insert(QStringLiteral("error"), text);
    return result;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

QAudioDeviceInfo benchDevice()
{
    const QList<QAudioDeviceInfo> devices = QAudioDeviceInfo::availableDevices(QAudio::AudioInput);
    for (const QAudioDeviceInfo &device : devices) {
        if (device.deviceName() == QLatin1String(deviceName))
            return device;
    }
    return QAudioDeviceInfo();
}

// Probes whose receivers touch every sample, as a level meter or an analyser would.
class ProbeReaders
{
public:
    bool attach(QMediaRecorder *recorder, int count, bool countOnly = false)
    {
        onlyCount = countOnly;
        received.assign(size_t(count), 0);
        for (int i = 0; i < count; ++i) {
            auto probe = std::make_unique<QAudioProbe>();
            if (!probe->setSource(recorder))
                return false;
            QObject::connect(probe.get(), &QAudioProbe::audioBufferProbed, probe.get(),
                             [this, i](const QAudioBuffer &buffer) { read(i, buffer); });
            probes.push_back(std::move(probe));
        }
        return true;
    }

    // Bytes the slowest probe has received.
    qint64 leastReceived() const
    {
        return received.empty() ? -1 : *std::min_element(received.begin(), received.end());
    }

private:
    void read(int index, const QAudioBuffer &buffer)
    {
        if (onlyCount) {
            received[size_t(index)] += buffer.byteCount();
            return;
        }
        // As a client that cares about its own cost writes it: the buffer asked once, and the
        // samples added in runs of a fixed length into a 32-bit sum, which cannot overflow for
        // 64 samples and which the compiler turns into vector adds at -O2.
        const int bytes = buffer.byteCount();
        const auto *samples = buffer.constData<qint16>();
        const int count = bytes / 2;
        constexpr int run = 64;
        qint64 sum = 0;
        int i = 0;
        for (; i + run <= count; i += run) {
            int part = 0;
            for (int j = 0; j < run; ++j)
                part += samples[i + j];
            sum += part;
        }
        for (; i < count; ++i)
            sum += samples[i];
        sampleSink = sampleSink + sum;
        received[size_t(index)] += bytes;
    }

    std::vector<std::unique_ptr<QAudioProbe>> probes;
    std::vector<qint64> received;
    bool onlyCount = false;
};

// A QAudioRecorder on the bench device, writing to `path`, checked to be served by our plugin.
class PluginRecorder
{
public:
    bool prepare(const QString &path, int probeCount, bool countOnly = false)
    {
        QMediaObject *source = recorder.mediaObject();
        QMediaService *service = source ? source->service() : nullptr;
        if (!service || qstrcmp(service->metaObject()->className(), "AudioCaptureService") != 0) {
            problem = QStringLiteral("QAudioRecorder is not served by the audiocapture plugin");
            return false;
        }
        QObject::connect(&recorder, QOverload<QMediaRecorder::Error>::of(&QMediaRecorder::error),
                         &recorder, [this] { problem = recorder.errorString(); });
        recorder.setAudioInput(QLatin1String(deviceName));
        recorder.setOutputLocation(QUrl::fromLocalFile(path));
        if (!probes.attach(&recorder, probeCount, countOnly)) {
            problem = QStringLiteral("a probe could not attach to the recorder");
            return false;
        }
        return true;
    }

    QAudioRecorder recorder;
    ProbeReaders probes;
    QString problem;
};

// The best a plain Qt writer does without the plugin: an unbuffered QFile that is written in
// whole 64 KiB spans at 64 KiB-aligned offsets (the largest span the plugin's file writes, at
// its alignment), the input's blocks gathered into the span with one memcpy each.
class SpanFile : public QIODevice
{
public:
    static constexpr int SpanBytes = 64 * 1024;

    explicit SpanFile(const QString &path)
        : file(path)
    {
        span.reserve(SpanBytes);
    }

    bool open(OpenMode mode) override
    {
        return file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && QIODevice::open(mode);
    }

    // Writes what is left, makes the file durable and closes it.
    bool finish()
    {
        const bool ok = writeSpan() && ::fdatasync(file.handle()) == 0;
        file.close();
        QIODevice::close();
        return ok;
    }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 length) override
    {
        qint64 done = 0;
        while (done < length) {
            const int n = int(qMin<qint64>(length - done, SpanBytes - span.size()));
            span.append(data + done, n);
            done += n;
            if (span.size() == SpanBytes && !writeSpan())
                return -1;
        }
        return length;
    }

private:
    bool writeSpan()
    {
        const bool ok = span.isEmpty() || file.write(span) == span.size();
        span.clear();
        return ok;
    }

    QFile file;
    QByteArray span;
};

// The command line of a peer program writing `bytes` of 48 kHz stereo 16-bit audio in blocks
// of `blockBytes` into `path` as WAV; empty when `path` names no peer.
QStringList peerCommand(const QString &peer, qint64 bytes, int blockBytes, const QString &path)
{
    const qint64 frames = bytes / 4;
    const int blockFrames = blockBytes / 4;
    const QString caps
        = QStringLiteral("audio/x-raw,format=S16LE,rate=48000,channels=2,layout=interleaved");
    if (peer == QLatin1String("arecord"))
        return { QStringLiteral("arecord"),
                 QStringLiteral("-q"),
                 QStringLiteral("-D"),
                 QStringLiteral("null"),
                 QStringLiteral("-f"),
                 QStringLiteral("S16_LE"),
                 QStringLiteral("-c"),
                 QStringLiteral("2"),
                 QStringLiteral("-r"),
                 QStringLiteral("48000"),
                 QStringLiteral("--period-size=%1").arg(blockFrames),
                 QStringLiteral("--buffer-size=%1").arg(5 * blockFrames),
                 QStringLiteral("-s"),
                 QString::number(frames),
                 QStringLiteral("-t"),
                 QStringLiteral("wav"),
                 path };
    QStringList source;
    if (peer == QLatin1String("gst-audiotestsrc"))
        source = QStringList { QStringLiteral("audiotestsrc"), QStringLiteral("wave=silence"),
                               QStringLiteral("samplesperbuffer=%1").arg(blockFrames) };
    else if (peer == QLatin1String("gst-fakesrc"))
        source = QStringList { QStringLiteral("fakesrc"), QStringLiteral("sizetype=fixed"),
                               QStringLiteral("sizemax=%1").arg(blockBytes),
                               QStringLiteral("filltype=zero") };
    else
        return QStringList();
    return QStringList { QStringLiteral("gst-launch-1.0"), QStringLiteral("-q") } + source
        + QStringList { QStringLiteral("num-buffers=%1").arg(bytes / blockBytes),
                        QStringLiteral("!"),
                        caps,
                        QStringLiteral("!"),
                        QStringLiteral("wavenc"),
                        QStringLiteral("!"),
                        QStringLiteral("filesink"),
                        QStringLiteral("location=") + path };
}

// Fast recording of exactly `bytes` through the plugin or a bare input. The backend stops
// after `bytes` (idleAfterBytes), and the recording is stopped once all of it was written;
// the CPU time covers start, the recording, stop (with the file made durable, which the plugin
// does and the references do as well), and every probe receiver's reading.
QJsonObject throughput(const Request &request)
{
    const qint64 bytes = request.bytes;
    useDevice({ true, request.worker, request.blockBytes, bytes });
    const QString path = QDir(request.directory).filePath(QStringLiteral("throughput.wav"));
    const qint64 timeout = timeoutFor(bytes);
    double cpu = 0;
    qint64 wallNs = 0;
    qint64 written = 0;
    qint64 probed = -1;
    QElapsedTimer wall;

    if (request.path == QLatin1String("write")) {
        QByteArray block(request.blockBytes, Qt::Uninitialized);
        for (int i = 0; i < block.size(); ++i)
            block[i] = char(i & 0xff);
        const double start = cpuSeconds();
        wall.start();
        const int fd = ::open(QFile::encodeName(path).constData(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return failure(QStringLiteral("open: ") + QString::fromLocal8Bit(strerror(errno)));
        while (written < bytes) {
            const qint64 chunk = qMin<qint64>(block.size(), bytes - written);
            qint64 done = 0;
            while (done < chunk) {
                const ssize_t n = ::write(fd, block.constData() + done, size_t(chunk - done));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0) {
                    ::close(fd);
                    return failure(QStringLiteral("write: ")
                                   + QString::fromLocal8Bit(strerror(errno)));
                }
                done += n;
            }
            written += chunk;
        }
        // Durable, as the plugin leaves a finished recording.
        if (::fdatasync(fd) != 0) {
            ::close(fd);
            return failure(QStringLiteral("fdatasync: ") + QString::fromLocal8Bit(strerror(errno)));
        }
        ::close(fd);
        wallNs = wall.nsecsElapsed();
        cpu = cpuSeconds() - start;
    } else if (!peerCommand(request.path, bytes, request.blockBytes, path).isEmpty()) {
        // The peer's own CPU (wait4), and ours for making its file durable afterwards, as
        // every other configuration does within its run.
        const std::vector<ToolRun> runs
            = runTools({ peerCommand(request.path, bytes, request.blockBytes, path) }, true,
                       { QStringLiteral("ALSA_CONFIG_PATH") });
        if (!runs[0].ran)
            return failure(runs[0].error);
        const double start = cpuSeconds();
        wall.start();
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
        const bool synced = fd >= 0 && ::fdatasync(fd) == 0;
        if (fd >= 0)
            ::close(fd);
        wallNs = wall.nsecsElapsed();
        cpu = runs[0].cpu + cpuSeconds() - start;
        // Its WAV header is its own (wavenc's is longer than 44 bytes): the audio is what
        // follows the last header chunk, at least `bytes`.
        const qint64 size = sizeOnDisk(path);
        written = size >= bytes && size < bytes + 4096 ? bytes : size;
        if (!synced)
            return failure(QStringLiteral("fdatasync of the peer's file failed"));
    } else if (request.path == QLatin1String("spans")) {
        const QAudioDeviceInfo device = benchDevice();
        if (device.isNull())
            return failure(QStringLiteral("the virtual backend offers no bench device"));
        const double start = cpuSeconds();
        wall.start();
        SpanFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return failure(QStringLiteral("cannot open ") + path);
        const bool done = captureInto(device, &file, usecsFor(bytes), timeout);
        const bool synced = file.finish();
        wallNs = wall.nsecsElapsed();
        cpu = cpuSeconds() - start;
        written = sizeOnDisk(path);
        if (!synced)
            return failure(QStringLiteral("writing or fdatasync failed"));
        if (!done)
            return failure(QStringLiteral("the input did not deliver in time"));
    } else if (request.path == QLatin1String("qfile")) {
        const QAudioDeviceInfo device = benchDevice();
        if (device.isNull())
            return failure(QStringLiteral("the virtual backend offers no bench device"));
        const double start = cpuSeconds();
        wall.start();
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return failure(file.errorString());
        const bool done = captureInto(device, &file, usecsFor(bytes), timeout);
        // Durable, as the plugin leaves a finished recording: the kernel's writeback then runs
        // in this process, as it does for the plugin.
        const bool synced = file.flush() && ::fdatasync(file.handle()) == 0;
        file.close();
        wallNs = wall.nsecsElapsed();
        cpu = cpuSeconds() - start;
        written = sizeOnDisk(path);
        if (!synced)
            return failure(QStringLiteral("fdatasync failed"));
        if (!done)
            return failure(QStringLiteral("the input did not deliver in time"));
    } else {
        PluginRecorder plugin;
        if (!plugin.prepare(path, request.probes, request.countOnly))
            return failure(plugin.problem);
        const qint64 targetMs = usecsFor(bytes) / 1000;
        const double start = cpuSeconds();
        wall.start();
        plugin.recorder.record();
        const bool done = waitFor(
            [&] {
                return plugin.recorder.duration() >= targetMs
                    || plugin.recorder.state() == QMediaRecorder::StoppedState;
            },
            timeout);
        plugin.recorder.stop();
        written = sizeOnDisk(path) - WavHeaderBytes;
        if (request.probes > 0)
            waitFor([&] { return plugin.probes.leastReceived() >= written; }, timeout);
        wallNs = wall.nsecsElapsed();
        cpu = cpuSeconds() - start;
        probed = plugin.probes.leastReceived();
        if (!plugin.problem.isEmpty())
            return failure(plugin.problem);
        if (!done)
            return failure(QStringLiteral("the recording did not reach its length in time"));
        if (request.probes > 0 && probed != written)
            return failure(
                QStringLiteral("a probe received %1 of %2 bytes").arg(probed).arg(written));
    }
    QFile::remove(path);
    if (written != bytes)
        return failure(QStringLiteral("wrote %1 bytes instead of %2").arg(written).arg(bytes));

    QJsonObject result;
    result.insert(QStringLiteral("cpu"), cpu);
    result.insert(QStringLiteral("wall"), double(wallNs) / 1e9);
    result.insert(QStringLiteral("bytes"), double(written));
    result.insert(QStringLiteral("probed"), double(probed));
    return result;
}

// Paced recording: after a one-second warm-up, the CPU time of `seconds` of audio.
QJsonObject realtime(const Request &request)
{
    useDevice({ false, false, 0, -1 });
    const QString path = QDir(request.directory).filePath(QStringLiteral("realtime.wav"));
    const int spanMs = int(request.seconds * 1000);
    double cpu = 0;
    qint64 audioMs = 0;
    qint64 syncs = 0; // the plugin's durability syncs in the measured span, and their time
    double syncSeconds = 0;

    if (request.path == QLatin1String("qfile")) {
        const QAudioDeviceInfo device = benchDevice();
        if (device.isNull())
            return failure(QStringLiteral("the virtual backend offers no bench device"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return failure(file.errorString());
        QAudioInput input(device, device.preferredFormat());
        input.start(&file);
        runEventLoopFor(1000);
        const double start = cpuSeconds();
        const qint64 from = input.processedUSecs();
        runEventLoopFor(spanMs);
        cpu = cpuSeconds() - start;
        audioMs = (input.processedUSecs() - from) / 1000;
        input.stop();
    } else {
        PluginRecorder plugin;
        if (!plugin.prepare(path, request.probes))
            return failure(plugin.problem);
        plugin.recorder.record();
        runEventLoopFor(1000);
        const double start = cpuSeconds();
        const qint64 from = plugin.recorder.duration();
        const qint64 syncsBefore = intervalSyncs.load();
        const qint64 syncNsBefore = intervalSyncNanoseconds.load();
        runEventLoopFor(spanMs);
        cpu = cpuSeconds() - start;
        audioMs = plugin.recorder.duration() - from;
        syncs = intervalSyncs.load() - syncsBefore;
        syncSeconds = double(intervalSyncNanoseconds.load() - syncNsBefore) / 1e9;
        plugin.recorder.stop();
        if (!plugin.problem.isEmpty())
            return failure(plugin.problem);
        if (request.probes > 0 && plugin.probes.leastReceived() <= 0)
            return failure(QStringLiteral("the probe received nothing"));
    }
    QFile::remove(path);
    if (audioMs < spanMs / 2)
        return failure(QStringLiteral("only %1 ms of audio in %2 ms").arg(audioMs).arg(spanMs));

    QJsonObject result;
    result.insert(QStringLiteral("cpu"), cpu);
    result.insert(QStringLiteral("audio"), double(audioMs) / 1000);
    result.insert(QStringLiteral("syncs"), double(syncs));
    result.insert(QStringLiteral("syncSeconds"), syncSeconds);
    return result;
}

// Both paths, run after run in turn, so that both meet the machine in the same moods.
struct Latencies
{
    std::vector<double> plugin;
    std::vector<double> bare;
    // The bare input's file finalised as the plugin finalises: made durable, its first 44 bytes
    // rewritten, made durable again, closed; and the time of that second fdatasync alone.
    std::vector<double> bareSynced;
    std::vector<double> headerSync;
    std::vector<double> outsideSync; // the plugin's, less its time in fdatasync(2)
};

QJsonObject latencyResult(const Latencies &latencies)
{
    QJsonObject result;
    result.insert(QStringLiteral("median"), median(latencies.plugin));
    result.insert(QStringLiteral("max"),
                  *std::max_element(latencies.plugin.begin(), latencies.plugin.end()));
    result.insert(QStringLiteral("bareMedian"), median(latencies.bare));
    if (!latencies.bareSynced.empty())
        result.insert(QStringLiteral("bareSyncedMedian"), median(latencies.bareSynced));
    if (!latencies.outsideSync.empty()) {
        result.insert(QStringLiteral("outsideSyncMedian"), median(latencies.outsideSync));
        result.insert(
            QStringLiteral("outsideSyncMax"),
            *std::max_element(latencies.outsideSync.begin(), latencies.outsideSync.end()));
    }
    if (!latencies.headerSync.empty())
        result.insert(QStringLiteral("headerSyncMedian"), median(latencies.headerSync));
    return result;
}

// From the start request to the first audio byte in the file on disk. The file object buffers
// (16 KiB), so with fast pacing this includes the few blocks that fill the buffer once. The
// bare input's clock starts before its file is opened, as the plugin opens its own in record().
QJsonObject startLatency(const Request &request)
{
    useDevice({ true, true, request.blockBytes, 256 * 1024 });
    const QAudioDeviceInfo device = benchDevice();
    if (device.isNull())
        return failure(QStringLiteral("the virtual backend offers no bench device"));
    Latencies latencies;
    // Two runs more, untimed: the first start of each path loads and warms what later starts
    // find ready.
    for (int run = -2; run < 2 * request.runs; ++run) {
        const bool viaPlugin = run % 2 == 0;
        const qint64 headerBytes = viaPlugin ? WavHeaderBytes : 0;
        const QString path
            = QDir(request.directory).filePath(QStringLiteral("start-%1.wav").arg(run + 2));
        QElapsedTimer clock;
        bool arrived = false;
        const auto waitForFirstByte = [&] {
            while (!(arrived = sizeOnDisk(path) > headerBytes) && clock.elapsed() < 10000)
                QCoreApplication::processEvents();
            return double(clock.nsecsElapsed()) / 1e6;
        };
        if (viaPlugin) {
            PluginRecorder plugin;
            if (!plugin.prepare(path, 0))
                return failure(plugin.problem);
            clock.start();
            plugin.recorder.record();
            const double ms = waitForFirstByte();
            if (run >= 0)
                latencies.plugin.push_back(ms);
            plugin.recorder.stop();
            if (!plugin.problem.isEmpty())
                return failure(plugin.problem);
        } else {
            QFile file(path);
            clock.start();
            if (!file.open(QIODevice::WriteOnly))
                return failure(file.errorString());
            QAudioInput input(device, device.preferredFormat());
            input.start(&file);
            const double ms = waitForFirstByte();
            if (run >= 0)
                latencies.bare.push_back(ms);
            input.stop();
        }
        QFile::remove(path);
        if (!arrived)
            return failure(QStringLiteral("no audio reached the file"));
    }
    return latencyResult(latencies);
}

// From record() to the first audio byte in the file on disk, with the device paced in real
// time as a microphone is: what a user watching the file (or a crash) sees. `runs` recordings
// one after the other; median and maximum.
QJsonObject firstByteLatency(const Request &request)
{
    Device device { false, false, 0, -1 };
    device.rate = request.rate;
    device.channels = request.channels;
    device.bits = request.bits;
    useDevice(device);
    std::vector<double> ms;
    // One run more, untimed: the first start loads and warms what later starts find ready.
    for (int run = -1; run < request.runs; ++run) {
        const QString path
            = QDir(request.directory).filePath(QStringLiteral("first-%1.wav").arg(run + 1));
        PluginRecorder plugin;
        if (!plugin.prepare(path, 0))
            return failure(plugin.problem);
        QAudioEncoderSettings settings;
        settings.setCodec(QStringLiteral("audio/pcm"));
        settings.setEncodingMode(QMultimedia::ConstantBitRateEncoding);
        settings.setSampleRate(request.rate);
        settings.setChannelCount(request.channels);
        settings.setBitRate(request.rate * request.channels * request.bits);
        plugin.recorder.setEncodingSettings(settings, QVideoEncoderSettings(),
                                            QStringLiteral("audio/x-wav"));
        QElapsedTimer clock;
        clock.start();
        plugin.recorder.record();
        bool arrived = false;
        while (!(arrived = sizeOnDisk(path) > WavHeaderBytes) && clock.elapsed() < 10000
               && plugin.problem.isEmpty()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            ::usleep(200);
        }
        const double elapsed = double(clock.nsecsElapsed()) / 1e6;
        plugin.recorder.stop();
        QFile::remove(path);
        if (!plugin.problem.isEmpty())
            return failure(plugin.problem);
        if (!arrived)
            return failure(QStringLiteral("no audio reached the file within 10 s"));
        if (run >= 0)
            ms.push_back(elapsed);
    }
    QJsonObject result;
    result.insert(QStringLiteral("median"), median(ms));
    result.insert(QStringLiteral("max"), *std::max_element(ms.begin(), ms.end()));
    return result;
}

// A recording of `seconds` of audio through the plugin with `probes` summing probes, paced or
// fast: the reference a client such as qrecord is held against. The caller measures this
// whole process, start-up included, as it measures the client's.
QJsonObject record(const Request &request)
{
    useDevice({ request.fast, false, 0, -1 });
    const QString path = QDir(request.directory).filePath(QStringLiteral("record.wav"));
    PluginRecorder plugin;
    if (!plugin.prepare(path, request.probes, request.countOnly))
        return failure(plugin.problem);
    const qint64 targetMs = qint64(request.seconds * 1000);
    const qint64 bytes = targetMs * (BytesPerSecond / 1000);
    // Ended by the recorder's own duration updates, as a client would: a polling timer would
    // add wake-ups of its own to the reference.
    QEventLoop loop;
    bool done = false;
    QObject::connect(&plugin.recorder, &QMediaRecorder::durationChanged, &loop, [&](qint64 ms) {
        if (ms >= targetMs) {
            done = true;
            loop.quit();
        }
    });
    QObject::connect(&plugin.recorder, &QMediaRecorder::stateChanged, &loop,
                     [&](QMediaRecorder::State state) {
                         if (state == QMediaRecorder::StoppedState)
                             loop.quit();
                     });
    QTimer::singleShot(int(timeoutFor(bytes) + targetMs), &loop, &QEventLoop::quit);
    plugin.recorder.record();
    loop.exec();
    plugin.recorder.stop();
    const qint64 written = sizeOnDisk(path) - WavHeaderBytes;
    if (request.probes > 0)
        waitFor([&] { return plugin.probes.leastReceived() >= written; }, timeoutFor(bytes));
    QFile::remove(path);
    if (!plugin.problem.isEmpty())
        return failure(plugin.problem);
    if (!done || written < bytes)
        return failure(QStringLiteral("recorded %1 bytes of %2").arg(written).arg(bytes));
    QJsonObject result;
    result.insert(QStringLiteral("bytes"), double(written));
    return result;
}

bool headerIsFinal(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = file.read(WavHeaderBytes);
    if (header.size() != WavHeaderBytes)
        return false;
    quint32 dataSize;
    std::memcpy(&dataSize, header.constData() + 40, 4);
    const qint64 expected = file.size() - WavHeaderBytes;
    return qint64(dataSize) == (expected > 0xFFFFFFFFLL ? 0xFFFFFFFFLL : expected);
}

// From the stop request, with the backend still writing at full speed, to a closed file
// (a finalised WAV header for the plugin, which makes the file durable first). The bare input
// runs twice as often: closing its file at once, and finalising it the way the plugin does,
// which shows what durability itself costs at that size.
QJsonObject stopLatency(const Request &request)
{
    useDevice({ true, true, request.blockBytes, -1 });
    const QAudioDeviceInfo device = benchDevice();
    if (device.isNull())
        return failure(QStringLiteral("the virtual backend offers no bench device"));
    const qint64 timeout = timeoutFor(request.bytes);
    Latencies latencies;
    for (int run = 0; run < 3 * request.runs; ++run) {
        const QString path
            = QDir(request.directory).filePath(QStringLiteral("stop-%1.wav").arg(run));
        QElapsedTimer clock;
        if (run % 3 == 0) {
            PluginRecorder plugin;
            if (!plugin.prepare(path, 0))
                return failure(plugin.problem);
            const qint64 targetMs = usecsFor(request.bytes) / 1000;
            plugin.recorder.record();
            if (!waitFor([&] { return plugin.recorder.duration() >= targetMs; }, timeout, 1))
                return failure(QStringLiteral("the recording did not reach its length in time"));
            const qint64 syncedBefore = syncNanoseconds.load();
            clock.start();
            plugin.recorder.stop();
            if (plugin.recorder.status() != QMediaRecorder::UnloadedStatus)
                waitFor([&] { return plugin.recorder.status() == QMediaRecorder::UnloadedStatus; },
                        10000, 1);
            const qint64 elapsed = clock.nsecsElapsed();
            latencies.plugin.push_back(double(elapsed) / 1e6);
            latencies.outsideSync.push_back(
                double(elapsed - (syncNanoseconds.load() - syncedBefore)) / 1e6);
            if (!plugin.problem.isEmpty())
                return failure(plugin.problem);
            if (!headerIsFinal(path))
                return failure(QStringLiteral("the WAV header was not finalised"));
        } else {
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly))
                return failure(file.errorString());
            QAudioInput input(device, device.preferredFormat());
            input.start(&file);
            const qint64 target = usecsFor(request.bytes);
            if (!waitFor([&] { return input.processedUSecs() >= target; }, timeout, 1))
                return failure(QStringLiteral("the input did not deliver in time"));
            clock.start();
            input.stop();
            const bool finalised = run % 3 == 2;
            if (finalised) {
                // What any writer with the plugin's guarantees does at the end: the data durable
                // first, then the 44 bytes at the start rewritten and made durable in turn.
                if (!file.flush() || ::fdatasync(file.handle()) != 0)
                    return failure(QStringLiteral("fdatasync failed"));
                const char header[WavHeaderBytes] = {};
                if (::pwrite(file.handle(), header, sizeof header, 0) != qint64(sizeof header))
                    return failure(QStringLiteral("rewriting the start failed"));
                QElapsedTimer headerSync;
                headerSync.start();
                if (::fdatasync(file.handle()) != 0)
                    return failure(QStringLiteral("fdatasync failed"));
                latencies.headerSync.push_back(double(headerSync.nsecsElapsed()) / 1e6);
            }
            file.close();
            (finalised ? latencies.bareSynced : latencies.bare)
                .push_back(double(clock.nsecsElapsed()) / 1e6);
        }
        const qint64 size = sizeOnDisk(path);
        QFile::remove(path);
        if (size < request.bytes)
            return failure(
                QStringLiteral("stopped at %1 bytes, before %2").arg(size).arg(request.bytes));
    }
    return latencyResult(latencies);
}

// Kilobytes of a "VmRSS:"-style line of /proc/self/status, or -1.
qint64 statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Resets the kernel's peak-RSS mark (VmHWM) to the current RSS.
bool resetPeakRss()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1 && clear.flush();
}

// A long fast recording with one probe. Peak RSS is read after the first second and at the
// end; RSS is also sampled throughout, with how far the probe's receiver trails the writer.
QJsonObject memory(const Request &request)
{
    const qint64 bytes = request.bytes;
    useDevice({ true, true, request.blockBytes, bytes });
    const QString path = QDir(request.directory).filePath(QStringLiteral("memory.wav"));
    PluginRecorder plugin;
    if (!plugin.prepare(path, qMax(1, request.probes)))
        return failure(plugin.problem);

    const bool exactPeak = resetPeakRss();
    qint64 firstSecond = -1;
    qint64 sampledPeak = 0;
    qint64 largestLag = 0;
    QElapsedTimer clock;
    QTimer sampler;
    sampler.setInterval(20);
    QObject::connect(&sampler, &QTimer::timeout, &sampler, [&] {
        const qint64 rss = statusKiB("VmRSS");
        sampledPeak = qMax(sampledPeak, rss);
        const qint64 written = plugin.recorder.duration() * (BytesPerSecond / 1000);
        largestLag = qMax(largestLag, written - plugin.probes.leastReceived());
        if (firstSecond < 0 && clock.elapsed() >= 1000)
            firstSecond = exactPeak ? statusKiB("VmHWM") : sampledPeak;
    });

    const qint64 targetMs = usecsFor(bytes) / 1000;
    const qint64 timeout = timeoutFor(bytes);
    clock.start();
    sampler.start();
    plugin.recorder.record();
    const bool done = waitFor(
        [&] {
            return plugin.recorder.duration() >= targetMs
                || plugin.recorder.state() == QMediaRecorder::StoppedState;
        },
        timeout);
    plugin.recorder.stop();
    const qint64 written = sizeOnDisk(path) - WavHeaderBytes;
    waitFor([&] { return plugin.probes.leastReceived() >= written; }, timeout);
    sampler.stop();
    const qint64 elapsedMs = clock.elapsed();
    const qint64 peak = exactPeak ? statusKiB("VmHWM") : sampledPeak;
    QFile::remove(path);
    if (!plugin.problem.isEmpty())
        return failure(plugin.problem);
    if (!done || written != bytes)
        return failure(QStringLiteral("wrote %1 bytes instead of %2").arg(written).arg(bytes));
    if (firstSecond < 0)
        firstSecond = peak; // the whole recording took less than a second

    QJsonObject result;
    result.insert(QStringLiteral("firstSecondKiB"), double(firstSecond));
    result.insert(QStringLiteral("peakKiB"), double(peak));
    result.insert(QStringLiteral("exactPeak"), exactPeak);
    result.insert(QStringLiteral("largestLag"), double(largestLag));
    result.insert(QStringLiteral("probed"), double(plugin.probes.leastReceived()));
    result.insert(QStringLiteral("bytes"), double(written));
    result.insert(QStringLiteral("seconds"), double(elapsedMs) / 1000);
    return result;
}

} // namespace

void useBenchDevice(bool fast)
{
    useDevice({ fast, false, 0, -1 });
}

std::vector<ToolRun> runTools(const std::vector<QStringList> &commands, bool quiet,
                              const QStringList &drop)
{
    // Everything exec needs is built before fork: the children of a threaded process may only
    // make async-signal-safe calls.
    std::vector<QByteArray> environment;
    for (char **entry = environ; *entry; ++entry) {
        const QByteArray text(*entry);
        const QByteArray name = text.left(text.indexOf('='));
        if (!drop.contains(QString::fromLocal8Bit(name)))
            environment.push_back(text);
    }
    std::vector<char *> envp;
    envp.reserve(environment.size() + 1);
    for (QByteArray &text : environment)
        envp.push_back(text.data());
    envp.push_back(nullptr);

    std::vector<ToolRun> runs(commands.size());
    std::vector<std::vector<QByteArray>> arguments(commands.size());
    std::vector<pid_t> pids(commands.size(), -1);
    for (size_t i = 0; i < commands.size(); ++i) {
        for (const QString &argument : commands[i])
            arguments[i].push_back(QFile::encodeName(argument));
        std::vector<char *> argv;
        for (QByteArray &argument : arguments[i])
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (quiet) {
                const int null = ::open("/dev/null", O_WRONLY);
                if (null >= 0)
                    ::dup2(null, STDOUT_FILENO);
            }
            ::execvpe(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        pids[i] = pid;
        if (pid < 0)
            runs[i].error = QStringLiteral("fork: ") + QString::fromLocal8Bit(strerror(errno));
    }
    for (size_t i = 0; i < commands.size(); ++i) {
        if (pids[i] < 0)
            continue;
        int status = 0;
        rusage usage {};
        while (::wait4(pids[i], &status, 0, &usage) < 0 && errno == EINTR) { }
        runs[i].cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
            + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        runs[i].ran = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (!runs[i].ran)
            runs[i].error = QStringLiteral("%1 exited with status %2")
                                .arg(commands[i].value(0))
                                .arg(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
            runs[i].error = commands[i].value(0) + QStringLiteral(" could not be started");
    }
    return runs;
}

QJsonObject run(const Request &request)
{
    if (request.syncIntervalMs >= 0)
        qputenv("QTAUDIOCAPTURE_SYNC_INTERVAL_MS", QByteArray::number(request.syncIntervalMs));
    else
        qunsetenv("QTAUDIOCAPTURE_SYNC_INTERVAL_MS");
    if (request.kind == QLatin1String("throughput"))
        return throughput(request);
    if (request.kind == QLatin1String("realtime"))
        return realtime(request);
    if (request.kind == QLatin1String("start"))
        return startLatency(request);
    if (request.kind == QLatin1String("firstbyte"))
        return firstByteLatency(request);
    if (request.kind == QLatin1String("record"))
        return record(request);
    if (request.kind == QLatin1String("stop"))
        return stopLatency(request);
    if (request.kind == QLatin1String("memory"))
        return memory(request);
    return failure(QStringLiteral("unknown measurement ") + request.kind);
}

} // namespace BenchMeasure
