// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

// How fast the virtual backend's generated signals come: the sources themselves, without the
// pump, the input or any sink. A fast virtual device can never be faster than its source, so
// this bounds every benchmark and test that records from one.
//
// Usage: audiocapture_sourcespeed [BYTES]. Prints one JSON object per source (ramp, sine,
// silence) with GB/s, read into a 3840-byte (20 ms) and a 64 KiB buffer.

#include "virtualaudiolog.h"
#include "virtualdevicedescription.h"
#include "virtualsignalsource.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <memory>

// The backend's category, which its plugin defines: the parser warns through it.
Q_LOGGING_CATEGORY(lcVirtualAudio, "qtaudiocapture.virtual")

namespace {

// Every byte is read by a checksum, so the copies cannot be left out.
volatile quint64 sink = 0;

double gigabytesPerSecond(VirtualSignalSource &source, qint64 total, int block)
{
    QByteArray buffer(block, Qt::Uninitialized);
    quint64 sum = 0;
    QElapsedTimer clock;
    clock.start();
    for (qint64 done = 0; done < total; done += block) {
        source.read(buffer.data(), block);
        sum += quint8(buffer.at(block - 1));
    }
    const qint64 ns = clock.nsecsElapsed();
    sink = sink + sum;
    return double(total) / double(ns);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qint64 total = argc > 1 ? QByteArray(argv[1]).toLongLong() : 4LL << 30;
    QAudioFormat format;
    format.setSampleRate(48000);
    format.setChannelCount(2);
    format.setSampleSize(16);
    format.setSampleType(QAudioFormat::SignedInt);
    format.setByteOrder(QAudioFormat::LittleEndian);
    format.setCodec(QStringLiteral("audio/pcm"));
    const std::pair<const char *, VirtualDeviceDescription::Source> sources[] = {
        { "ramp", VirtualDeviceDescription::Source::Ramp },
        { "sine", VirtualDeviceDescription::Source::Sine },
        { "silence", VirtualDeviceDescription::Source::Silence },
    };
    for (const auto &entry : sources) {
        VirtualDeviceDescription device;
        device.source = entry.second;
        QJsonObject result;
        result.insert(QStringLiteral("source"), QLatin1String(entry.first));
        for (int block : { 3840, 65536 }) {
            QString error;
            const std::unique_ptr<VirtualSignalSource> source
                = VirtualSignalSource::create(device, format, &error);
            if (!source) {
                std::fprintf(stderr, "audiocapture_sourcespeed: %s\n", qUtf8Printable(error));
                return 1;
            }
            result.insert(QStringLiteral("GBps%1").arg(block),
                          gigabytesPerSecond(*source, total / block * block, block));
        }
        std::puts(QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
    }
    return 0;
}
