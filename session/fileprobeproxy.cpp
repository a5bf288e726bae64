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

void FileProbeProxy::watchWriteFailures(QObject *receiver)
{
    failureReceiver = receiver;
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
    const int failed = failure.load(std::memory_order_relaxed);
    if (failed != QMediaRecorder::NoError || !failureReceiver)
        return failed;
    // The buffered tail is written by close() without passing through writeData().
    return error() == QFileDevice::NoError ? QMediaRecorder::NoError : recorderError(error(), 0);
}

qint64 FileProbeProxy::writeData(const char *data, qint64 len)
{
    if (probeFormat.isValid()) {
        QMutexLocker locker(&probeLock);
        for (AudioCaptureProbeControl *probe : qAsConst(probes))
            probe->deliverBuffer(data, int(len), probeFormat);
    }

    qint64 written;
    if (converter.isActive()) {
        const QByteArray &samples = converter.convert(data, len);
        written = samples.isEmpty() ? 0 : QFile::writeData(samples.constData(), samples.size());
        if (written == samples.size())
            written = len;
    } else {
        written = QFile::writeData(data, len);
    }
    if (written != len)
        reportWriteFailure();
    return written;
}

void FileProbeProxy::reportWriteFailure()
{
    // errno still holds the failed write(2)'s reason: nothing since has made a system call.
    const int reason = errno;
    if (!failureReceiver)
        return;
    int expected = QMediaRecorder::NoError;
    if (!failure.compare_exchange_strong(expected, recorderError(error(), reason)))
        return;
    QMetaObject::invokeMethod(failureReceiver, "outputWriteFailed", Qt::QueuedConnection);
}
