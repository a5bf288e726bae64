// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

// A small measuring tool for one configuration per process: the CPU a recording through
// QAudioRecorder costs per GiB with a cheap input (the virtual backend's file source reading
// /dev/zero, fast pacing, on the backend's worker thread) and 0..N probes whose receivers sum
// every sample; or, with --latency, the time from record() to the first audio byte in the file
// at real-time pacing. It is meant to be run side by side with `arecord -D null` by hand or by
// a script; it judges nothing.
//
// Usage:
//   audiocapture_pipelinecost throughput PROBES BYTES BLOCKBYTES FILE
//   audiocapture_pipelinecost latency RATE CHANNELS BITS FILE RUNS
// The result is one line on stdout, "key=value ...". PIPELINECOST_RECEIVER=count makes the
// receivers count the bytes only, which leaves the plugin's and the framework's share.

#include <QAudioProbe>
#include <QAudioRecorder>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// The receivers add their totals here, and because the variable is volatile the compiler can't
// drop the summing loop as unused work, which would make the probes look cheaper than they are.
volatile qint64 sampleSink = 0;

// User plus system time of the whole process, all threads included, so the device's worker thread
// counts as well. Callers subtract two readings.
double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Returns -1 while the file can't be examined, for instance before it exists, so a "larger than
// 44" test simply stays false.
qint64 sizeOnDisk(const QString &path)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return qint64(info.st_size);
}

// Replaces the whole device list in the environment. Both measurements call it before they
// construct a recorder. A blockBytes of 0 or a negative idleAfter leaves its key out of the JSON.
void useDevice(bool fast, int rate, int channels, int bits, qint64 blockBytes, qint64 idleAfter)
{
    // WAV stores 8-bit PCM as unsigned samples and wider ones as signed.
    const QByteArray type = bits == 8 ? "unsigned" : "signed";
    QByteArray json = "[{\"name\":\"cost\",\"default\":true,\"source\":\"file\","
                      "\"file\":\"/dev/zero\",\"sampleRates\":["
        + QByteArray::number(rate) + "],\"channelCounts\":[" + QByteArray::number(channels)
        + "],\"sampleSizes\":[" + QByteArray::number(bits) + "],\"sampleTypes\":[\"" + type
        + "\"],\"pacing\":\"" + (fast ? "fast" : "realtime") + "\",\"thread\":\"worker\"";
    if (blockBytes > 0)
        json += ",\"blockBytes\":" + QByteArray::number(blockBytes);
    if (idleAfter >= 0)
        json += ",\"idleAfterBytes\":" + QByteArray::number(idleAfter);
    json += "}]";
    qputenv("VIRTUAL_AUDIO_DEVICES", json);
}

// The input name must match the one useDevice() writes. The bit rate is that of raw PCM, e.g. 2 *
// 16 * 48000 = 1536000.
void configure(QAudioRecorder &recorder, const QString &path, int rate, int channels, int bits)
{
    recorder.setAudioInput(QStringLiteral("cost"));
    QAudioEncoderSettings settings;
    settings.setCodec(QStringLiteral("audio/pcm"));
    settings.setChannelCount(channels);
    settings.setSampleRate(rate);
    settings.setBitRate(channels * bits * rate);
    recorder.setEncodingSettings(settings, QVideoEncoderSettings(), QStringLiteral("audio/x-wav"));
    recorder.setOutputLocation(QUrl::fromLocalFile(path));
}

// Polls done() from a nested event loop, so timers, signals and queued deliveries keep running
// meanwhile. Returns false if the condition still fails at the first poll after ten minutes.
bool waitFor(const std::function<bool()> &done, int pollMs)
{
    QEventLoop loop;
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    poll.setInterval(pollMs);
    // A condition that already holds returns without entering the event loop.
    bool ok = done();
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        ok = done();
        if (ok || clock.elapsed() > 600000)
            loop.quit();
    });
    if (!ok) {
        poll.start();
        loop.exec();
    }
    return ok;
}

