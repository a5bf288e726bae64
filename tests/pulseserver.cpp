// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "pulseserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool processAlive(qint64 pid)
{
    // Reaps it if it was our child; a zombie nobody reaps (a detached server under a PID 1
    // that does not reap) has ended too.
    int status = 0;
    // For a process that is not our child waitpid() fails, and for a child still running it
    // returns 0; both go on to the checks below.
    if (::waitpid(pid_t(pid), &status, WNOHANG) == pid_t(pid))
        return false;
    // Signal 0 delivers nothing and only tests whether the PID can be signalled.
    if (::kill(pid_t(pid), 0) != 0)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    // The state letter follows the command name, which is in parentheses and may itself contain
    // spaces or a parenthesis, hence the search from the end. In "412 (sh) Z 1" the last one is at
    // 7 and the state at 9.
    const int end = line.lastIndexOf(')');
    return end < 0 || line.mid(end + 2, 1) != "Z";
}

// Polls until the process has ended or the time is up. It does not say which, so a caller that
// needs to know asks processAlive() afterwards.
void waitGone(qint64 pid, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (processAlive(pid) && timer.elapsed() < timeoutMs)
        QThread::msleep(10);
}

} // namespace

PulseServer::PulseServer(Kind kind)
    : m_kind(kind)
{
}

// Stops the servers before the members are destroyed, while their runtime directory still exists.
PulseServer::~PulseServer()
{
    stop();
}

// Returns a null string when every program needed for this kind is found, otherwise a message
// naming all the absent ones. pactl and pacat are needed for both kinds, as the clients that
// control the server and play into it.
QString PulseServer::missing(Kind kind)
{
    QStringList programs { QStringLiteral("pactl"), QStringLiteral("pacat") };
    if (kind == Kind::PulseAudio)
        programs << QStringLiteral("pulseaudio");
    else
        programs << QStringLiteral("pipewire") << QStringLiteral("wireplumber")
                 << QStringLiteral("pipewire-pulse") << QStringLiteral("dbus-run-session");
    QStringList absent;
    for (const QString &program : qAsConst(programs)) {
        if (QStandardPaths::findExecutable(program).isEmpty())
            absent << program;
    }
    if (absent.isEmpty())
        return QString();
    return QStringLiteral("not installed: %1 (scripts/install-deps.sh installs them)")
        .arg(absent.join(QLatin1String(", ")));
}

// The environment of the server and of each pactl and pacat run, so that they all meet in the same
// private directory. Needs m_dir, so start() must have created it. Without the removals, the
// children would inherit the desktop's session bus and display.
QProcessEnvironment PulseServer::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir->path());
    environment.insert(QStringLiteral("HOME"), m_dir->path());
    environment.insert(QStringLiteral("PULSE_SERVER"), address());
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    environment.remove(QStringLiteral("DISPLAY"));
    return environment;
}

// For example "unix:/tmp/pulse-Ab12Cd/pulse/native". Empty before the first start(). stop() and
// kill() keep the directory, so the address stays the same until the next start() makes a new one.
QString PulseServer::address() const
{
    return m_dir ? QStringLiteral("unix:") + m_dir->filePath(QStringLiteral("pulse/native"))
                 : QString();
}

// Changes the environment of the test process itself, so it affects clients that read the variable
// afterwards. Call it after start(), and again after a restart, which changes the address.
// Stopping the server does not undo it.
void PulseServer::use() const
{
    qputenv("PULSE_SERVER", address().toUtf8());
}

