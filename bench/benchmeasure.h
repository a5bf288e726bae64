// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef BENCHMEASURE_H
#define BENCHMEASURE_H

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <vector>

// The single measurements the benchmark is made of. Each runs in a process of its own (the
// benchmark starts itself with --run), so that CPU time, peak memory and the heap a run leaves
// behind belong to that run alone, and so that a run can be put under valgrind.
//
// Every run records from the virtual backend's ramp device (a memcpy from one precomputed
// cycle, so the input itself costs next to nothing) in 48 kHz stereo 16-bit unless the request
// names another format, either through QAudioRecorder and the audiocapture plugin ("plugin"),
// through a bare QAudioInput into a plain QFile with Qt's own buffer ("qfile") or into an
// unbuffered QFile written in 64 KiB spans at 64 KiB-aligned offsets ("spans", the best a
// plain Qt writer does), or, for throughput, with plain write(2) calls of the same blocks
// ("write": the kernel's part alone), or by another program of the field writing the same
// audio into a WAV file ("arecord": arecord -D null; "gst-audiotestsrc", "gst-fakesrc":
// gst-launch-1.0 into wavenc and filesink). Runs on the main thread of the process; the
// backend's writer may be a thread of its own.
namespace BenchMeasure {

constexpr qint64 BytesPerSecond = 48000 * 2 * 2;
constexpr int WavHeaderBytes = 44;

struct Request
{
    QString kind; // throughput, realtime, start, firstbyte, stop, memory, record
    QString path; // plugin, qfile or write (start and stop measure plugin and qfile in turn)
    QString directory; // where the run writes its files (and deletes them)
    qint64 bytes = 0; // audio to record (throughput, stop, memory)
    int blockBytes = 4096; // the backend's write size
    int probes = 0; // probes attached to the recorder, each reading every sample
    int runs = 1; // repetitions of each path whose median is reported (start, stop)
    double seconds = 0; // real-time runs: audio measured after a one-second warm-up
    bool fast = true; // record: the device's pacing
    bool worker = true; // throughput: the device writes from a thread of its own
    bool countOnly = false; // probes only count the bytes (the delivery's own cost)
    int rate = 48000; // firstbyte: the recorded format
    int channels = 2;
    int bits = 16;
    // The recording file's durability interval in ms (QTAUDIOCAPTURE_SYNC_INTERVAL_MS; 0 turns
    // it off); below 0 the plugin's default.
    int syncIntervalMs = -1;
};

// Describes the benchmark's device "bench" (48 kHz stereo 16-bit ramp on the input's thread,
// fast or real-time pacing) in VIRTUAL_AUDIO_DEVICES, for other programs to record from.
void useBenchDevice(bool fast);

// Other programs run at the same time, without the environment variables named in `drop`
// (ALSA_CONFIG_PATH, say, for arecord to find ALSA's own null PCM); their CPU time comes from
// wait4(2). `quiet` sends their stdout to /dev/null.
struct ToolRun
{
    bool ran = false; // started and exited with status 0
    QString error;
    double cpu = 0; // user plus system seconds
};
std::vector<ToolRun> runTools(const std::vector<QStringList> &commands, bool quiet,
                              const QStringList &drop = QStringList());

// The figures of one run as a flat JSON object; {"error": text} when the run failed.
QJsonObject run(const Request &request);

} // namespace BenchMeasure

#endif // BENCHMEASURE_H
