// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef PULSESERVER_H
#define PULSESERVER_H

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// A real PulseAudio-protocol server for one test process: PulseAudio itself
// (`pulseaudio -n` with the native protocol, a null sink and a sine source) or PipeWire
// (pipewire + wireplumber + pipewire-pulse under a private D-Bus session), in a private
// XDG_RUNTIME_DIR and HOME of its own, so nothing reaches a user's desktop server and no two
// test processes share one. It is stopped by its PIDs.
//
// use() points this process (and the programs it starts) at the server through PULSE_SERVER;
// the tests' environment otherwise points PULSE_SERVER at a socket that does not exist.
// Owned by the test; its thread only.
class PulseServer
{
public:
    enum class Kind { PulseAudio, PipeWire };

    explicit PulseServer(Kind kind = Kind::PulseAudio);
    ~PulseServer();
    PulseServer(const PulseServer &) = delete;
    PulseServer &operator=(const PulseServer &) = delete;

    // Why tests against `kind` cannot run here, or empty when its programs are installed.
    static QString missing(Kind kind);

    // Starts the server and waits until it answers. False with the reason otherwise.
    bool start(QString *why);
    // SIGKILL to the server processes, as a crash would; then waits for them.
    void kill();
    // SIGTERM, then SIGKILL if needed.
    void stop();
    bool isRunning() const;
    // SIGSTOP and SIGCONT to the server processes: a server that stops answering, and again
    // answers.
    void freeze();
    void thaw();

    // Sets PULSE_SERVER for this process to this server.
    void use() const;
    QString address() const;
    QString runtimeDir() const { return m_dir->path(); }
    Kind kind() const { return m_kind; }

    // Loads a module-sine-source "name" (PulseAudio only: mono float32); its module index or -1.
    int loadSineSource(const QString &name, int rate = 48000);
    // Runs pactl against this server; returns its stdout, or a null array on failure.
    QByteArray pactl(const QStringList &arguments, int timeoutMs = 10000) const;
    // Loads a null sink "name" in this format (e.g. "s16le", 48000, 2), with the channel map
    // given (module-null-sink's channel_map, e.g. "surround-51"; empty: the server's default);
    // returns its module index or -1. Its monitor source is "name.monitor".
    int loadNullSink(const QString &name, const QString &format, int rate, int channels,
                     const QString &description = QString(), const QString &channelMap = QString());
    bool unloadModule(int index);

    // Starts pacat playing `data` (raw, in this format) into `sink`, its channels in the order
    // `channelMap` names (pacat's --channel-map; empty: the server's default for that many).
    // The process is returned running; the caller waits for it.
    std::unique_ptr<QProcess> play(const QString &sink, const QByteArray &data,
                                   const QString &format, int rate, int channels,
                                   const QString &channelMap = QString()) const;

    QProcessEnvironment environment() const;

private:
    bool waitUntilAnswering(int timeoutMs);

    const Kind m_kind;
    std::unique_ptr<QTemporaryDir> m_dir;
    QList<qint64> m_pids; // the server processes, stopped by PID
};

#endif // PULSESERVER_H
