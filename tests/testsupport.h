// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef TESTSUPPORT_H
#define TESTSUPPORT_H

#include <QAudioFormat>
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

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
