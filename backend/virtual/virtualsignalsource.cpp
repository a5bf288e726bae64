// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "virtualsignalsource.h"

#include "capturesamples.h"

#include <QFile>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <numeric>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr double TwoPi = 6.28318530717958647692;

// Half of full scale: loud enough to see, with headroom left for any later processing.
constexpr double SineAmplitude = 0.5;

// The longest repeating signal kept whole in memory; longer cycles are generated frame by frame.
constexpr int LargestCycle = 4 * 1024 * 1024;

// A periodic signal, replayed from one precomputed cycle with memcpy. The buffer holds the
// cycle repeated up to at least MinimumSpan bytes, so that a block is one or two copies
// whatever the cycle's length: this is what makes fast devices as fast as the memory.
class CycleSource : public VirtualSignalSource
{
public:
    explicit CycleSource(const QByteArray &cycle)
        : cycleBytes(cycle.size())
    {
        const int repeats = qMax(1, (MinimumSpan + cycleBytes - 1) / cycleBytes);
        buffer.reserve(repeats * cycleBytes);
        for (int i = 0; i < repeats; ++i)
            buffer.append(cycle);
    }

    qint64 read(char *out, qint64 max) override
    {
        qint64 done = 0;
        while (done < max) {
            const qint64 n = qMin<qint64>(max - done, buffer.size() - position);
            std::memcpy(out + done, buffer.constData() + position, size_t(n));
            done += n;
            position = int((position + n) % cycleBytes);
        }
        return done;
    }

private:
    static constexpr int MinimumSpan = 64 * 1024;

    QByteArray buffer;
    int cycleBytes;
    int position = 0; // always within the first cycle
};

QByteArray rampCycle(int start)
{
    QByteArray cycle(256, Qt::Uninitialized);
    for (int i = 0; i < cycle.size(); ++i)
        cycle[i] = char((start + i) & 0xff);
    return cycle;
}

QByteArray silenceCycle(const QAudioFormat &format)
{
    QByteArray sample(CaptureSamples::sampleBytes(format), 0);
    CaptureSamples::encode(0, format, sample.data());
    return sample;
}

// A whole-number frequency has a phase that is exactly k / rate for integer k, with no
// rounding that accumulates: frame n is at (n * frequency) mod rate. The signal then repeats
// after rate / gcd(rate, frequency) frames.
bool exactFrequency(double frequency, int rate)
{
    return rate > 0 && frequency == std::floor(frequency) && frequency < 1e9;
}

qint64 sineCycleFrames(double frequency, int rate)
{
    return rate / std::gcd<qint64>(rate, qint64(frequency));
}

void encodeFrame(double value, const QAudioFormat &format, char *out)
{
    const int size = CaptureSamples::sampleBytes(format);
    for (int c = 0; c < format.channelCount(); ++c)
        CaptureSamples::encode(value, format, out + c * size);
}

// One whole period of the tone, frame by frame, at exact phases.
QByteArray sineCycle(double frequency, const QAudioFormat &format)
{
    const int rate = format.sampleRate();
    const qint64 step = qint64(frequency) % rate;
    const qint64 frames = sineCycleFrames(frequency, rate);
    const int frameBytes = format.bytesPerFrame();
    QByteArray cycle(int(frames * frameBytes), Qt::Uninitialized);
    qint64 k = 0;
    for (qint64 n = 0; n < frames; ++n) {
        encodeFrame(SineAmplitude * std::sin(TwoPi * double(k) / rate), format,
                    cycle.data() + n * frameBytes);
        k = (k + step) % rate;
    }
    return cycle;
}

// A tone whose cycle is too long to keep (or that never repeats exactly), computed per frame.
class SineSource : public VirtualSignalSource
{
public:
    SineSource(double frequency, const QAudioFormat &format)
        : format(format)
        , exact(exactFrequency(frequency, format.sampleRate()))
        , step(frequency / format.sampleRate())
        , exactStep(exact ? qint64(frequency) % format.sampleRate() : 0)
        , frame(format.bytesPerFrame(), 0)
        , used(frame.size())
    {
    }

    qint64 read(char *out, qint64 max) override
    {
        qint64 done = 0;
        while (done < max) {
            if (used == frame.size())
                nextFrame();
            const qint64 n = qMin<qint64>(max - done, frame.size() - used);
            std::memcpy(out + done, frame.constData() + used, size_t(n));
            used += int(n);
            done += n;
        }
        return done;
    }

private:
    void nextFrame()
    {
        const int rate = format.sampleRate();
        const double value
            = SineAmplitude * std::sin(TwoPi * (exact ? double(exactPhase) / rate : phase));
        if (exact) {
            exactPhase = (exactPhase + exactStep) % rate;
        } else {
            phase += step;
            phase -= std::floor(phase);
        }
        encodeFrame(value, format, frame.data());
        used = 0;
    }

    QAudioFormat format;
    bool exact;
    double step;
    qint64 exactStep;
    double phase = 0;
    qint64 exactPhase = 0;
    QByteArray frame;
    int used;
};

std::unique_ptr<VirtualSignalSource> makeSine(double frequency, const QAudioFormat &format)
{
    if (format.bytesPerFrame() > 0 && exactFrequency(frequency, format.sampleRate())
        && sineCycleFrames(frequency, format.sampleRate()) * format.bytesPerFrame()
            <= LargestCycle) {
        return std::make_unique<CycleSource>(sineCycle(frequency, format));
    }
    return std::make_unique<SineSource>(frequency, format);
}

// Reads without ever blocking, so the input's thread stays free and stop() can always join a
// worker. A FIFO is opened before its writer exists; Linux reports POLLHUP on it only after a
// writer has come and gone, so "no writer yet" waits while "writer gone" is the end.
class FileSource : public VirtualSignalSource
{
public:
    explicit FileSource(int fd)
        : fd(fd)
    {
    }
    ~FileSource() override { ::close(fd); }

    qint64 read(char *out, qint64 max) override
    {
        if (ended || max <= 0)
            return 0;
        pollfd p { fd, POLLIN, 0 };
        if (::poll(&p, 1, 0) <= 0)
            return 0;
        if (!(p.revents & POLLIN)) {
            ended = (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
            return 0;
        }
        const ssize_t n = ::read(fd, out, size_t(max));
        if (n > 0)
            return n;
        ended = n == 0 || (errno != EAGAIN && errno != EINTR);
        return 0;
    }

    bool atEnd() const override { return ended; }

private:
    int fd;
    bool ended = false;
};

} // namespace

VirtualSignalSource::~VirtualSignalSource() = default;

std::unique_ptr<VirtualSignalSource>
VirtualSignalSource::create(const VirtualDeviceDescription &device, const QAudioFormat &format,
                            QString *error)
{
    using Source = VirtualDeviceDescription::Source;
    switch (device.source) {
    case Source::Sine:
        return makeSine(device.frequency, format);
    case Source::Silence:
        return std::make_unique<CycleSource>(silenceCycle(format));
    case Source::Ramp:
        return std::make_unique<CycleSource>(rampCycle(device.rampStart));
    case Source::File:
        break;
    }
    const int fd
        = ::open(QFile::encodeName(device.file).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = QStringLiteral("cannot open %1: %2")
                     .arg(device.file, QString::fromLocal8Bit(std::strerror(errno)));
        return nullptr;
    }
    return std::make_unique<FileSource>(fd);
}
