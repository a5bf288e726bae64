// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef BENCHMEASURE_H
#define BENCHMEASURE_H

#include <QJsonObject>
#include <QString>

// The single measurements the benchmark is made of. Each runs in a process of its own (the
// benchmark starts itself with --run), so that CPU time, peak memory and the heap a run leaves
// behind belong to that run alone, and so that a run can be put under valgrind.
//
// Every run records from the virtual backend's ramp device in 48 kHz stereo 16-bit, either
// through QAudioRecorder and the audiocapture plugin ("plugin"), through a bare QAudioInput
// into a plain QFile ("qfile": what the framework costs without the plugin), or, for
// throughput, with plain write(2) calls of the same blocks ("write": the kernel's part alone).
// Runs on the main thread of the process; the backend's writer may be a thread of its own.
namespace BenchMeasure {

constexpr qint64 BytesPerSecond = 48000 * 2 * 2;
constexpr int WavHeaderBytes = 44;

struct Request
{
    QString kind; // throughput, realtime, start, stop, memory
    QString path; // plugin, qfile or write (start and stop measure plugin and qfile in turn)
    QString directory; // where the run writes its files (and deletes them)
    qint64 bytes = 0; // audio to record (throughput, stop, memory)
    int blockBytes = 4096; // the backend's write size
    int offset = 0; // qfile throughput: bytes written ahead of the audio (44: as a WAV header)
    int probes = 0; // probes attached to the recorder, each reading every sample
    int runs = 1; // repetitions of each path whose median is reported (start, stop)
    double seconds = 0; // real-time runs: audio measured after a one-second warm-up
};

// The figures of one run as a flat JSON object; {"error": text} when the run failed.
QJsonObject run(const Request &request);

} // namespace BenchMeasure

#endif // BENCHMEASURE_H
