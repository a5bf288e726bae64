// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

// The level meter's cost per probed block, for the sample formats a meter sees most: a meter
// runs on the application's thread once per block, so its cost adds to every recording that
// shows levels (qrecord's status line, the recorder example). Prints one Markdown table of
// nanoseconds per block and GB/s per format. Reports, never asserts: figures vary by machine.

#include "levelmeter.h"

#include <QAudioFormat>
#include <QByteArray>
#include <QElapsedTimer>

#include <cstdio>
#include <ctime>

namespace {

QAudioFormat pcm(int channels, int bits, QAudioFormat::SampleType type)
{
    QAudioFormat format;
    format.setCodec(QStringLiteral("audio/pcm"));
    format.setSampleRate(48000);
    format.setChannelCount(channels);
    format.setSampleSize(bits);
    format.setSampleType(type);
    format.setByteOrder(QAudioFormat::LittleEndian);
    return format;
}

double cpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

} // namespace

int main()
{
    struct Row
    {
        const char *name;
        QAudioFormat format;
    };
    const Row rows[] = {
        { "s16 stereo", pcm(2, 16, QAudioFormat::SignedInt) },
        { "u8 mono", pcm(1, 8, QAudioFormat::UnSignedInt) },
        { "s24 stereo", pcm(2, 24, QAudioFormat::SignedInt) },
        { "s32 stereo", pcm(2, 32, QAudioFormat::SignedInt) },
        { "f32 stereo", pcm(2, 32, QAudioFormat::Float) },
    };
    std::printf("| format (20 ms blocks at 48 kHz) | block bytes | ns per block | GB/s |\n"
                "|---|---:|---:|---:|\n");
    for (const Row &row : rows) {
        const int bytes = row.format.bytesForDuration(20000);
        QByteArray block(bytes, Qt::Uninitialized);
        for (int i = 0; i < bytes; ++i)
            block[i] = char((i * 37) & 0xff); // a spread of values, no clipping pattern
        if (row.format.sampleType() == QAudioFormat::Float)
            block.fill(0); // zero floats: valid numbers, the loop's cost is the same
        LevelMeter meter;
        // About 200 MB per row: long enough for a stable figure, a second or so in all.
        const int blocks = qMax(1000, 200 * 1000 * 1000 / bytes);
        const double start = cpuSeconds();
        for (int i = 0; i < blocks; ++i) {
            meter.add(block.constData(), bytes, row.format);
            if (i % 5 == 4)
                meter.take(); // a display update every 100 ms of audio
        }
        const double seconds = cpuSeconds() - start;
        std::printf("| %s | %d | %.0f | %.2f |\n", row.name, bytes, seconds / blocks * 1e9,
                    double(bytes) * blocks / seconds / 1e9);
    }
    return 0;
}
