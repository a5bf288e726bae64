// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "fileprobeproxy.h"

#include "audiocaptureprobecontrol.h"

#include <QMediaRecorder>
#include <QMutexLocker>

#include <cerrno>

FileProbeProxy::~FileProbeProxy() = default;

void FileProbeProxy::startProbes(const QAudioFormat &format)
{
    probeFormat = format;
}

void FileProbeProxy::stopProbes()
{
    probeFormat = QAudioFormat();
}

void FileProbeProxy::addProbe(AudioCaptureProbeControl *probe)
{
    QMutexLocker locker(&probeLock);
    if (!probes.contains(probe))
        probes.append(probe);
}

void FileProbeProxy::setWavConversion(const QAudioFormat &format)
{
    if (format.isValid())
        converter.reset(format);
    else
        converter.clear();
}

void FileProbeProxy::watchWriteFailures(QObject *context, std::function<void()> handler)
{
    failureContext = context;
    failureHandler = std::move(handler);
    failure.store(QMediaRecorder::NoError, std::memory_order_relaxed);
}

namespace {

int recorderError(QFileDevice::FileError error, int reason)
{
    // The file engine reports ENOSPC as a resource error; errno also tells of quotas.
    const bool full = error == QFileDevice::ResourceError || reason == ENOSPC || reason == EDQUOT;
    return full ? QMediaRecorder::OutOfSpaceError : QMediaRecorder::ResourceError;
}

} // namespace

int FileProbeProxy::writeFailure() const
{
    return failure.load(std::memory_order_relaxed);
}

bool FileProbeProxy::openForRecording(QIODevice::OpenMode extraFlags)
{
    staging = false;
    if (!open(QIODevice::WriteOnly | QIODevice::Unbuffered | extraFlags))
        return false;
    stage.reserve(spanBytes); // reserved capacity survives resize(0): no allocation per span
    stage.resize(0);
    staging = true;
    return true;
}

void FileProbeProxy::finishRecording()
{
    if (staging && !stage.isEmpty() && !writeToDisk(stage.constData(), stage.size()))
        reportWriteFailure();
    stage.resize(0);
    staging = false;
}

qint64 FileProbeProxy::writeData(const char *data, qint64 len)
{
    if (probeFormat.isValid()) {
        QMutexLocker locker(&probeLock);
        for (AudioCaptureProbeControl *probe : qAsConst(probes))
            probe->deliverBuffer(data, int(len), probeFormat);
    }

    const char *bytes = data;
    qint64 count = len;
    if (converter.isActive()) {
        const QByteArray &samples = converter.convert(data, len);
        bytes = samples.constData();
        count = samples.size();
    }
    if (!(staging ? stageBytes(bytes, count) : writeToDisk(bytes, count))) {
        reportWriteFailure();
        return -1;
    }
    return len;
}

bool FileProbeProxy::stageBytes(const char *data, qint64 len)
{
    // Top the stage up to the next span boundary and write it out whole.
    if (!stage.isEmpty()) {
        const qint64 take = qMin<qint64>(len, spanBytes - stage.size());
        stage.append(data, int(take));
        data += take;
        len -= take;
        if (stage.size() < spanBytes)
            return true;
        const bool written = writeToDisk(stage.constData(), stage.size());
        stage.resize(0);
        if (!written)
            return false;
    }
    // The stage is empty, so the file ends on a boundary: whole spans go straight from the
    // writer's memory, and only the remainder is copied.
    const qint64 direct = len - len % spanBytes;
    if (direct > 0 && !writeToDisk(data, direct))
        return false;
    stage.append(data + direct, int(len - direct));
    return true;
}

bool FileProbeProxy::writeToDisk(const char *data, qint64 len)
{
    if (len == 0 || QFile::writeData(data, len) == len)
        return true;
    failedErrno = errno; // the failed write(2)'s reason, before anything else can touch it
    return false;
}

void FileProbeProxy::reportWriteFailure()
{
    if (!failureContext)
        return;
    int expected = QMediaRecorder::NoError;
    if (!failure.compare_exchange_strong(expected, recorderError(error(), failedErrno)))
        return;
    QMetaObject::invokeMethod(failureContext, failureHandler, Qt::QueuedConnection);
}