// Starts the servers in a fresh directory, collects their PIDs and returns true only once the
// server answers and, for PipeWire, a null sink is loaded. On failure the reason goes to why,
// which must not be null. May be called again to restart.
bool PulseServer::start(QString *why)
{
    // Checked before stop(), so a missing program leaves a server that is already running alone.
    const QString absent = missing(m_kind);
    if (!absent.isEmpty()) {
        *why = absent;
        return false;
    }
    // Also empties m_pids, which the wait for the PID file below relies on. The old servers must
    // be gone before their directory is replaced.
    stop();
    m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/pulse-XXXXXX"));
    if (!m_dir->isValid()) {
        *why = QStringLiteral("cannot create a runtime directory");
        return false;
    }
    QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString log = m_dir->filePath(QStringLiteral("server.log"));

    // A shell starts the server processes and writes their PIDs, which stop() and kill()
    // signal one by one. It then watches this test process: should the test die without
    // stopping them (a sanitizer halting it, a crash), it kills them, so no server outlives
    // its test and nothing keeps the test's output open. Started detached, with all output in
    // the log.
    const QString pids = m_dir->filePath(QStringLiteral("pids"));
    QString servers;
    if (m_kind == Kind::PulseAudio) {
        servers = QStringLiteral(
            "pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no "
            "-L module-native-protocol-unix "
            "-L 'module-null-sink sink_name=null rate=48000 channels=2 format=s16le norewinds=1 "
            "sink_properties=device.description=Null' "
            "-L 'module-sine-source source_name=sine rate=48000 frequency=440' & "
            "echo $! >>\"$2\"; ");
    } else {
        // PipeWire wants a session bus for wireplumber: dbus-run-session gives one.
        servers = QStringLiteral("pipewire & echo $! >>\"$2\"; sleep 0.3; "
                                 "wireplumber & echo $! >>\"$2\"; "
                                 "pipewire-pulse & echo $! >>\"$2\"; ");
    }
    // $1 is the PID of this test process and $2 the PID file. The loop also ends when the first
    // server is gone, and then the remaining ones are killed too. A server stopped by freeze()
    // still answers kill -0, so the loop leaves it alone.
    const QString script = servers
        + QStringLiteral("first=$(head -n 1 \"$2\"); "
                         "while kill -0 \"$1\" 2>/dev/null && kill -0 \"$first\" 2>/dev/null; do "
                         "sleep 0.3; done; kill -9 $(cat \"$2\") 2>/dev/null; wait");
    // After -c and the script, the next argument becomes $0, so the PID and the file arrive as $1
    // and $2.
    QStringList arguments { QStringLiteral("-c"), script, QStringLiteral("pulseserver"),
                            QString::number(QCoreApplication::applicationPid()), pids };
    QString program = QStringLiteral("sh");
    // Prepending in this order gives: dbus-run-session -- sh -c script and so on.
    if (m_kind == Kind::PipeWire) {
        arguments.prepend(program);
        arguments.prepend(QStringLiteral("--"));
        program = QStringLiteral("dbus-run-session");
    }
    QProcess process;
    process.setProcessEnvironment(environment());
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(log);
    process.setStandardErrorFile(log, QIODevice::Append);
    process.setProgram(program);
    process.setArguments(arguments);
    if (!process.startDetached()) {
        *why = program + QStringLiteral(" did not start");
        return false;
    }
    const int expected = m_kind == Kind::PulseAudio ? 1 : 3;
    QElapsedTimer timer;
    timer.start();
    // The whole file is read again on each pass, so the list is cleared first to avoid duplicates.
    // For PipeWire the lines come in one by one, and the loop goes on until all three are there.
    while (m_pids.size() < expected && timer.elapsed() < 5000) {
        QThread::msleep(20);
        QFile file(pids);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        m_pids.clear();
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (const QByteArray &line : lines) {
            if (!line.trimmed().isEmpty())
                m_pids << line.trimmed().toLongLong();
        }
    }
    // The PulseAudio command line already loads a sink named null; PipeWire gets one of the same
    // name, rate, channels and format here, so tests can use either kind alike.
    if (!waitUntilAnswering(10000)
        || (m_kind == Kind::PipeWire
            && loadNullSink(QStringLiteral("null"), QStringLiteral("s16le"), 48000, 2,
                            QStringLiteral("Null"))
                < 0)) {
        QFile file(log);
        file.open(QIODevice::ReadOnly);
        *why = QStringLiteral("the server did not answer: ")
            + QString::fromLocal8Bit(file.readAll().right(600));
        stop();
        return false;
    }
    return true;
}

