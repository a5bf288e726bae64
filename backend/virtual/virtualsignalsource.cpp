// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "virtualsignalsource.h"

#include "capturesamples.h"

#include <QFile>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr double TwoPi = 6.28318530717958647692;

class SineSource : public VirtualSignalSource
{
public:
    SineSource(double frequency, const QAudioFormat &format)
        : format(format)
        , step(frequency / format.sampleRate())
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
    // Half of full scale: loud enough to see, with headroom left for any later processing.
    static constexpr double Amplitude = 0.5;

    void nextFrame()
    {
        const double value = Amplitude * std::sin(TwoPi * phase);
        phase += step;
        phase -= std::floor(phase);
        const int size = CaptureSamples::sampleBytes(format);
        for (int c = 0; c < format.channelCount(); ++c)
            CaptureSamples::encode(value, format, frame.data() + c * size);
        used = 0;
    }

    QAudioFormat format;
    double step;
    double phase = 0;
    QByteArray frame;
    int used;
};

class SilenceSource : public VirtualSignalSource
{
public:
    explicit SilenceSource(const QAudioFormat &format)
        : sample(CaptureSamples::sampleBytes(format), 0)
    {
        CaptureSamples::encode(0, format, sample.data());
    }

    qint64 read(char *out, qint64 max) override
    {
        for (qint64 i = 0; i < max; ++i) {
            out[i] = sample.at(position);
            position = (position + 1) % sample.size();
        }
        return max;
    }

private:
    QByteArray sample;
    int position = 0;
};

class RampSource : public VirtualSignalSource
{
public:
    explicit RampSource(int start)
        : next(quint8(start))
    {
    }

    qint64 read(char *out, qint64 max) override
    {
        for (qint64 i = 0; i < max; ++i)
            out[i] = char(next++);
        return max;
    }

private:
    quint8 next;
};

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
        return std::make_unique<SineSource>(device.frequency, format);
    case Source::Silence:
        return std::make_unique<SilenceSource>(format);
    case Source::Ramp:
        return std::make_unique<RampSource>(device.rampStart);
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
