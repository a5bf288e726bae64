// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef TESTSUPPORT_H
#define TESTSUPPORT_H

#include <QAudioFormat>
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <functional>

class QAudioRecorder;

// Small fixtures shared by the tests: the virtual devices a test records from, a private home
// directory, and the expected bytes of the virtual ramp source.
namespace TestSupport {

// A linear PCM format.
QAudioFormat pcmFormat(int rate, int channels, int sampleSize,
                       QAudioFormat::SampleType type = QAudioFormat::SignedInt,
                       QAudioFormat::Endian order = QAudioFormat::LittleEndian);

// Describes the virtual backend's input devices for the rest of the test (inline JSON);
// the backend reads the description afresh at every device listing.
void setVirtualDevices(const QByteArray &json);

// One realtime ramp device "ramp" (48 kHz, the given channels and sample size, signed LE)
// whose byte i is (rampStart + i) mod 256.
QByteArray rampDevice(const QString &name = QStringLiteral("ramp"), int rampStart = 0,
                      const QByteArray &extra = QByteArray());

// The bytes a ramp source delivers from `offset` on.
QByteArray rampBytes(int rampStart, qint64 offset, qint64 length);

// Offset at which `data` continues the ramp that starts at `rampStart`, or -1 when it is not
// an unbroken stretch of that ramp.
qint64 rampOffset(const QByteArray &data, int rampStart);

QByteArray readFile(const QString &path);

// Records with `recorder` until its probes have seen `bytes` (from a device that goes idle
// after that many), then stops; the file, or nothing (with a warning) when the take failed.
// What the probes saw is collected in `probed` when given.
QString recordUntil(QAudioRecorder &recorder, qint64 bytes, QByteArray *probed = nullptr);

// A test program's minimal recorder, for the killed-recorder cases: records into `path` with
// `prepare` applied until it is killed. Exits with 1 at a recorder error, 2 when the location
// is refused.
int runRecorder(int argc, char **argv, const QString &path,
                const std::function<void(QAudioRecorder &)> &prepare);

// Points HOME at a fresh temporary directory for its lifetime (QDir::homePath follows HOME),
// and makes the current directory that home as well.
class ScopedHome
{
public:
    ScopedHome();
    ~ScopedHome();
    QString path() const { return dir.path(); }
    QString filePath(const QString &name) const { return dir.filePath(name); }

private:
    QTemporaryDir dir;
    QByteArray oldHome;
    bool hadHome;
    QString oldCwd;
};

} // namespace TestSupport

#endif // TESTSUPPORT_H
