// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

// What following the machine's devices costs a recorder, against the sound server that
// PULSE_SERVER names (scripts/bench-live.sh starts one): the time from `pactl load-module` to
// availableAudioInputsChanged (each of N loads of a null sink, median and range), the CPU an
// idle recorder spends while nothing changes (user + system over a span, per hour), and the
// time of one device listing with and without a recorder following the server.

#include <QAudioDeviceInfo>
#include <QAudioRecorder>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTextStream>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

namespace {

QByteArray pactl(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("pactl"), arguments);
    process.waitForFinished(10000);
    return process.exitCode() == 0 ? process.readAllStandardOutput() : QByteArray();
}

double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

// Microseconds of one listing of the input devices, median of `count`.
double listingMicroseconds(int count)
{
    QList<double> times;
    for (int i = 0; i < count; ++i) {
        QElapsedTimer timer;
        timer.start();
        const int devices = QAudioDeviceInfo::availableDevices(QAudio::AudioInput).size();
        times << timer.nsecsElapsed() / 1000.0;
        if (devices == 0)
            return -1;
    }
    return median(times);
}

void wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int loads = argc > 1 ? QByteArray(argv[1]).toInt() : 10;
    const int idleSeconds = argc > 2 ? QByteArray(argv[2]).toInt() : 60;
    QTextStream out(stdout);

    const double listingAlone = listingMicroseconds(50);

    QAudioRecorder recorder;
    wait(1000); // the backend's notifier connects
    const double listingFollowed = listingMicroseconds(50);

    QList<double> latencies;
    QList<double> pactlRuns; // pactl's own run, which the latency includes
    for (int i = 0; i < loads; ++i) {
        bool changed = false;
        const auto connection = QObject::connect(
            &recorder, &QAudioRecorder::availableAudioInputsChanged, [&] { changed = true; });
        QElapsedTimer timer;
        timer.start();
        const QByteArray module
            = pactl({ QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                      QStringLiteral("sink_name=bench%1").arg(i) })
                  .trimmed();
        pactlRuns << timer.nsecsElapsed() / 1e6;
        QEventLoop loop;
        QObject::connect(&recorder, &QAudioRecorder::availableAudioInputsChanged, &loop,
                         &QEventLoop::quit);
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        if (!changed)
            loop.exec();
        if (changed)
            latencies << timer.nsecsElapsed() / 1e6;
        QObject::disconnect(connection);
        pactl({ QStringLiteral("unload-module"), QString::fromUtf8(module) });
        wait(300);
    }
    std::sort(latencies.begin(), latencies.end());

    const double before = cpuSeconds();
    wait(idleSeconds * 1000);
    const double idleCpu = cpuSeconds() - before;

    out << "| Figure | Value |\n|---|---|\n";
    out << "| load-module to availableAudioInputsChanged, median of " << latencies.size() << "/"
        << loads << " | " << QString::number(median(latencies), 'f', 1) << " ms (range "
        << QString::number(latencies.value(0), 'f', 1) << "-"
        << QString::number(latencies.value(latencies.size() - 1), 'f', 1) << " ms) |\n";
    out << "| of which pactl's own run, median | " << QString::number(median(pactlRuns), 'f', 1)
        << " ms |\n";
    out << "| idle recorder CPU, " << idleSeconds << " s with no change | "
        << QString::number(idleCpu * 1000, 'f', 1) << " ms, i.e. "
        << QString::number(idleCpu * 3600 / idleSeconds, 'f', 3) << " s per hour |\n";
    out << "| one input listing, no recorder | " << QString::number(listingAlone, 'f', 0)
        << " us |\n";
    out << "| one input listing, a recorder following | "
        << QString::number(listingFollowed, 'f', 0) << " us |\n";
    return latencies.size() == loads ? 0 : 1;
}