// Looks for the socket file first, which is cheaper than running pactl. The time is checked only
// between attempts, so a pactl call under way can carry the wait past timeoutMs.
bool PulseServer::waitUntilAnswering(int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        if (QFile::exists(m_dir->filePath(QStringLiteral("pulse/native")))
            && !pactl({ QStringLiteral("info") }, 2000).isNull()) {
            // PipeWire's pulse server answers before the session manager has made the default
            // nodes; wait for the auto_null sink.
            if (m_kind == Kind::PulseAudio
                || pactl(
                       { QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks") })
                       .contains("\t"))
                return true;
        }
        QThread::msleep(50);
    }
    return false;
}

// True only if there is at least one PID and none of them has ended: a PipeWire setup that lost
// one of its three processes is not running. A frozen server still counts as running.
bool PulseServer::isRunning() const
{
    for (qint64 pid : m_pids) {
        if (!processAlive(pid))
            return false;
    }
    return !m_pids.isEmpty();
}

// The processes keep their sockets open but stop answering, so clients see a server that hangs
// rather than a broken connection. thaw() lets them go on.
void PulseServer::freeze()
{
    for (qint64 pid : qAsConst(m_pids))
        ::kill(pid_t(pid), SIGSTOP);
}

void PulseServer::thaw()
{
    for (qint64 pid : qAsConst(m_pids))
        ::kill(pid_t(pid), SIGCONT);
}

// Ends the servers with no chance to clean up, as in a crash. All are signalled before the first
// wait, so none has time to react to the loss of another. SIGKILL also works on a frozen server.
void PulseServer::kill()
{
    for (qint64 pid : qAsConst(m_pids))
        ::kill(pid_t(pid), SIGKILL);
    for (qint64 pid : qAsConst(m_pids))
        waitGone(pid, 5000);
    m_pids.clear();
}

// Asks for an orderly end, then forces it. A frozen server cannot act on SIGTERM, so it uses up
// its 3 seconds and is ended by SIGKILL. With no PIDs it does nothing, so calling it twice or
// after kill() is fine.
void PulseServer::stop()
{
    for (qint64 pid : qAsConst(m_pids))
        ::kill(pid_t(pid), SIGTERM);
    for (qint64 pid : qAsConst(m_pids)) {
        waitGone(pid, 3000);
        if (processAlive(pid)) {
            ::kill(pid_t(pid), SIGKILL);
            waitGone(pid, 3000);
        }
    }
    m_pids.clear();
}

// Runs pactl against this server. A null result means failure: not started, timed out, crashed or
// a nonzero exit code. Success is never null, though it may be empty, so callers test isNull() and
// not isEmpty().
QByteArray PulseServer::pactl(const QStringList &arguments, int timeoutMs) const
{
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(QStringLiteral("pactl"), arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return QByteArray();
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QByteArray();
    QByteArray out = process.readAllStandardOutput();
    // Commands that print nothing would otherwise look like failures; unloadModule() depends on
    // this difference.
    if (out.isNull())
        out = QByteArray("");
    return out;
}

// Loads a null sink and waits until its monitor source is listed, so a test can record from it at
// once. Returns the module index that unloadModule() takes, or -1.
int PulseServer::loadNullSink(const QString &name, const QString &format, int rate, int channels,
                              const QString &description, const QString &channelMap)
{
    QStringList arguments {
        QStringLiteral("load-module"),       QStringLiteral("module-null-sink"),
        QStringLiteral("sink_name=") + name, QStringLiteral("format=") + format,
        QStringLiteral("rate=%1").arg(rate), QStringLiteral("channels=%1").arg(channels)
    };
    // A PulseAudio sink rewinds what it has mixed ahead when a stream joins, to play it
    // sooner, and its monitor has already passed the first milliseconds of that stream on as
    // silence: they never reach a recording. Without rewinds the monitor carries every frame.
    if (m_kind == Kind::PulseAudio)
        arguments << QStringLiteral("norewinds=1");
    // No shell is involved, so both kinds of quotes reach the server: the single ones hold the
    // module argument together, the double ones the value. A description with spaces therefore
    // stays whole.
    if (!description.isEmpty())
        arguments << QStringLiteral("sink_properties='device.description=\"%1\"'").arg(description);
    if (!channelMap.isEmpty())
        arguments << QStringLiteral("channel_map=") + channelMap;
    const QByteArray out = pactl(arguments);
    bool ok = false;
    // pactl prints the index of the new module, so "23" and a newline give 23. A failed call gives
    // no number and ends in -1.
    const int index = out.trimmed().toInt(&ok);
    if (!ok)
        return -1;
    // PipeWire makes the node a moment later.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 5000) {
        if (pactl({ QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources") })
                .contains(QString(name + QStringLiteral(".monitor")).toUtf8()))
            return index;
        QThread::msleep(20);
    }
    return -1;
}

// Returns the module index or -1. Unlike loadNullSink(), it does not wait for the source to be
// listed.
int PulseServer::loadSineSource(const QString &name, int rate)
{
    const QByteArray out
        = pactl({ QStringLiteral("load-module"), QStringLiteral("module-sine-source"),
                  QStringLiteral("source_name=") + name, QStringLiteral("rate=%1").arg(rate) });
    bool ok = false;
    const int index = out.trimmed().toInt(&ok);
    return ok ? index : -1;
}

bool PulseServer::unloadModule(int index)
{
    return !pactl({ QStringLiteral("unload-module"), QString::number(index) }).isNull();
}

// Returns once pacat has started, not when the sound has been played; the caller owns the process
// and has to keep it, since destroying a QProcess kills it. Returns null if the file cannot be
// written or pacat does not start.
std::unique_ptr<QProcess> PulseServer::play(const QString &sink, const QByteArray &data,
                                            const QString &format, int rate, int channels,
                                            const QString &channelMap) const
{
    // Shared by all servers of the test process, so each call writes a new file and a player still
    // reading an earlier one is not disturbed.
    static int played = 0;
    const QString file = m_dir->filePath(QStringLiteral("play-%1.raw").arg(++played));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size())
        return nullptr;
    // Flushes the buffered data, so pacat finds the whole signal in the file.
    out.close();
    QStringList arguments
        = { QStringLiteral("--playback"), QStringLiteral("-d"), sink,
            QStringLiteral("--format=") + format, QStringLiteral("--rate=%1").arg(rate),
            QStringLiteral("--channels=%1").arg(channels), QStringLiteral("--raw"),
            // A deep playback buffer: a player starved by a loaded machine would make
            // the server skip part of the signal, which no recording could get back.
            QStringLiteral("--latency-msec=1000") };
    if (!channelMap.isEmpty())
        arguments << QStringLiteral("--channel-map=") + channelMap;
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment());
    process->start(QStringLiteral("pacat"), arguments << file);
    if (!process->waitForStarted(5000))
        return nullptr;
    return process;
}
