// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "testsupport.h"

#include <QAudioProbe>
#include <QAudioRecorder>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTest>

#include <cstdio>

namespace TestSupport {

// Gives the tests their audio formats, the JSON for virtual ramp devices, the bytes to expect from
// them, and ways to record. A device description reaches the backend through an environment
// variable, and rampBytes() and rampOffset() then compute or check what was recorded, both working
// modulo 256. recordUntil() takes a bounded recording inside a running test, while runRecorder()
// is the body of a separate program with its own event loop.
QAudioFormat pcmFormat(int rate, int channels, int sampleSize, QAudioFormat::SampleType type,
                       QAudioFormat::Endian order)
{
    QAudioFormat format;
    format.setCodec(QStringLiteral("audio/pcm"));
    format.setSampleRate(rate);
    format.setChannelCount(channels);
    format.setSampleSize(sampleSize);
    format.setSampleType(type);
    format.setByteOrder(order);
    return format;
}

void setVirtualDevices(const QByteArray &json)
{
    qputenv("VIRTUAL_AUDIO_DEVICES", json);
}

// Returns a single JSON object. `name` is inserted without escaping, so it must hold no quotes or
// backslashes, and `extra` is raw JSON members without a leading comma.
QByteArray rampDevice(const QString &name, int rampStart, const QByteArray &extra)
{
    QByteArray json = "{\"name\":\"" + name.toUtf8()
        + "\",\"source\":\"ramp\",\"rampStart\":" + QByteArray::number(rampStart);
    if (!extra.isEmpty())
        json += ',' + extra;
    return json + '}';
}

QByteArray rampBytes(int rampStart, qint64 offset, qint64 length)
{
    QByteArray bytes(int(length), Qt::Uninitialized);
    // Wraps past 255: rampStart 250 and offset 4 give 254, 255, 0, 1.
    for (qint64 i = 0; i < length; ++i)
        bytes[int(i)] = char((rampStart + offset + i) & 0xff);
    return bytes;
}

qint64 rampOffset(const QByteArray &data, int rampStart)
{
    if (data.isEmpty())
        return 0;
    // Known only modulo 256: with rampStart 250 and a first byte of 2, (2 - 250) & 0xff is 8.
    const int first = (quint8(data.at(0)) - rampStart) & 0xff;
    for (int i = 0; i < data.size(); ++i) {
        if (quint8(data.at(i)) != ((rampStart + first + i) & 0xff))
            return -1;
    }
    return first;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

ScopedHome::ScopedHome()
    : oldHome(qgetenv("HOME"))
    , hadHome(qEnvironmentVariableIsSet("HOME"))
    , oldCwd(QDir::currentPath())
{
    qputenv("HOME", QFile::encodeName(dir.path()));
    QDir::setCurrent(dir.path());
}

// The body runs before `dir` is destroyed, so the process has left the temporary directory by the
// time it is removed.
ScopedHome::~ScopedHome()
{
    QDir::setCurrent(oldCwd);
    // An unset HOME and an empty one both read as an empty array, so hadHome tells them apart.
    if (hadHome)
        qputenv("HOME", oldHome);
    else
        qunsetenv("HOME");
}

QString recordUntil(QAudioRecorder &recorder, qint64 bytes, QByteArray *probed)
{
    qint64 seen = 0;
    QAudioProbe probe;
    QObject::connect(&probe, &QAudioProbe::audioBufferProbed,
                     [&seen, probed](const QAudioBuffer &b) {
                         seen += b.byteCount();
                         if (probed)
                             probed->append(b.constData<char>(), b.byteCount());
                     });
    if (!probe.setSource(&recorder))
        return QString();
    recorder.record();
    // Buffers arrive whole, so `seen` and `probed` can end up beyond `bytes`.
    if (!QTest::qWaitFor([&] { return seen >= bytes; }, 20000))
        return QString();
    recorder.stop();
    if (recorder.status() != QMediaRecorder::UnloadedStatus
        || recorder.error() != QMediaRecorder::NoError) {
        qWarning("recorder: %s", qPrintable(recorder.errorString()));
        return QString();
    }
    return recorder.actualLocation().toLocalFile();
}

int runRecorder(int argc, char **argv, const QString &path,
                const std::function<void(QAudioRecorder &)> &prepare)
{
    QCoreApplication app(argc, argv);
    QAudioRecorder recorder;
    // Connected before prepare() and setOutputLocation(), so an error signalled during those is
    // printed too.
    QObject::connect(&recorder, QOverload<QMediaRecorder::Error>::of(&QMediaRecorder::error), [&] {
        std::fprintf(stderr, "recorder error: %s\n", qPrintable(recorder.errorString()));
        app.exit(1);
    });
    prepare(recorder);
    if (!recorder.setOutputLocation(QUrl::fromLocalFile(path)))
        return 2;
    recorder.record();
    return app.exec();
}

} // namespace TestSupport