// Returns 0 only if the file holds exactly the requested audio and the least-served probe received
// just as much.
int throughput(int probeCount, qint64 bytes, int blockBytes, const QString &path)
{
    useDevice(true, 48000, 2, 16, blockBytes, bytes);
    QAudioRecorder recorder;
    configure(recorder, path, 48000, 2, 16);
    std::vector<std::unique_ptr<QAudioProbe>> probes;
    // Sized once before any connection is made: the receivers keep a reference to it and write by
    // index.
    std::vector<qint64> received(size_t(probeCount), 0);
    const bool sum = qgetenv("PIPELINECOST_RECEIVER") != "count";
    for (int i = 0; i < probeCount; ++i) {
        probes.push_back(std::make_unique<QAudioProbe>());
        probes.back()->setSource(&recorder);
        QObject::connect(probes.back().get(), &QAudioProbe::audioBufferProbed,
                         [&received, i, sum](const QAudioBuffer &buffer) {
                             if (!sum) {
                                 received[size_t(i)] += buffer.byteCount();
                                 return;
                             }
                             // Matches the 16-bit format fixed above. A 4096-byte buffer gives
                             // 2048 samples, both channels together.
                             const auto *samples = buffer.constData<qint16>();
                             const int count = buffer.byteCount() / 2;
                             // Hides the captured flag of the same name, which has done its job by
                             // this point.
                             qint64 sum = 0;
                             for (int s = 0; s < count; ++s)
                                 sum += samples[s];
                             sampleSink = sampleSink + sum;
                             received[size_t(i)] += buffer.byteCount();
                         });
    }
    // Taken after the recorder and probes are set up, so their construction isn't charged to the
    // recording.
    const double start = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    recorder.record();
    // 48 kHz stereo 16-bit is 192 bytes per millisecond: 1 GiB gives 5592405 ms. The division
    // rounds down because the recorder's duration counts whole milliseconds.
    const qint64 targetMs = bytes / 192;
    waitFor(
        [&] {
            // The state check ends the wait early if the recorder has stopped by itself and the
            // duration can no longer grow.
            return recorder.duration() >= targetMs
                || recorder.state() == QMediaRecorder::StoppedState;
        },
        2);
    recorder.stop();
    // Leaves out the 44-byte WAV header. A missing file gives -45, which ends the next wait at
    // once and makes the run fail.
    const qint64 written = sizeOnDisk(path) - 44;
    // Lets the event loop deliver buffers the probes haven't received yet. With no probes the
    // condition is true immediately.
    waitFor(
        [&] {
            return std::all_of(received.begin(), received.end(),
                               [&](qint64 got) { return got >= written; });
        },
        2);
    // Read only after the probes have caught up, so the receivers' work is part of the figure.
    const double cpu = cpuSeconds() - start;
    const double gib = double(written) / (1024.0 * 1024 * 1024);
    qint64 least = probeCount ? *std::min_element(received.begin(), received.end()) : -1;
    std::printf("probes=%d block=%d bytes=%lld probed=%lld cpu=%.3f wall=%.3f cpu_per_gib=%.3f\n",
                probeCount, blockBytes, static_cast<long long>(written),
                static_cast<long long>(least), cpu, double(wall.nsecsElapsed()) / 1e9, cpu / gib);
    QFile::remove(path);
    return written == bytes && (probeCount == 0 || least == written) ? 0 : 1;
}

// Each run uses a new recorder, and the clock starts after it is configured, so only the time from
// record() onwards counts.
int latency(int rate, int channels, int bits, const QString &path, int runs)
{
    useDevice(false, rate, channels, bits, 0, -1);
    std::vector<double> values;
    for (int run = 0; run < runs; ++run) {
        QAudioRecorder recorder;
        configure(recorder, path, rate, channels, bits);
        QElapsedTimer clock;
        clock.start();
        recorder.record();
        // A bare header is 44 bytes, so only a larger file contains audio. Polling every
        // millisecond limits the resolution to about that.
        const bool ok = waitFor([&] { return sizeOnDisk(path) > 44; }, 1);
        values.push_back(double(clock.nsecsElapsed()) / 1e6);
        recorder.stop();
        // Without this the next run would find the old file's size and could finish before
        // recording anything.
        QFile::remove(path);
        if (!ok)
            return 1;
    }
    std::sort(values.begin(), values.end());
    // The median is the element at size / 2 of the sorted times; for 4 runs that is index 2, the
    // upper of the middle two.
    std::printf("rate=%d channels=%d bits=%d runs=%d median_ms=%.1f min_ms=%.1f max_ms=%.1f\n",
                rate, channels, bits, runs, values[values.size() / 2], values.front(),
                values.back());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    // The argument counts include the program name. Numbers that don't parse become 0.
    if (a.size() == 6 && a.at(1) == QLatin1String("throughput"))
        return throughput(a.at(2).toInt(), a.at(3).toLongLong(), a.at(4).toInt(), a.at(5));
    if (a.size() == 7 && a.at(1) == QLatin1String("latency"))
        return latency(a.at(2).toInt(), a.at(3).toInt(), a.at(4).toInt(), a.at(5), a.at(6).toInt());
    std::fprintf(stderr,
                 "usage: audiocapture_pipelinecost throughput PROBES BYTES BLOCKBYTES FILE\n"
                 "       audiocapture_pipelinecost latency RATE CHANNELS BITS FILE RUNS\n");
    return 2;
}
