// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

// The audiocapture benchmark: runs every measurement of benchmeasure.h in a child process of
// its own, side by side with the baselines it is judged against, and prints one Markdown table
// of the figures, the ratios and the targets. Times drift from run to run on shared machines,
// so every judged figure is a ratio of runs made in the same invocation (interleaved, medians
// over rounds), a median of many runs, or an instruction count under callgrind.
//
// Exit status: 0 when every measurement ran, 1 when one could not be made. Targets missed are
// shown in the table but do not change the status: timing is reported, never asserted.

#include "benchmeasure.h"

#include <QAudioDeviceInfo>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <sched.h>
#include <vector>

namespace {

// Typed as qint64 so that products such as 4 * GiB are worked out in 64 bits; in int they would
// overflow.
constexpr qint64 KiB = 1024;
constexpr qint64 MiB = 1024 * KiB;
constexpr qint64 GiB = 1024 * MiB;
// Marks the one line of a child's standard output that carries its JSON result.
// runChildMeasurement() writes it and readResult() looks for it, so whatever else a child prints
// is passed over. Both ends use this constant, so they cannot drift apart.
const char resultTag[] = "bench-result: ";

// The console stream for progress and errors; standard output is kept for the report. It is a
// function-local static, made at the first call. QTextStream buffers, so callers flush before a
// long wait to make their progress line appear, and what is left goes out when the static is
// destroyed at exit.
QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

// "2G", "512M", "64K" or plain bytes; -1 when unreadable.
qint64 parseSize(const QString &text)
{
    QString digits = text.trimmed().toUpper();
    qint64 unit = 1;
    if (digits.endsWith(QLatin1Char('K')))
        unit = KiB;
    else if (digits.endsWith(QLatin1Char('M')))
        unit = MiB;
    else if (digits.endsWith(QLatin1Char('G')))
        unit = GiB;
    // Only a recognised unit letter is cut off, so "1.5G" becomes "1.5" and then 1.5 × 1073741824
    // = 1610612736. "2GB" keeps its letters and fails the conversion below.
    if (unit != 1)
        digits.chop(1);
    bool ok = false;
    const double value = digits.toDouble(&ok);
    // Zero, negative and unreadable input give -1. The fraction of a byte is cut off after the
    // test, so a plain "0.5" passes it and returns 0; callers therefore have to refuse 0 as well
    // as -1.
    return ok && value > 0 ? qint64(value * double(unit)) : -1;
}

QString sizeText(qint64 bytes)
{
    // GiB is used only for whole quarters, which print exactly, such as 1.5 GiB. Other sizes fall
    // through to MiB at four digits: 5 GiB rounded down to 3840-byte blocks is 5368707840 bytes
    // and prints as "5120 MiB".
    if (bytes >= GiB && bytes % (GiB / 4) == 0)
        return QString::number(double(bytes) / double(GiB)) + QStringLiteral(" GiB");
    if (bytes >= MiB)
        return QString::number(double(bytes) / double(MiB), 'g', 4) + QStringLiteral(" MiB");
    if (bytes >= KiB)
        return QString::number(double(bytes) / double(KiB), 'g', 4) + QStringLiteral(" KiB");
    return QString::number(bytes) + QStringLiteral(" B");
}

// Formats a figure for the table with about the given number of significant digits, but never
// drops digits before the decimal point.
QString number(double value, int significant = 3)
{
    // The 'g' format would switch to an exponent here: 1234.6 at three digits would read 1.23e+03.
    // Such values are rounded to a whole number instead, giving 1235, while 12.345 goes on to the
    // line below and gives 12.3.
    if (std::fabs(value) >= std::pow(10.0, significant))
        return QString::number(qRound64(value));
    return QString::number(value, 'g', significant);
}

// Turns a ratio into a signed change: 1.034 gives "+3.4 %" and 0.97 gives "-3.0 %". Only the plus
// is added by hand, as QString::number() writes the minus itself.
QString percent(double ratio)
{
    const double change = (ratio - 1) * 100;
    return (change >= 0 ? QStringLiteral("+") : QString()) + QString::number(change, 'f', 1)
        + QStringLiteral(" %");
}

// Takes its values by copy because sorting reorders them, and callers go on using their lists.
// With an even count the two middle values are averaged: 1.02, 1.10, 1.03 and 1.04 sort to 1.02,
// 1.03, 1.04, 1.10 and give 1.035.
double median(std::vector<double> values)
{
    // NaN stands for "no figure". Comparisons with it are false, so a target tested with <= or <
    // counts as not met.
    if (values.empty())
        return std::nan("");
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Rounds down to whole blocks that are also whole milliseconds of audio (192 bytes), so that
// "all of it was written" can be read off the recorder's duration exactly.
qint64 alignedBytes(qint64 bytes, int blockBytes)
{
    // The step grows to the smallest multiple of the block that is also a multiple of 192. 3840 is
    // 20 × 192 and stays as it is; 4096 is added up to 12288, which is 64 × 192. blockBytes must
    // be above zero, because the step is a divisor below.
    qint64 step = blockBytes;
    while (step % (BenchMeasure::BytesPerSecond / 1000) != 0)
        step += blockBytes;
    // A size smaller than one step is raised to one step, so the result is never zero. Otherwise
    // it is rounded down: 536870912 bytes in 3840-byte blocks become 139810 × 3840 = 536870400.
    return qMax(step, bytes / step * step);
}

int processorsUsable()
{
    // The affinity mask counts the processors this process may run on, which can be fewer than the
    // machine has, in a container or under taskset for example. The call fails when the kernel's
    // mask does not fit into cpu_set_t, and Qt's own count is used then.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return CPU_COUNT(&set);
    return QThread::idealThreadCount();
}

QString cpuModel()
{
    QFile info(QStringLiteral("/proc/cpuinfo"));
    if (info.open(QIODevice::ReadOnly)) {
        // Files under /proc report a size of zero, so the whole text is read first and split
        // afterwards. The first "model name" line is enough, as the entry is repeated for each
        // processor; some architectures have no such line and end up with the fallback text.
        const QList<QByteArray> lines = info.readAll().split('\n');
        for (const QByteArray &line : lines) {
            if (line.startsWith("model name"))
                return QString::fromUtf8(line.mid(line.indexOf(':') + 1).trimmed());
        }
    }
    return QStringLiteral("unknown CPU");
}

// The defaults of a full run. main() changes them for --smoke first and then for each option
// given, so an explicit option wins over --smoke. Bench reads them by reference.
struct Settings
{
    // The total per configuration and block size, shared out over the rounds: 2 GiB in 4 rounds
    // makes recordings of about 512 MiB each.
    qint64 size = 2 * GiB;
    QList<int> blocks { 3840, 4096, 65536 };
    int rounds = 4;
    double realtimeSeconds = 30;
    int latencyRuns = 50;
    int firstByteRuns = 9;
    qint64 sourceBytes = 4 * GiB;
    double qrecordSeconds = 30;
    double qrecordFastSeconds = 600;
    qint64 stopSize = 1 * GiB;
    qint64 memorySize = 5 * GiB;
    int memoryBlock = 3840;
    int instructionBlocks = 3000;
    // Also the list of valid names: main() checks each entry of --parts against the defaults here,
    // so a new part has to be added to it before it can be asked for.
    QStringList parts { QStringLiteral("throughput"), QStringLiteral("instructions"),
                        QStringLiteral("realtime"),   QStringLiteral("latency"),
                        QStringLiteral("memory"),     QStringLiteral("devices"),
                        QStringLiteral("qrecord"),    QStringLiteral("sources") };
    int deviceRuns = 9;
    QString directory;
};

// One line of the Markdown table, already formatted as text. A figure that is reported but not
// judged leaves target and met empty.
struct Row
{
    QString figure;
    QString value;
    QString compared;
    QString target;
    // Holds either verdict()'s text or nothing, which is why print() writes it without escaping.
    QString met;
};

// One block size's CPU s/GiB beside the peers': {CPU s/GiB, ours ÷ theirs} per peer (NaN
// where the peer is not installed).
struct PeerRow
{
    QString block;
    double ours;
    // The order is that of the columns in print()'s second table: arecord, audiotestsrc, fakesrc.
    // A peer that is not installed still takes its place, as a pair of NaN, so the columns after
    // it do not shift.
    std::vector<std::pair<double, double>> peers;
};

// Missed targets are set in bold so that they stand out in the rendered table. A comparison with
// NaN arrives here as false and reads as a miss.
QString verdict(bool met)
{
    return met ? QStringLiteral("yes") : QStringLiteral("**no**");
}

// Collects the report. Each measuring method builds requests, has child processes carry them out,
// and appends finished rows and notes; print() writes them in the order they were added, so
// main()'s call order is the table's order and print() has to come last. A method that cannot get
// its figure calls missing() and returns or goes on to its next figure, so one failure does not
// stop the other parts.
class Bench
{
public:
    Bench(const Settings &settings, const QString &directory)
        : settings(settings)
        , directory(directory)
    {
    }

    void throughput();
    void instructions();
    void realtime();
    void latency();
    void firstByte();
    void qrecord();
    void sources();
    void memory();
    void devices();
    void print(const QStringList &arguments) const;
    // Counts figures that could not be made and instruction or probe ceilings that were exceeded.
    // Other missed targets do not add to it.
    bool failed() const { return failures > 0; }

private:
    QStringList childArguments(const BenchMeasure::Request &request) const;
    QJsonObject runChild(const BenchMeasure::Request &request,
                         const QStringList &wrapper = QStringList());
    std::vector<QJsonObject> runTogether(std::vector<BenchMeasure::Request> requests);
    static QJsonObject readResult(QProcess &process, const QString &what);
    bool roomFor(qint64 bytes, const QString &figure);
    void missing(const QString &figure, const QString &why);
    void skipped(const QString &figure, const QString &why);

    // A reference, not a copy: the Settings object has to outlive the Bench. main() declares its
    // settings first, so they are destroyed after it.
    const Settings &settings;
    QString directory;
    std::vector<Row> rows;
    // Filled by throughput(), one entry per block size that ran to the end. It stays empty when
    // that part is left out, and print() then omits the second table.
    std::vector<PeerRow> peerRows;
    QStringList notes;
    int failures = 0;
};

// Turns a request into a complete command line that runs this same program in its internal mode.
// The program's path is the first element: runChild() and runTogether() take it off for QProcess,
// while qrecord() hands over the list whole.
QStringList Bench::childArguments(const BenchMeasure::Request &request) const
{
    // Every field is passed, set or not, and runChildMeasurement() reads them back by the same
    // option names. A new field of the request needs a change here, in that function and in
    // main()'s option list, or the child silently runs with its default. A value such as -1 is
    // passed as an argument of its own, and the parser takes it as the option's value rather than
    // as another option.
    return { QCoreApplication::applicationFilePath(),
             QStringLiteral("--run"),
             request.kind,
             QStringLiteral("--path"),
             request.path,
             QStringLiteral("--dir"),
             request.directory,
             QStringLiteral("--bytes"),
             QString::number(request.bytes),
             QStringLiteral("--block"),
             QString::number(request.blockBytes),
             QStringLiteral("--probes"),
             QString::number(request.probes),
             QStringLiteral("--runs"),
             QString::number(request.runs),
             QStringLiteral("--seconds"),
             QString::number(request.seconds),
             QStringLiteral("--pacing"),
             request.fast ? QStringLiteral("fast") : QStringLiteral("realtime"),
             QStringLiteral("--format"),
             QStringLiteral("%1,%2,%3").arg(request.rate).arg(request.channels).arg(request.bits),
             QStringLiteral("--thread"),
             request.worker ? QStringLiteral("worker") : QStringLiteral("input"),
             QStringLiteral("--receivers"),
             request.countOnly ? QStringLiteral("count") : QStringLiteral("sum"),
             QStringLiteral("--sync-interval"),
             QString::number(request.syncIntervalMs) };
}

// Turns a child's output into one object, where the presence of "error" means the run does not
// count. It reads the exit status as well as the output, so the process has to have finished
// before the call.
QJsonObject Bench::readResult(QProcess &process, const QString &what)
{
    const QList<QByteArray> lines = process.readAllStandardOutput().split('\n');
    for (const QByteArray &line : lines) {
        if (!line.startsWith(resultTag))
            continue;
        // The tag is cut off and the rest of the line is the JSON. The first tagged line decides;
        // later output is not looked at.
        QJsonObject result = QJsonDocument::fromJson(line.mid(int(qstrlen(resultTag)))).object();
        // A run that measured but then crashed or failed at exit (a sanitizer's report, say)
        // has not run cleanly either.
        const bool clean = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
        // An error the child reported itself is kept, because it says more than the exit status
        // that goes with it.
        if (!clean && !result.contains(QStringLiteral("error")))
            result.insert(
                QStringLiteral("error"),
                QString(what + QStringLiteral(" exited with status %1")).arg(process.exitCode()));
        return result;
    }
    // Reached when no tagged line was printed: the child did not start, crashed before it had a
    // result, or refused its arguments.
    QJsonObject result;
    result.insert(
        QStringLiteral("error"),
        QString(what + QStringLiteral(" gave no result (exit status %1)")).arg(process.exitCode()));
    return result;
}

// Runs one measurement alone and waits for it. The wrapper is a command to put in front, such as
// valgrind with its options, and is empty for a plain run.
QJsonObject Bench::runChild(const BenchMeasure::Request &request, const QStringList &wrapper)
{
    // With a wrapper the first element is the wrapper's program and this benchmark's path becomes
    // one of its arguments; without one, the first element is the benchmark itself. Taking off the
    // first element is right in both cases.
    QStringList arguments = wrapper + childArguments(request);
    const QString program = arguments.takeFirst();
    QProcess process;
    // A measurement's warnings belong on the console; valgrind's chatter only on failure.
    process.setProcessChannelMode(wrapper.isEmpty() ? QProcess::ForwardedErrorChannel
                                                    : QProcess::SeparateChannels);
    process.start(program, arguments);
    // The -1 waits without a limit. QProcess would otherwise give up after 30 seconds, and a
    // measurement under valgrind or in real time may well take longer.
    if (!process.waitForStarted(-1) || !process.waitForFinished(-1)) {
        QJsonObject result;
        result.insert(QStringLiteral("error"), QString(program + QStringLiteral(" did not run")));
        return result;
    }
    QJsonObject result = readResult(process, request.kind);
    // With a wrapper, standard error was captured rather than forwarded, so it would be lost if it
    // were not printed here. The last 4000 bytes are enough, as the reason for a failure usually
    // stands at the end.
    if (result.contains(QStringLiteral("error")) && !wrapper.isEmpty())
        err() << process.readAllStandardError().right(4000) << '\n';
    return result;
}

// Runs the requests at the same time, each in a process and a directory of its own: runs that
// are compared see the same machine at the same moment, and RUSAGE_SELF still tells each
// one's CPU time apart.
std::vector<QJsonObject> Bench::runTogether(std::vector<BenchMeasure::Request> requests)
{
    // QProcess can be neither copied nor moved, so the vector holds pointers. Ownership stays
    // here, and the processes are destroyed when the function returns.
    std::vector<std::unique_ptr<QProcess>> processes;
    for (size_t i = 0; i < requests.size(); ++i) {
        // Replaces whatever directory the caller set, which is why the requests are taken by
        // value. The slots have the same names on each call and are used again.
        requests[i].directory = QDir(directory).filePath(QStringLiteral("slot%1").arg(i));
        QDir().mkpath(requests[i].directory);
        QStringList arguments = childArguments(requests[i]);
        const QString program = arguments.takeFirst();
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(program, arguments);
        processes.push_back(std::move(process));
    }
    std::vector<QJsonObject> results;
    // Waiting starts only after every process has been started, or the runs would not overlap. The
    // results come back in the order of the requests, whichever child ends first, and callers
    // match them up by index.
    for (size_t i = 0; i < requests.size(); ++i) {
        processes[i]->waitForFinished(-1);
        results.push_back(readResult(*processes[i], requests[i].kind));
    }
    return results;
}

// Records a figure that could not be made: on the console at once, in the table so that the gap is
// visible, and in the count that makes the program exit with 1.
void Bench::missing(const QString &figure, const QString &why)
{
    ++failures;
    err() << "bench: " << figure << ": " << why << '\n';
    err().flush();
    rows.push_back(
        { figure, QStringLiteral("not measured: ") + why, QString(), QString(), QString() });
}

// A figure left out for a reason that is not a fault of ours (a peer program not installed).
void Bench::skipped(const QString &figure, const QString &why)
{
    err() << "bench: " << figure << ": skipped: " << why << '\n';
    err().flush();
    rows.push_back({ figure, QStringLiteral("skipped: ") + why, QString(), QString(), QString() });
}

// Every file is written into the temporary directory and deleted at once, but one recording
// must fit, with a margin for everybody else on the disk.
bool Bench::roomFor(qint64 bytes, const QString &figure)
{
    const QStorageInfo storage(directory);
    const qint64 free = storage.bytesAvailable();
    // A negative value means that the free space is not known, and the run is then tried anyway.
    // Otherwise 512 MiB have to remain beyond the recording: a pair of 512 MiB files needs 1.5 GiB
    // free.
    if (free >= 0 && free < bytes + 512 * MiB) {
        missing(figure,
                QStringLiteral("%1 free in %2, %3 needed")
                    .arg(sizeText(free), directory, sizeText(bytes + 512 * MiB)));
        return false;
    }
    return true;
}

// For each block size, every round runs each pair of configurations side by side in two processes.
// Two sets of numbers are kept: the CPU time per GiB of every single recording, for the absolute
// figures, and the ratio within each pair, for the judged ones. Rows are added only when all
// rounds of a block size succeeded.
void Bench::throughput()
{
    // The values index setups, available and cpu. Configs has to stay last, as it serves as the
    // length of those arrays.
    enum Config {
        Write,
        Bare,
        Spans,
        Plugin,
        OneProbe,
        FourProbes,
        Arecord,
        GstTest,
        GstFake,
        Configs
    };
    struct Setup
    {
        QString label;
        QString path;
        int probes;
        QString tool; // a peer program that must be installed, and its package
        QString package;
    };
    // The entries have to be in the order of the Config values, because each is looked up by its
    // enumerator; inserting one in only one of the two places would attach figures to the wrong
    // labels.
    const Setup setups[Configs] = {
        { QStringLiteral("write(2) of the same blocks"), QStringLiteral("write"), 0, {}, {} },
        { QStringLiteral("backend into a buffered QFile (Qt's default)"),
          QStringLiteral("qfile"),
          0,
          {},
          {} },
        { QStringLiteral("backend into an unbuffered QFile, 64 KiB aligned spans"),
          QStringLiteral("spans"),
          0,
          {},
          {} },
        { QStringLiteral("plugin, no probe"), QStringLiteral("plugin"), 0, {}, {} },
        { QStringLiteral("plugin, 1 probe"), QStringLiteral("plugin"), 1, {}, {} },
        { QStringLiteral("plugin, 4 probes"), QStringLiteral("plugin"), 4, {}, {} },
        { QStringLiteral("arecord -D null"), QStringLiteral("arecord"), 0,
          QStringLiteral("arecord"), QStringLiteral("alsa-utils") },
        { QStringLiteral("gst audiotestsrc ! wavenc ! filesink"),
          QStringLiteral("gst-audiotestsrc"), 0, QStringLiteral("gst-launch-1.0"),
          QStringLiteral("gstreamer1.0-tools, gstreamer1.0-plugins-base and -good") },
        { QStringLiteral("gst fakesrc ! wavenc ! filesink"), QStringLiteral("gst-fakesrc"), 0,
          QStringLiteral("gst-launch-1.0"),
          QStringLiteral("gstreamer1.0-tools, gstreamer1.0-plugins-good") },
    };
    bool available[Configs];
    for (int config = 0; config < Configs; ++config) {
        // A configuration without a tool is carried out by this program itself and so counts as
        // available.
        available[config] = setups[config].tool.isEmpty()
            || !QStandardPaths::findExecutable(setups[config].tool).isEmpty();
    }
    // Reported once, ahead of the block sizes, so the table has one skipped row per absent peer
    // and not one for each block size.
    for (int config : { Arecord, GstTest, GstFake }) {
        if (!available[config])
            skipped(QStringLiteral("Throughput: ") + setups[config].label,
                    QStringLiteral("%1 is not installed (%2; scripts/bench.sh installs it)")
                        .arg(setups[config].tool, setups[config].package));
    }
    // Each ratio comes from a pair of recordings made at the same time, the second against
    // the first; drift between pairs cancels out of the ratio.
    std::vector<std::pair<Config, Config>> pairs
        = { { Write, Bare },   { Write, Spans },     { Bare, Plugin },
            { Spans, Plugin }, { Plugin, OneProbe }, { Plugin, FourProbes } };
    // The peer comes first in the pair and is therefore the base: the ratio is the plugin's cost
    // divided by the peer's, and a value below 1 means that the plugin is cheaper.
    for (Config peer : { Arecord, GstTest, GstFake }) {
        if (available[peer])
            pairs.push_back({ peer, Plugin });
    }
    const int rounds = qMax(1, settings.rounds);
    for (int block : settings.blocks) {
        const QString blockName = block == 3840 ? QStringLiteral("20 ms blocks (3840 B)")
                                                : sizeText(block) + QStringLiteral(" blocks");
        const QString prefix = QStringLiteral("Throughput, ") + blockName + QStringLiteral(": ");
        const qint64 bytes = alignedBytes(settings.size / rounds, block);
        // The two recordings of a pair are on the disk at the same time, hence twice the size.
        // Without the room, this block size is reported as not measured and the next one is tried.
        if (!roomFor(2 * bytes, QStringLiteral("Throughput, ") + blockName))
            continue;
        // A configuration that occurs in several pairs gets a value from each of them. The plugin
        // without a probe is in at least four pairs, so four rounds give it 16 values or more,
        // while a probe configuration has 4.
        std::vector<double> cpu[Configs]; // CPU seconds per GiB, every run of each
        std::map<std::pair<Config, Config>, std::vector<double>> ratios;
        bool ok = true;
        for (int round = 0; round < rounds && ok; ++round) {
            // All pairs are run once in each round, rather than all rounds of one pair in a row,
            // so each pair's samples are spread over the whole measurement and a slow spell does
            // not fall on one pair alone.
            for (const auto &pair : pairs) {
                err() << "bench: throughput, " << blockName << ", " << setups[pair.second].label
                      << " beside " << setups[pair.first].label << ", round " << round + 1 << '/'
                      << rounds << ':';
                std::vector<BenchMeasure::Request> requests;
                for (Config config : { pair.first, pair.second }) {
                    BenchMeasure::Request request;
                    request.kind = QStringLiteral("throughput");
                    request.path = setups[config].path;
                    request.probes = setups[config].probes;
                    request.bytes = bytes;
                    request.blockBytes = block;
                    requests.push_back(request);
                }
                const std::vector<QJsonObject> results = runTogether(requests);
                double perGiB[2];
                for (int i = 0; i < 2; ++i) {
                    const QJsonObject &result = results[size_t(i)];
                    if (result.contains(QStringLiteral("error"))) {
                        err() << '\n';
                        missing(prefix + setups[i ? pair.second : pair.first].label,
                                result.value(QStringLiteral("error")).toString());
                        // Ends this loop, the loop over the pairs and the rounds. What was
                        // collected for this block size is dropped, so its only row is the
                        // failure.
                        ok = false;
                        break;
                    }
                    // Divided by the bytes the child reports: 0.25 CPU seconds for 512 MiB are
                    // 0.25 / 0.5 = 0.5 CPU s/GiB.
                    perGiB[i] = result.value(QStringLiteral("cpu")).toDouble()
                        / (result.value(QStringLiteral("bytes")).toDouble() / double(GiB));
                    err() << ' ' << number(perGiB[i]);
                }
                if (!ok)
                    break;
                err() << " CPU s/GiB\n";
                err().flush();
                cpu[pair.first].push_back(perGiB[0]);
                cpu[pair.second].push_back(perGiB[1]);
                // The ratio is taken within the pair, before any median. If a busy machine makes
                // both runs cost 20 % more, 0.60 / 0.50 and 0.72 / 0.60 are still both 1.2,
                // whereas medians of the two lists taken separately could come from different
                // rounds.
                ratios[pair].push_back(perGiB[1] / perGiB[0]);
            }
        }
        if (!ok)
            continue;
        const auto value = [&](Config config) -> QString {
            return number(median(cpu[config])) + QStringLiteral(" CPU s/GiB");
        };
        // The order of the arguments has to be that of the pair as it was run, base first.
        // Indexing the map with a pair that was not run would add an empty list, and its median is
        // NaN.
        const auto ratio = [&](Config base, Config config) {
            return median(ratios[std::make_pair(base, config)]);
        };
        rows.push_back({ prefix + setups[Write].label, value(Write), QStringLiteral("the limit"),
                         QString(), QString() });
        for (Config base : { Bare, Spans })
            rows.push_back({ prefix + setups[base].label, value(base),
                             number(ratio(Write, base)) + QStringLiteral(" × write(2)"), QString(),
                             QString() });
        const double overBuffered = ratio(Bare, Plugin);
        const double overSpans = ratio(Spans, Plugin);
        // Judged against both file setups at once: at 1.03 over one and 1.07 over the other the
        // target is missed.
        rows.push_back({ prefix + setups[Plugin].label, value(Plugin),
                         percent(overSpans)
                             + QStringLiteral(" over the unbuffered QFile in spans; ")
                             + percent(overBuffered) + QStringLiteral(" over the buffered QFile"),
                         QStringLiteral("≤ +5 % over both"),
                         verdict(overSpans <= 1.05 && overBuffered <= 1.05) });
        const double one = ratio(Plugin, OneProbe);
        rows.push_back({ prefix + setups[OneProbe].label, value(OneProbe),
                         number(one) + QStringLiteral(" × no probe"), QStringLiteral("≤ 1.5 ×"),
                         verdict(one <= 1.5) });
        const double four = ratio(Plugin, FourProbes);
        rows.push_back({ prefix + setups[FourProbes].label, value(FourProbes),
                         number(four) + QStringLiteral(" × no probe"), QStringLiteral("≤ 3 ×"),
                         verdict(four <= 3) });
        PeerRow peerRow { blockName, median(cpu[Plugin]), {} };
        for (Config peer : { Arecord, GstTest, GstFake }) {
            if (!available[peer]) {
                peerRow.peers.push_back({ std::nan(""), std::nan("") });
                continue;
            }
            const double over = ratio(peer, Plugin);
            peerRow.peers.push_back({ median(cpu[peer]), over });
            // The judged figure: the whole fast pipeline at one period against arecord.
            const bool judged = peer == Arecord && block == 3840;
            rows.push_back(
                { prefix + QStringLiteral("plugin, no probe, against ") + setups[peer].label,
                  number(over) + QStringLiteral(" ×"),
                  setups[peer].label + QStringLiteral(": ") + value(peer),
                  judged ? QStringLiteral("≤ 1.5 ×") : QString(),
                  judged ? verdict(over <= 1.5) : QString() });
        }
        peerRows.push_back(peerRow);
    }
    // The size quoted in the note is the one for 4096-byte blocks; other block sizes are rounded
    // to their own step and differ slightly. With the defaults it is 536862720 bytes, shown as
    // "512 MiB".
    const qint64 each = alignedBytes(settings.size / rounds, 4096);
    notes << QStringLiteral("Throughput: the virtual backend's ramp at full speed (fast pacing, "
                            "its own writer thread; the ramp is a memcpy from one precomputed "
                            "cycle, so the input is cheap and the ratios are those of what sits "
                            "behind it), %1 per recording; every ratio is the median over %2 "
                            "rounds of two recordings made at the same time in separate "
                            "processes, the configuration against its reference; CPU s/GiB are "
                            "medians of every recording of a configuration. The peers write the "
                            "same format in the same block size into a WAV file; their CPU time "
                            "is theirs (wait4) plus an fdatasync of their file afterwards.")
                 .arg(sizeText(each))
                 .arg(rounds);
}

// What DHAT's copy profile (memcpy and its kin, by call stack) says about the copies made under
// stacks that pass through a function whose name holds `frame`.
struct Copies
{
    // -1 says that there was no usable profile. A profile in which no stack passes through the
    // function gives 0, so the caller can tell a failed run from a count of zero.
    double blockCopies = -1; // calls that copied at least a whole block
    double smallBytes = 0; // bytes moved by the other, smaller calls
};

Copies dhatCopiesUnder(const QJsonObject &profile, const QString &frame, int blockBytes)
{
    // The profile holds a table of frame names, "ftbl", and a list of program points, "pps". Each
    // point names its stack as indexes into that table, under "fs", with its total bytes in "tb"
    // and its number of calls in "tbk".
    const QJsonArray table = profile.value(QStringLiteral("ftbl")).toArray();
    const QJsonArray points = profile.value(QStringLiteral("pps")).toArray();
    Copies copies;
    if (table.isEmpty())
        return copies;
    copies.blockCopies = 0;
    for (const QJsonValue &point : points) {
        const QJsonObject object = point.toObject();
        const QJsonArray frames = object.value(QStringLiteral("fs")).toArray();
        // One matching frame anywhere in the stack is enough, so copies made in functions called
        // from the named one are included. Each point is counted once, however many of its frames
        // match.
        const bool under = std::any_of(frames.begin(), frames.end(), [&](const QJsonValue &f) {
            return table.at(f.toInt()).toString().contains(frame);
        });
        if (!under)
            continue;
        const double bytes = object.value(QStringLiteral("tb")).toDouble();
        const double calls = object.value(QStringLiteral("tbk")).toDouble();
        // A stack is classed by its average size per call. With 4096-byte blocks, 3000 calls that
        // moved 12288000 bytes average 4096 and add 3000 block copies; 3000 calls that moved 48000
        // bytes average 16, and their bytes go to smallBytes. A stack with calls of mixed sizes
        // falls wholly on one side.
        if (calls > 0 && bytes / calls >= blockBytes)
            copies.blockCopies += calls;
        else
            copies.smallBytes += bytes;
    }
    return copies;
}

// Inclusive instructions of every function whose name starts with `function`, and the
// program's total, by callgrind_annotate over a callgrind output file; -1 where missing.
std::pair<double, double> callgrindCosts(const QString &annotate, const QString &path,
                                         const QString &function)
{
    QProcess process;
    // By default callgrind_annotate stops listing once nearly all of the cost is covered. A
    // threshold of 100 keeps cheap functions in the list, so the one looked for is not cut off.
    process.start(annotate,
                  { QStringLiteral("--inclusive=yes"), QStringLiteral("--threshold=100"), path });
    if (!process.waitForFinished(-1) || process.exitCode() != 0)
        return { -1, -1 };
    double total = -1;
    double inclusive = -1;
    const QList<QByteArray> lines = process.readAllStandardOutput().split('\n');
    for (const QByteArray &raw : lines) {
        const QByteArray line = raw.trimmed();
        const int space = line.indexOf(' ');
        if (space <= 0)
            continue;
        bool ok = false;
        // Counts are printed with thousands separators: "1,234,567" becomes 1234567. Headings and
        // other lines that do not begin with a number are passed over by the test below.
        const double count = QByteArray(line.left(space)).replace(',', "").toDouble(&ok);
        if (!ok)
            continue;
        if (line.contains("PROGRAM TOTALS"))
            total = count;
        // "N (x%)  file:Class::function(args) [object]", or "N  ???:Class::function(...)".
        const int colon = line.indexOf(':', space);
        // Only the first matching line is kept. The listing is sorted by falling cost, so with
        // several matches this is the costliest one. The test is on the start of the name, which
        // lets the argument list that follows it differ.
        if (colon > 0 && line.mid(colon + 1).startsWith(function.toUtf8()) && inclusive < 0)
            inclusive = count;
    }
    return { total, inclusive };
}

// Instruction ceilings per 20 ms block (3840 B) under callgrind, which counts the same from
// run to run: a write or probe path that gets half as costly again fails bench_smoke. Set
// from the figures measured with 3000 blocks (585 and 3133) with half again as headroom
// (README, "Performance").
constexpr double WritePathCeiling = 880;
// Applies to what one probe adds to the whole process, not to the total. Both ceilings are the
// measured figure times 1.5, rounded up: 585 gives 877.5 and so 880, 3133 gives 4699.5 and so
// 4700.
constexpr double ProbeCeiling = 4700;

// Makes two kinds of counts with valgrind: instructions per block, from callgrind runs of two
// lengths with and without a probe, and the copies made of each block, from one DHAT run with four
// probes. Neither depends on how fast the machine happens to be.
void Bench::instructions()
{
    const QString valgrind = QStandardPaths::findExecutable(QStringLiteral("valgrind"));
    const QString annotate = QStandardPaths::findExecutable(QStringLiteral("callgrind_annotate"));
    // Unlike an absent peer program, an absent valgrind counts as a failure, because these are the
    // plugin's own figures.
    if (valgrind.isEmpty() || annotate.isEmpty()) {
        missing(QStringLiteral("Instructions per 20 ms block"),
                QStringLiteral("valgrind is not installed"));
        return;
    }
    // Two lengths of each configuration: what the longer one costs beyond the shorter is what
    // its extra blocks cost, start-up and shutdown cancelled out.
    const int block = 3840;
    // The cast makes the product 64 bits wide before it is taken. By default this is 3000 × 3840 =
    // 11520000 bytes, and the number of blocks is then worked out from the rounded size rather
    // than from the setting.
    const qint64 shortBytes = alignedBytes(settings.instructionBlocks * qint64(block), block);
    const double blocks = double(shortBytes) / block;
    const QString writePath = QStringLiteral("RecordingDevice::writeData");
    struct Costs
    {
        double total = -1; // the whole process, every thread
        double write = -1; // inclusive in RecordingDevice::writeData
    };
    // Runs the short and the long recording and returns the difference per block. If the short run
    // took 50 million instructions and the long one 62 million, the 3000 extra blocks cost 12
    // million, or 4000 each. Any failure returns the default Costs, whose -1 the caller tests for.
    const auto perBlock = [&](int probes) -> Costs {
        double totals[2];
        double writes[2];
        // Length 0 records the base number of blocks and length 1 twice as many, so the difference
        // between them is again exactly the base number.
        for (int length = 0; length < 2; ++length) {
            BenchMeasure::Request request;
            request.kind = QStringLiteral("throughput");
            request.path = QStringLiteral("plugin");
            request.directory = directory;
            request.bytes = shortBytes * (length + 1);
            request.blockBytes = block;
            request.probes = probes;
            // The probes' receivers only count bytes here, which keeps the cost of adding up
            // samples out of the figure for delivering them.
            request.countOnly = true;
            // All on the input's thread: no other thread's timing changes how blocks batch.
            request.worker = false;
            const QString out = QDir(directory).filePath(
                QStringLiteral("callgrind.%1.%2.out").arg(probes).arg(length));
            err() << "bench: callgrind, " << probes << " probe(s), "
                  << qint64(blocks) * (length + 1) << " blocks\n";
            err().flush();
            const QJsonObject result = runChild(request,
                                                { valgrind, QStringLiteral("--tool=callgrind"),
                                                  QStringLiteral("--callgrind-out-file=") + out });
            const auto costs = callgrindCosts(annotate, out, writePath);
            // Removed before the result is checked, so a failed run leaves no profile behind
            // either.
            QFile::remove(out);
            if (result.contains(QStringLiteral("error")) || costs.first < 0 || costs.second < 0)
                return Costs();
            totals[length] = costs.first;
            writes[length] = costs.second;
        }
        return { (totals[1] - totals[0]) / blocks, (writes[1] - writes[0]) / blocks };
    };

    const QString figure = QStringLiteral("Instructions per 20 ms block");
    const Costs none = perBlock(0);
    const Costs one = perBlock(1);
    if (none.total < 0 || one.total < 0) {
        missing(figure, QStringLiteral("callgrind run failed"));
        return;
    }
    // Adds the row and, unlike the other judged figures, makes the whole program fail when the
    // limit is exceeded. That is possible because instruction counts hardly vary between runs,
    // where times do.
    const auto ceiling
        = [&](const QString &what, double value, double limit, const QString &compared) {
              const bool met = value <= limit;
              rows.push_back({ figure + QStringLiteral(", ") + what, number(value, 4), compared,
                               QStringLiteral("≤ %1 (ceiling)").arg(limit), verdict(met) });
              if (!met) {
                  ++failures;
                  err() << "bench: " << figure << ", " << what << ": " << number(value, 4)
                        << " is above its ceiling of " << limit << '\n';
              }
          };
    ceiling(QStringLiteral("the plugin's write path (RecordingDevice::writeData), no probe"),
            none.write, WritePathCeiling,
            QStringLiteral("the whole process: %1 per block").arg(number(none.total, 4)));
    // Taking off the run without a probe leaves what the probe itself adds, on whatever thread it
    // is spent.
    ceiling(QStringLiteral("added by 1 probe, whole process"), one.total - none.total, ProbeCeiling,
            QStringLiteral("of which in the write path: %1; the whole process: %2 per block")
                .arg(number(one.write - none.write, 4), number(one.total, 4)));
    notes << QStringLiteral("Instructions: callgrind over fast recordings of %1 and %2 blocks of "
                            "20 ms (3840 B) through QAudioRecorder, with probes that only count "
                            "the bytes; per block is the longer run's count less the shorter's, "
                            "divided by the %1 blocks between them (the whole process, every "
                            "thread, and inclusive in RecordingDevice::writeData). Above its "
                            "ceiling a count fails the run, and so bench_smoke.")
                 .arg(qint64(blocks))
                 .arg(qint64(2 * blocks));

    // Copies: DHAT's copy profile counts the bytes memcpy and its kin move, by call stack.
    const qint64 copyBytes = alignedBytes(settings.instructionBlocks * 4 * KiB, 4096);
    // Taken from the rounded size, not from the setting: 100 blocks of 4 KiB are 409600 bytes,
    // which round down to 33 steps of 12288 and so to 99 blocks. Dividing by 100 would make the
    // copies per block miss 1.
    const double copyBlocks = double(copyBytes) / (4 * KiB);
    BenchMeasure::Request request;
    request.kind = QStringLiteral("throughput");
    request.path = QStringLiteral("plugin");
    request.directory = directory;
    request.bytes = copyBytes;
    request.blockBytes = 4096;
    const int probes = 4;
    const QString out = QDir(directory).filePath(QStringLiteral("dhat.out"));
    err() << "bench: dhat copy profile, " << probes << " probes\n";
    err().flush();
    request.probes = probes;
    // Stacks are recorded up to 40 frames deep. With a shallower limit the named functions could
    // be cut off the outer end, and their copies would not be recognised.
    const QJsonObject result = runChild(
        request,
        { valgrind, QStringLiteral("--tool=dhat"), QStringLiteral("--mode=copy"),
          QStringLiteral("--num-callers=40"), QStringLiteral("--dhat-out-file=") + out });
    QFile file(out);
    // A file that cannot be opened or parsed gives an empty object; dhatCopiesUnder() then leaves
    // blockCopies at -1 and the figure is reported as not measured.
    const QJsonObject profile = file.open(QIODevice::ReadOnly)
        ? QJsonDocument::fromJson(file.readAll()).object()
        : QJsonObject();
    file.close();
    QFile::remove(out);
    // The probes' copy is made once per block, into the buffer every probe shares.
    const Copies probe = dhatCopiesUnder(profile, QStringLiteral("ProbeFanOut::deliver"), 4096);
    // Copies made in ProbeFanOut::deliver are counted in here as well, so the row takes them off
    // again to show the rest of the write path by itself.
    const Copies path
        = dhatCopiesUnder(profile, QStringLiteral("RecordingDevice::writeData"), 4096);
    const QString copies = QStringLiteral("Copies of each block for %1 probes").arg(probes);
    if (result.contains(QStringLiteral("error")) || probe.blockCopies < 0) {
        missing(copies, QStringLiteral("DHAT run failed"));
        return;
    }
    // Comparing this with 1 exactly is sound although it is a double: both operands are whole
    // numbers, and 3000 / 3000 is exactly 1, while 3001 / 3000 is not.
    const double copiesPerBlock = probe.blockCopies / copyBlocks;
    rows.push_back(
        { copies, number(copiesPerBlock, 4),
          QStringLiteral("block-sized copies under ProbeFanOut::deliver ÷ blocks, "
                         "shared by the %1 probes; besides, %2 bytes of small copies per block; "
                         "the rest of the write path: %3 block-sized copies per block")
              .arg(probes)
              .arg(number(probe.smallBytes / copyBlocks))
              .arg(number((path.blockCopies - probe.blockCopies) / copyBlocks, 4)),
          QStringLiteral("exactly 1"), verdict(copiesPerBlock == 1) });
}

void Bench::realtime()
{
    // All at once, with several copies of each: they see the same machine at the same time,
    // and the copies average out the jitter of a figure this small.
    struct Setup
    {
        QString label;
        QString path;
        int probes;
        // -1 leaves the plugin at its default interval and 0 turns the interval off.
        int syncIntervalMs;
    };
    // The plugin's rows run with its default durability interval; the last runs with it off,
    // to show what it costs.
    const std::vector<Setup> setups {
        { QStringLiteral("backend into a plain QFile"), QStringLiteral("qfile"), 0, -1 },
        { QStringLiteral("plugin, no probe"), QStringLiteral("plugin"), 0, -1 },
        { QStringLiteral("plugin, 1 probe"), QStringLiteral("plugin"), 1, -1 },
        { QStringLiteral("plugin, no probe, durability interval off"), QStringLiteral("plugin"), 0,
          0 }
    };
    // With four configurations, this makes 12 recordings that run at the same time.
    const int copies = 3;
    err() << "bench: real time, " << settings.realtimeSeconds << " s, " << copies
          << " copies of each configuration at once\n";
    err().flush();
    std::vector<BenchMeasure::Request> requests;
    // The copies form the outer loop, so the requests run through all configurations before any
    // repeats. The results are sorted back by index modulo the number of configurations: result 5
    // is 5 % 4 = 1, the second copy of the plugin without a probe.
    for (int copy = 0; copy < copies; ++copy) {
        for (const Setup &setup : setups) {
            BenchMeasure::Request request;
            request.kind = QStringLiteral("realtime");
            request.path = setup.path;
            request.probes = setup.probes;
            request.seconds = settings.realtimeSeconds;
            request.syncIntervalMs = setup.syncIntervalMs;
            requests.push_back(request);
        }
    }
    const std::vector<QJsonObject> results = runTogether(requests);
    std::vector<double> cpu(setups.size()), audio(setups.size()), syncs(setups.size()),
        syncSeconds(setups.size());
    for (size_t i = 0; i < results.size(); ++i) {
        const size_t config = i % setups.size();
        // One failed copy drops the whole part. The rows are compared with each other, and a
        // configuration with a copy less would not have seen the same conditions.
        if (results[i].contains(QStringLiteral("error"))) {
            missing(QStringLiteral("Real time, ") + setups[config].label,
                    results[i].value(QStringLiteral("error")).toString());
            return;
        }
        cpu[config] += results[i].value(QStringLiteral("cpu")).toDouble();
        audio[config] += results[i].value(QStringLiteral("audio")).toDouble();
        syncs[config] += results[i].value(QStringLiteral("syncs")).toDouble();
        syncSeconds[config] += results[i].value(QStringLiteral("syncSeconds")).toDouble();
    }
    // Scales the summed CPU time to an hour of audio: 0.3 CPU seconds over three copies of 30 s
    // are 0.3 × 3600 / 90 = 12 CPU seconds per hour.
    std::vector<double> perHour;
    for (size_t config = 0; config < setups.size(); ++config)
        perHour.push_back(cpu[config] * 3600 / audio[config]);
    const QString prefix = QStringLiteral("Real time: ");
    const QString unit = QStringLiteral(" CPU s per hour of audio");
    // The rows from here on pick configurations by fixed index: 0 is the plain QFile, 1 the
    // plugin, 2 the plugin with a probe, 3 the plugin with the interval off. Reordering setups
    // means changing these too.
    rows.push_back(
        { prefix + setups[0].label, number(perHour[0]) + unit, QString(), QString(), QString() });
    const double own = perHour[1] / perHour[0];
    rows.push_back({ prefix + setups[1].label, number(perHour[1]) + unit,
                     percent(own) + QStringLiteral(" over the plain QFile"),
                     QStringLiteral("≤ +5 %"), verdict(own <= 1.05) });
    rows.push_back({ prefix + setups[2].label, number(perHour[2]) + unit,
                     percent(perHour[2] / perHour[0]) + QStringLiteral(" over the plain QFile"),
                     QString(), QString() });
    rows.push_back({ prefix + setups[3].label, number(perHour[3]) + unit,
                     percent(perHour[3] / perHour[0]) + QStringLiteral(" over the plain QFile"),
                     QString(), QString() });
    // The interval's cost: the plugin at its default against the same with the interval off,
    // and the syncs the default made, per hour of audio. A sync that did not run (none in
    // the span) is reported as such rather than as a cost of nothing.
    const double syncsPerHour = syncs[1] * 3600 / audio[1];
    // Guards the division when no sync fell into the measured span, as in a run of a second or so.
    // The row below tests the same count before it divides by syncsPerHour. With 9 syncs in 90 s
    // of audio that is 360 an hour, or one every 10 s.
    const double syncMs = syncs[1] > 0 ? syncSeconds[1] * 1000 / syncs[1] : 0;
    rows.push_back(
        { prefix + QStringLiteral("durability interval, plugin at its default against it off"),
          number(perHour[1] - perHour[3]) + unit,
          percent(perHour[1] / perHour[3]) + QStringLiteral(" over the interval off"), QString(),
          QString() });
    rows.push_back(
        { prefix + QStringLiteral("durability syncs at the default interval"),
          number(syncsPerHour) + QStringLiteral(" fdatasync per hour of audio"),
          syncs[1] > 0
              ? QStringLiteral("one every %1 s; %2 ms each on average, "
                               "%3 s of wall time in it per hour of audio, on the sync thread")
                    .arg(number(3600 / syncsPerHour), number(syncMs),
                         number(syncSeconds[1] * 3600 / audio[1]))
              : QStringLiteral("none in the measured span"),
          QString(), QString() });
    notes << QStringLiteral("Real time: %1 s of paced audio (20 ms periods on the input's "
                            "thread) after a one-second warm-up; %2 copies of each configuration, "
                            "all at the same time in separate processes, CPU time summed per "
                            "configuration. The plugin's durability syncs are the fdatasync(2) "
                            "calls of its sync thread, counted and timed in the process.")
                 .arg(settings.realtimeSeconds)
                 .arg(copies);
}

void Bench::latency()
{
    const int runs = qMax(1, settings.latencyRuns);
    // Runs one start or stop figure in a single child, which makes all the runs itself and returns
    // their medians, and adds the row. The same code serves both kinds; what the child returned
    // decides how the figure is judged.
    const auto measure = [&](const QString &figure, const QString &kind, qint64 bytes, int block) {
        BenchMeasure::Request request;
        request.kind = kind;
        request.directory = directory;
        request.bytes = bytes;
        request.runs = runs;
        request.blockBytes = block;
        err() << "bench: " << figure << ", " << runs << " runs each\n";
        err().flush();
        const QJsonObject result = runChild(request);
        if (result.contains(QStringLiteral("error"))) {
            missing(figure, result.value(QStringLiteral("error")).toString());
            return;
        }
        const double value = result.value(QStringLiteral("median")).toDouble();
        QString compared = QStringLiteral("max %1 ms; bare QAudioInput and QFile: %2 ms median")
                               .arg(number(result.value(QStringLiteral("max")).toDouble()),
                                    number(result.value(QStringLiteral("bareMedian")).toDouble()));
        // Without a median for the synced bare file there are no sync times to set apart, so the
        // plugin's whole time is held against the 5 ms. Otherwise the row still shows the whole
        // time, but the target applies only to the part spent outside fdatasync.
        if (!result.contains(QStringLiteral("bareSyncedMedian"))) {
            rows.push_back({ figure, number(value) + QStringLiteral(" ms median"), compared,
                             QStringLiteral("< 5 ms"), verdict(value < 5) });
            return;
        }
        // A finalised recording is durable, data first and then its header: the plugin's own
        // share of the stop is what it takes beyond a bare input's file of the same length
        // finalised in the same steps.
        const double synced = result.value(QStringLiteral("bareSyncedMedian")).toDouble();
        // The difference of two medians is at the mercy of the disk at this size (hundreds of
        // ms from run to run); the plugin's time outside fdatasync(2), timed in every run,
        // is its own share itself.
        const double own = result.value(QStringLiteral("outsideSyncMedian")).toDouble();
        compared += QStringLiteral(", finalised the same way (fdatasync, 44 bytes rewritten, "
                                   "fdatasync, close): %1 ms median, of which the second "
                                   "fdatasync %2 ms; the plugin's own share, outside "
                                   "fdatasync(2): %3 ms median (max %4 ms), and beyond the "
                                   "bare input finalised the same way: %5 ms")
                        .arg(number(synced),
                             number(result.value(QStringLiteral("headerSyncMedian")).toDouble()),
                             number(own),
                             number(result.value(QStringLiteral("outsideSyncMax")).toDouble()),
                             number(value - synced));
        rows.push_back({ figure, number(value) + QStringLiteral(" ms median"), compared,
                         QStringLiteral("own share < 5 ms"), verdict(own < 5) });
    };

    measure(QStringLiteral("Start, fast pacing: record() to the first audio byte in the file"),
            QStringLiteral("start"), 0, 4096);
    // Called between the start and the stop figures so that its rows stand between theirs in the
    // table.
    firstByte();
    // The run-up to the length is fastest in large blocks; the stop itself does not care.
    const qint64 stopBytes = alignedBytes(settings.stopSize, 65536);
    // At most 1 MiB, and never more than the large size. 1 MiB is not a multiple of the
    // 196608-byte step for 64 KiB blocks, so it becomes 5 × 196608 = 983040 bytes, shown as "960
    // KiB".
    const qint64 smallBytes = alignedBytes(qMin<qint64>(MiB, stopBytes), 65536);
    for (qint64 bytes : { stopBytes, smallBytes }) {
        const QString figure
            = QStringLiteral("Stop: stop() to a finalised file of ") + sizeText(bytes);
        // If there is no room for the long file, the short one is still tried.
        if (!roomFor(bytes, figure))
            continue;
        measure(figure, QStringLiteral("stop"), bytes, 65536);
        // With a small --stop-size both lengths round to the same value, and the figure is then
        // measured only once.
        if (smallBytes == stopBytes)
            break;
    }
    notes << QStringLiteral("Start and stop: %1 runs of the plugin and %1 of the bare input, in "
                            "turn, in one process, with fast pacing (start: 4 KiB blocks; stop: "
                            "64 KiB blocks, asked for while the backend writes at full speed, "
                            "ended when the file is durable (fdatasync), its header patched and "
                            "the file closed; the bare input's stop is timed also finalised "
                            "in the plugin's steps, %1 runs more).")
                 .arg(runs);
}

// At real-time pacing, as from a microphone: how long a recording's first audio takes to be
// in the file, at the largest and the smallest of the common formats.
void Bench::firstByte()
{
    struct Format
    {
        int rate, channels, bits;
        QString name;
    };
    // The two are far apart in data rate: 20 ms are 3840 bytes in the first format and 160 in the
    // second. Anything that waits for a number of bytes before it writes would show up as a long
    // delay in the second.
    const Format formats[] = { { 48000, 2, 16, QStringLiteral("48 kHz stereo 16-bit") },
                               { 8000, 1, 8, QStringLiteral("8 kHz mono 8-bit") } };
    for (const Format &format : formats) {
        const QString figure
            = QStringLiteral("Latency, real time: record() to the first audio byte in the file, ")
            + format.name;
        err() << "bench: " << figure << ", " << settings.firstByteRuns << " runs\n";
        err().flush();
        BenchMeasure::Request request;
        request.kind = QStringLiteral("firstbyte");
        request.directory = directory;
        request.runs = settings.firstByteRuns;
        request.rate = format.rate;
        request.channels = format.channels;
        request.bits = format.bits;
        const QJsonObject result = runChild(request);
        if (result.contains(QStringLiteral("error"))) {
            missing(figure, result.value(QStringLiteral("error")).toString());
            // The formats are independent of each other, so a failure of one leaves the other to
            // be measured.
            continue;
        }
        const double value = result.value(QStringLiteral("median")).toDouble();
        rows.push_back({ figure, number(value) + QStringLiteral(" ms median"),
                         QStringLiteral("max %1 ms; 20 ms periods; runs: %2")
                             .arg(number(result.value(QStringLiteral("max")).toDouble()))
                             .arg(settings.firstByteRuns),
                         QStringLiteral("≤ 250 ms"), verdict(value <= 250) });
    }
}

// qrecord against the plainest client that reads every sample: a QAudioRecorder with one
// probe that only sums, each a whole process (start-up included), CPU time by wait4.
void Bench::qrecord()
{
    // Looked up relative to the benchmark's own directory, not through PATH, so the qrecord built
    // alongside it is the one measured and not an installed one.
    const QString qrecord
        = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../bin/qrecord"));
    if (!QFileInfo(qrecord).isExecutable()) {
        missing(QStringLiteral("qrecord"), qrecord + QStringLiteral(" is not built"));
        return;
    }
    struct Mode
    {
        bool fast;
        double seconds;
        double target;
        int copies;
    };
    // In real time, two copies of each program run in a single round with a target of 1.2. At fast
    // pacing one copy of each runs in several rounds with a target of 1.3, and there are three
    // rounds when the throughput rounds are left at four.
    const Mode modes[] = { { false, settings.qrecordSeconds, 1.2, 2 },
                           { true, settings.qrecordFastSeconds, 1.3, 1 } };
    for (const Mode &mode : modes) {
        const QString figure
            = QStringLiteral("qrecord, %1, %2 s of audio")
                  .arg(mode.fast ? QStringLiteral("fast pacing") : QStringLiteral("real time"))
                  .arg(mode.seconds);
        const int rounds = mode.fast ? qMax(1, settings.rounds - 1) : 1;
        std::vector<double> ratios;
        double ours = 0;
        double reference = 0;
        bool ok = true;
        for (int round = 0; round < rounds && ok; ++round) {
            err() << "bench: " << figure << ", " << mode.copies
                  << " of each at the same time, round " << round + 1 << '/' << rounds << '\n';
            err().flush();
            // Done before the commands are started, as they name the device "bench" and the pacing
            // differs between the two modes.
            BenchMeasure::useBenchDevice(mode.fast);
            // Filled in turn with qrecord and its reference, so even positions are qrecord and odd
            // ones the reference. The summing below relies on this through i % 2.
            std::vector<QStringList> commands;
            for (int copy = 0; copy < mode.copies; ++copy) {
                const QString slot = QDir(directory).filePath(QStringLiteral("q%1").arg(copy));
                QDir().mkpath(slot);
                commands.push_back({ qrecord, QStringLiteral("-q"), QStringLiteral("-D"),
                                     QStringLiteral("bench"), QStringLiteral("-d"),
                                     QString::number(mode.seconds),
                                     QDir(slot).filePath(QStringLiteral("q.wav")) });
                BenchMeasure::Request request;
                request.kind = QStringLiteral("record");
                request.path = QStringLiteral("plugin");
                request.directory = slot;
                request.probes = 1;
                request.seconds = mode.seconds;
                request.fast = mode.fast;
                // The list goes in with the program's path still at its head, in the same form as
                // the qrecord command above it.
                commands.push_back(childArguments(request));
            }
            const std::vector<BenchMeasure::ToolRun> runs = BenchMeasure::runTools(commands, true);
            double cpu[2] = { 0, 0 };
            for (size_t i = 0; i < runs.size(); ++i) {
                if (!runs[i].ran) {
                    missing(figure, runs[i].error);
                    ok = false;
                    break;
                }
                cpu[i % 2] += runs[i].cpu;
            }
            for (int copy = 0; copy < mode.copies && ok; ++copy) {
                const QString file
                    = QDir(directory).filePath(QStringLiteral("q%1/q.wav").arg(copy));
                // The exact length of the finished file: 30 s are 30000 ms × 192 bytes = 5760000
                // bytes, plus the WAV header. Without this check, a qrecord that lost audio would
                // look like a cheap one.
                const qint64 expected
                    = qint64(mode.seconds * 1000) * (BenchMeasure::BytesPerSecond / 1000)
                    + BenchMeasure::WavHeaderBytes;
                const qint64 size = QFileInfo(file).size();
                // Deleted before the size is judged, so the file goes away even when it is wrong.
                QFile::remove(file);
                if (size != expected) {
                    missing(
                        figure,
                        QStringLiteral("qrecord wrote %1 bytes, not %2").arg(size).arg(expected));
                    ok = false;
                }
            }
            if (!ok)
                break;
            // Builds up the mean per copy over all rounds, for display only.
            ours += cpu[0] / mode.copies / rounds;
            reference += cpu[1] / mode.copies / rounds;
            // Both sums cover the same number of copies, so they can be divided as they are. The
            // target is held against the median of these ratios, which need not equal the quotient
            // of the two means shown in the row.
            ratios.push_back(cpu[0] / cpu[1]);
        }
        // Taken out after each mode, before the error check, so a failed mode does not leave its
        // device to the parts that follow.
        qunsetenv("VIRTUAL_AUDIO_DEVICES");
        if (!ok)
            continue;
        const double ratio = median(ratios);
        rows.push_back({ figure, number(ours) + QStringLiteral(" CPU s"),
                         QStringLiteral("%1 × a recording with one probe that only sums (%2 CPU s)")
                             .arg(number(ratio), number(reference)),
                         QStringLiteral("≤ %1 ×").arg(mode.target),
                         verdict(ratio <= mode.target) });
    }
    notes << QStringLiteral("qrecord: `qrecord -q -D bench -d SECONDS` and the reference (this "
                            "benchmark's own QAudioRecorder with one probe that sums every "
                            "sample) as whole processes, start-up included, at the same time; "
                            "in real time %1 copies of each, CPU summed; at fast pacing the "
                            "median ratio over the rounds.")
                 .arg(2);
}

// The virtual backend's generated signals alone (audiocapture_sourcespeed): the ceiling of
// every fast recording from them.
void Bench::sources()
{
    const QString program = QDir(QCoreApplication::applicationDirPath())
                                .filePath(QStringLiteral("audiocapture_sourcespeed"));
    const QString figure = QStringLiteral("Virtual backend's sources");
    err() << "bench: " << figure << ", " << sizeText(settings.sourceBytes) << " each\n";
    err().flush();
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The only argument is the number of bytes to read from each source.
    process.start(program, { QString::number(settings.sourceBytes) });
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        missing(figure, program + QStringLiteral(" did not run"));
        return;
    }
    const QList<QByteArray> lines = process.readAllStandardOutput().split('\n');
    for (const QByteArray &line : lines) {
        // The helper prints one JSON object per line. An empty or unrelated line parses to an
        // empty object and is passed over.
        const QJsonObject result = QJsonDocument::fromJson(line).object();
        if (result.isEmpty())
            continue;
        const QString source = result.value(QStringLiteral("source")).toString();
        const double period = result.value(QStringLiteral("GBps3840")).toDouble();
        const double large = result.value(QStringLiteral("GBps65536")).toDouble();
        // Only the ramp has a target, because it is the signal behind the throughput figures; a
        // slow ramp would distort their ratios.
        const bool ramp = source == QLatin1String("ramp");
        rows.push_back(
            { QStringLiteral("Virtual %1 source, read in 20 ms blocks").arg(source),
              number(period) + QStringLiteral(" GB/s"),
              QStringLiteral("in 64 KiB blocks: %1 GB/s; 48 kHz stereo 16-bit").arg(number(large)),
              ramp ? QStringLiteral("≥ 5 GB/s") : QString(),
              ramp ? verdict(period >= 5) : QString() });
    }
}

void Bench::memory()
{
    const qint64 bytes = alignedBytes(settings.memorySize, settings.memoryBlock);
    const QString figure = QStringLiteral("Memory: peak RSS growth after the first second");
    if (!roomFor(bytes, figure))
        return;
    err() << "bench: memory, " << sizeText(bytes) << " with one probe\n";
    err().flush();
    BenchMeasure::Request request;
    request.kind = QStringLiteral("memory");
    request.path = QStringLiteral("plugin");
    request.directory = directory;
    request.bytes = bytes;
    request.blockBytes = settings.memoryBlock;
    request.probes = 1;
    const QJsonObject result = runChild(request);
    if (result.contains(QStringLiteral("error"))) {
        missing(figure, result.value(QStringLiteral("error")).toString());
        return;
    }
    // The level after one second is the baseline, so memory taken for start-up and first buffers
    // is not counted as growth. Both values come in KiB: 30720 after the first second and 33792 at
    // the peak are 30 and 33 MiB, a growth of 3 MiB.
    const double first = result.value(QStringLiteral("firstSecondKiB")).toDouble() / 1024;
    const double peak = result.value(QStringLiteral("peakKiB")).toDouble() / 1024;
    rows.push_back(
        { figure + QStringLiteral(", ") + sizeText(bytes) + QStringLiteral(" fast, 1 probe"),
          number(peak - first) + QStringLiteral(" MiB"),
          QStringLiteral("peak %1 MiB, %2 MiB after 1 s; the probe trailed the file by at most "
                         "%3 (%4 s)")
              .arg(number(peak), number(first),
                   sizeText(qint64(result.value(QStringLiteral("largestLag")).toDouble())),
                   number(result.value(QStringLiteral("seconds")).toDouble())),
          QStringLiteral("≤ 8 MiB"), verdict(peak - first <= 8) });
    // Says in the report that the peak was sampled, since a short spike between two samples would
    // not appear in it.
    if (!result.value(QStringLiteral("exactPeak")).toBool())
        notes << QStringLiteral("Memory: /proc/self/clear_refs was not writable, so the peak is "
                                "the largest of RSS samples taken every 20 ms.");
}

// In this process, with the variable put back afterwards: the children describe their own
// devices.
void Bench::devices()
{
    const int rates = 40000;
    const QString figure
        = QStringLiteral("Device listing: one device with %1 sample rates").arg(rates);
    err() << "bench: devices, " << settings.deviceRuns << " listings\n";
    err().flush();
    // The list is built up to "1,2,...,40000" and closed by the last pass of the loop, which
    // appends the closing brackets where the others append a comma.
    QByteArray json = R"([{"name": "every rate", "sampleRates": [)";
    for (int rate = 1; rate <= rates; ++rate)
        json += QByteArray::number(rate) + (rate < rates ? "," : "]}]");
    const char variable[] = "VIRTUAL_AUDIO_DEVICES";
    // qgetenv() returns an empty array both for an unset variable and for an empty one, so whether
    // it was set has to be remembered separately to put it back correctly.
    const bool hadValue = qEnvironmentVariableIsSet(variable);
    const QByteArray saved = qgetenv(variable);
    qputenv(variable, json);
    std::vector<double> ms;
    int listed = 0;
    for (int run = 0; run < settings.deviceRuns; ++run) {
        QElapsedTimer timer;
        timer.start();
        // The time covers listing the devices, finding the default one and reading the rates back,
        // since the timer is stopped only after the loop below.
        const QList<QAudioDeviceInfo> devices
            = QAudioDeviceInfo::availableDevices(QAudio::AudioInput);
        const QAudioDeviceInfo chosen = QAudioDeviceInfo::defaultInputDevice();
        // By name: the other backends' devices (a sound server's, ALSA's) may come first.
        listed = 0;
        for (const QAudioDeviceInfo &device : devices) {
            if (device.deviceName() == QLatin1String("every rate"))
                listed = device.supportedSampleRates().size();
        }
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        // Stops at the first wrong listing rather than repeating it. The loop is left instead of
        // the function so that the environment is still restored below.
        if (listed != rates || chosen.isNull())
            break;
    }
    if (hadValue)
        qputenv(variable, saved);
    else
        qunsetenv(variable);
    if (listed != rates) {
        missing(figure, QStringLiteral("the virtual backend listed %1 rates").arg(listed));
        return;
    }
    const double value = median(ms);
    rows.push_back({ figure, number(value) + QStringLiteral(" ms median"),
                     QStringLiteral("availableDevices() and defaultInputDevice(), %1 runs; 4 s "
                                    "while the lists were read in quadratic time")
                         .arg(settings.deviceRuns),
                     QStringLiteral("≤ 100 ms"), verdict(value <= 100) });
}

// A bare vertical bar would end the cell and shift the rest of the row. The text is taken by value
// because replace() changes it in place.
QString cell(QString text)
{
    return text.replace(QLatin1Char('|'), QStringLiteral("\\|"));
}

void Bench::print(const QStringList &arguments) const
{
    // The report is the only thing the benchmark itself writes to standard output; progress goes
    // to standard error. Output can therefore be redirected into a file while the progress stays
    // on the console.
    QTextStream out(stdout);
    out << "Machine: " << processorsUsable() << " processors (nproc), " << cpuModel() << "; "
        << QSysInfo::prettyProductName() << ", kernel " << QSysInfo::kernelVersion() << "; Qt "
        << qVersion() << "\n";
    out << "Command: " << arguments.join(QLatin1Char(' ')) << "\n\n";
    out << "| Figure | Measured | Compared with | Target | Met |\n";
    out << "|---|---|---|---|---|\n";
    for (const Row &row : rows) {
        out << "| " << cell(row.figure) << " | " << cell(row.value) << " | " << cell(row.compared)
            << " | " << cell(row.target) << " | " << row.met << " |\n";
    }
    if (!peerRows.empty()) {
        out << QStringLiteral("\nCPU s/GiB beside the field's own programs, recorded at the "
                              "same time (ours ÷ theirs in brackets):\n\n");
        // The column titles are fixed text and have to follow the order in which throughput()
        // fills in the peers.
        out << "| Blocks | ours: plugin, no probe | arecord -D null | gst audiotestsrc ! wavenc ! "
               "filesink | gst fakesrc ! wavenc ! filesink |\n";
        out << "|---|---|---|---|---|\n";
        for (const PeerRow &row : peerRows) {
            out << "| " << row.block << " | " << number(row.ours);
            for (const auto &peer : row.peers) {
                // NaN marks a peer that was not installed; the cell is still written so that the
                // row keeps its five columns.
                if (std::isnan(peer.first))
                    out << " | not installed";
                else
                    out << " | " << number(peer.first) << " (" << number(peer.second)
                        << QStringLiteral(" ×)");
            }
            out << " |\n";
        }
    }
    if (!notes.isEmpty())
        out << '\n';
    for (const QString &note : notes)
        out << "- " << note << '\n';
}

// The child's side of childArguments(): rebuilds the request from the options, carries it out in
// this process and prints the tagged result for readResult().
int runChildMeasurement(const QCommandLineParser &parser)
{
    BenchMeasure::Request request;
    request.kind = parser.value(QStringLiteral("run"));
    request.path = parser.value(QStringLiteral("path"));
    request.directory = parser.value(QStringLiteral("dir"));
    request.bytes = parser.value(QStringLiteral("bytes")).toLongLong();
    request.blockBytes = parser.value(QStringLiteral("block")).toInt();
    request.probes = parser.value(QStringLiteral("probes")).toInt();
    request.runs = parser.value(QStringLiteral("runs")).toInt();
    request.seconds = parser.value(QStringLiteral("seconds")).toDouble();
    request.fast = parser.value(QStringLiteral("pacing")) != QLatin1String("realtime");
    const QStringList format = parser.value(QStringLiteral("format")).split(QLatin1Char(','));
    // Anything but three fields leaves the request's own default format in place.
    if (format.size() == 3) {
        request.rate = format.at(0).toInt();
        request.channels = format.at(1).toInt();
        request.bits = format.at(2).toInt();
    }
    request.countOnly = parser.value(QStringLiteral("receivers")) == QLatin1String("count");
    request.worker = parser.value(QStringLiteral("thread")) != QLatin1String("input");
    // toInt() gives 0 for an absent or unreadable value, and 0 would turn the interval off. The
    // flag tells the two apart, so without a value the request keeps its default.
    bool intervalGiven = false;
    const int interval = parser.value(QStringLiteral("sync-interval")).toInt(&intervalGiven);
    if (intervalGiven)
        request.syncIntervalMs = interval;
    const QJsonObject result = BenchMeasure::run(request);
    // The compact form has no line breaks, which readResult() depends on, as it splits the output
    // into lines and parses a single one.
    std::fputs(resultTag, stdout);
    std::puts(QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
    // A failure is reported three times over: in the JSON for the parent, as text on the console,
    // and as an exit status for someone who runs the child by hand.
    if (result.contains(QStringLiteral("error"))) {
        err() << "bench: " << request.kind
              << (request.path.isEmpty() ? QString() : QLatin1Char(' ') + request.path) << ": "
              << result.value(QStringLiteral("error")).toString() << '\n';
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // The build tree's plugins serve, unless the caller points the framework elsewhere.
    if (!qEnvironmentVariableIsSet("QT_PLUGIN_PATH"))
        qputenv("QT_PLUGIN_PATH", AUDIOCAPTURE_PLUGIN_DIR);
    // Set only when the caller has not chosen already. The children started later inherit these
    // variables, so they measure the same plugin.
    if (!qEnvironmentVariableIsSet("QT_MULTIMEDIA_PREFERRED_PLUGINS"))
        qputenv("QT_MULTIMEDIA_PREFERRED_PLUGINS", "audiocapture");
    // The throughput figures are the cost of delivering every byte to every probe, with the
    // backend far faster than real time: the probes' backlog bound would drop buffers there.
    if (!qEnvironmentVariableIsSet("QTAUDIOCAPTURE_PROBE_BACKLOG_MS"))
        qputenv("QTAUDIOCAPTURE_PROBE_BACKLOG_MS", "0");

    // Created after the variables above are set, because Qt works out its plugin search paths once
    // and keeps them.
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Measures the audiocapture plugin's data path side by side with the framework and the "
        "kernel alone, and prints one Markdown table."));
    parser.addHelpOption();
    // Kept unchanged as the reference for valid part names, while settings is altered by the
    // options.
    const Settings defaults;
    parser.addOptions({
        { QStringLiteral("size"),
          QStringLiteral("Audio per throughput configuration and block size (default 2G)."),
          QStringLiteral("bytes") },
        { QStringLiteral("blocks"),
          QStringLiteral("Backend block sizes in bytes (default 3840,4096,65536)."),
          QStringLiteral("list") },
        { QStringLiteral("rounds"),
          QStringLiteral("Interleaved throughput recordings per configuration (default 4)."),
          QStringLiteral("n") },
        { QStringLiteral("realtime"),
          QStringLiteral("Seconds of paced audio per real-time run (default 30)."),
          QStringLiteral("seconds") },
        { QStringLiteral("latency-runs"),
          QStringLiteral("Runs per start and stop figure (default 50)."), QStringLiteral("n") },
        { QStringLiteral("stop-size"),
          QStringLiteral("File length at which stop is timed (default 1G)."),
          QStringLiteral("bytes") },
        { QStringLiteral("memory-size"), QStringLiteral("Length of the memory run (default 5G)."),
          QStringLiteral("bytes") },
        { QStringLiteral("memory-block"),
          QStringLiteral("Block size of the memory run (default 3840, 20 ms)."),
          QStringLiteral("bytes") },
        { QStringLiteral("instruction-blocks"),
          QStringLiteral("20 ms blocks recorded under callgrind, and twice as many (default "
                         "3000; DHAT's copy count records as many 4 KiB blocks)."),
          QStringLiteral("n") },
        { QStringLiteral("parts"),
          QStringLiteral("Which figures: throughput,instructions,realtime,latency,memory,"
                         "devices,qrecord,sources (default all)."),
          QStringLiteral("list") },
        { QStringLiteral("first-byte-runs"),
          QStringLiteral("Real-time recordings per first-byte latency figure (default 9)."),
          QStringLiteral("n") },
        { QStringLiteral("qrecord-seconds"),
          QStringLiteral("Audio per real-time qrecord run (default 30)."),
          QStringLiteral("seconds") },
        { QStringLiteral("qrecord-fast-seconds"),
          QStringLiteral("Audio per fast qrecord run (default 600)."), QStringLiteral("seconds") },
        { QStringLiteral("dir"),
          QStringLiteral("Where the recordings go, on the disk under test (default: the "
                         "temporary directory). Everything written is deleted."),
          QStringLiteral("path") },
        { QStringLiteral("smoke"),
          QStringLiteral("Every figure, tiny: a few seconds' check that the benchmark runs.") },
        // Internal: one measurement, run by the benchmark in a child process.
        { QStringLiteral("run"), QStringLiteral("Internal."), QStringLiteral("kind") },
        { QStringLiteral("path"), QStringLiteral("Internal."), QStringLiteral("path") },
        { QStringLiteral("bytes"), QStringLiteral("Internal."), QStringLiteral("n") },
        { QStringLiteral("block"), QStringLiteral("Internal."), QStringLiteral("n") },
        { QStringLiteral("probes"), QStringLiteral("Internal."), QStringLiteral("n") },
        { QStringLiteral("runs"), QStringLiteral("Internal."), QStringLiteral("n") },
        { QStringLiteral("seconds"), QStringLiteral("Internal."), QStringLiteral("s") },
        { QStringLiteral("pacing"), QStringLiteral("Internal."), QStringLiteral("pacing") },
        { QStringLiteral("format"), QStringLiteral("Internal."), QStringLiteral("format") },
        { QStringLiteral("receivers"), QStringLiteral("Internal."), QStringLiteral("kind") },
        { QStringLiteral("thread"), QStringLiteral("Internal."), QStringLiteral("thread") },
        { QStringLiteral("sync-interval"), QStringLiteral("Internal."), QStringLiteral("ms") },
    });
    // Ends the program itself on an unknown option or on --help, so what follows sees only options
    // from the list.
    parser.process(app);

    // A child leaves here, before any settings are read or a temporary directory is made; it works
    // in the directory its parent passed. Without this branch each child would start a whole
    // benchmark of its own.
    if (parser.isSet(QStringLiteral("run")))
        return runChildMeasurement(parser);

    Settings settings;
    // Applied before the individual options, so "--smoke --rounds 2" does two rounds. The block
    // sizes and the choice of parts are left alone, which keeps every figure in the check.
    if (parser.isSet(QStringLiteral("smoke"))) {
        settings.size = 24 * MiB;
        settings.rounds = 1;
        settings.realtimeSeconds = 1;
        settings.latencyRuns = 3;
        settings.firstByteRuns = 1;
        settings.sourceBytes = 64 * MiB;
        settings.qrecordSeconds = 1;
        settings.qrecordFastSeconds = 10;
        settings.stopSize = 8 * MiB;
        settings.memorySize = 64 * MiB;
        settings.instructionBlocks = 150;
        settings.deviceRuns = 1;
    }
    bool ok = true;
    // Reads an option only when it was given and otherwise leaves the value as it stands. A bad
    // value clears ok without stopping, and the check after all the options deals with it.
    const auto size = [&](const char *name, qint64 *value) {
        if (!parser.isSet(QLatin1String(name)))
            return;
        const qint64 parsed = parseSize(parser.value(QLatin1String(name)));
        if (parsed <= 0)
            ok = false;
        else
            *value = parsed;
    };
    const auto count = [&](const char *name, int *value) {
        if (!parser.isSet(QLatin1String(name)))
            return;
        // toInt() returns 0 for text it cannot read, so the one test below catches unreadable,
        // zero and negative values alike. The methods rely on counts of at least 1.
        const int parsed = parser.value(QLatin1String(name)).toInt();
        if (parsed <= 0)
            ok = false;
        else
            *value = parsed;
    };
    size("size", &settings.size);
    size("stop-size", &settings.stopSize);
    size("memory-size", &settings.memorySize);
    count("rounds", &settings.rounds);
    count("latency-runs", &settings.latencyRuns);
    count("first-byte-runs", &settings.firstByteRuns);
    for (const auto &option :
         { std::make_pair("qrecord-seconds", &settings.qrecordSeconds),
           std::make_pair("qrecord-fast-seconds", &settings.qrecordFastSeconds) }) {
        if (parser.isSet(QLatin1String(option.first))) {
            *option.second = parser.value(QLatin1String(option.first)).toDouble();
            // As with the counts, unreadable text converts to 0 and is refused here.
            ok = ok && *option.second > 0;
        }
    }
    count("memory-block", &settings.memoryBlock);
    count("instruction-blocks", &settings.instructionBlocks);
    if (parser.isSet(QStringLiteral("realtime"))) {
        settings.realtimeSeconds = parser.value(QStringLiteral("realtime")).toDouble();
        ok = ok && settings.realtimeSeconds > 0;
    }
    if (parser.isSet(QStringLiteral("blocks"))) {
        settings.blocks.clear();
        const QStringList blocks = parser.value(QStringLiteral("blocks")).split(QLatin1Char(','));
        for (const QString &block : blocks) {
            const qint64 bytes = parseSize(block);
            // The upper limit keeps the value well inside an int for the cast below. A bad entry
            // is still appended, but ok is then false and the program ends before the list is
            // used.
            ok = ok && bytes > 0 && bytes <= 64 * MiB;
            settings.blocks << int(bytes);
        }
    }
    if (parser.isSet(QStringLiteral("parts"))) {
        // Names have to match exactly, without spaces, and an empty entry is refused as well. The
        // order given does not matter: the parts run in the order of the calls below.
        const QStringList parts = parser.value(QStringLiteral("parts")).split(QLatin1Char(','));
        for (const QString &part : parts)
            ok = ok && defaults.parts.contains(part);
        settings.parts = parts;
    }
    // One check for all options, made before anything is written to the disk. Status 2 keeps a
    // mistyped command apart from a measurement that failed, which gives 1.
    if (!ok) {
        err() << "bench: bad option value; see --help\n";
        return 2;
    }

    const QString base = parser.isSet(QStringLiteral("dir")) ? parser.value(QStringLiteral("dir"))
                                                             : QDir::tempPath();
    // QTemporaryDir replaces the X's with random characters and removes the directory with
    // everything in it when it is destroyed, at the end of main(). It is declared before the
    // Bench, so it outlives it.
    QTemporaryDir scratch(QDir(base).filePath(QStringLiteral("audiocapture-bench-XXXXXX")));
    if (!scratch.isValid()) {
        err() << "bench: cannot make a directory in " << base << '\n';
        return 1;
    }
    Bench bench(settings, scratch.path());
    // The order of the parts here is the order of the rows in the report.
    if (settings.parts.contains(QLatin1String("sources")))
        bench.sources();
    if (settings.parts.contains(QLatin1String("throughput")))
        bench.throughput();
    if (settings.parts.contains(QLatin1String("instructions")))
        bench.instructions();
    if (settings.parts.contains(QLatin1String("realtime")))
        bench.realtime();
    if (settings.parts.contains(QLatin1String("latency")))
        bench.latency();
    if (settings.parts.contains(QLatin1String("memory")))
        bench.memory();
    if (settings.parts.contains(QLatin1String("qrecord")))
        bench.qrecord();
    if (settings.parts.contains(QLatin1String("devices")))
        bench.devices();
    // Only the file name of the program is shown, followed by the arguments as given, so the
    // report says how it was made without the path of the build directory.
    QStringList command { QFileInfo(QCoreApplication::applicationFilePath()).fileName() };
    command += app.arguments().mid(1);
    bench.print(command);
    return bench.failed() ? 1 : 0;
}
