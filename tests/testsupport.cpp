// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "testsupport.h"

#include <QDir>
#include <QFile>

namespace TestSupport {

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
    for (qint64 i = 0; i < length; ++i)
        bytes[int(i)] = char((rampStart + offset + i) & 0xff);
    return bytes;
}

qint64 rampOffset(const QByteArray &data, int rampStart)
{
    if (data.isEmpty())
        return 0;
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

ScopedHome::~ScopedHome()
{
    QDir::setCurrent(oldCwd);
    if (hadHome)
        qputenv("HOME", oldHome);
    else
        qunsetenv("HOME");
}

} // namespace TestSupport
