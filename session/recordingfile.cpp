// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "recordingfile.h"

#include "wavheader.h"
#include "wavinfochunk.h"

#include <QFile>
#include <QLoggingCategory>
#include <QMediaRecorder>
#include <QObject>

#include <cerrno>
#include <chrono>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

// What a killed process may lose.
constexpr qint64 stagedAudioUsecs = 250000;

int recorderError(int reason)
{
    return reason == ENOSPC || reason == EDQUOT ? QMediaRecorder::OutOfSpaceError
                                                : QMediaRecorder::ResourceError;
}

Q_LOGGING_CATEGORY(lcRecordingFile, "qtaudiocapture.file")

} // namespace

RecordingFile::~RecordingFile()
{
    stopSyncing();
    if (descriptor >= 0)
        ::close(descriptor);
}

void RecordingFile::startSyncing()
{
    if (!regularFile || syncer.joinable())
        return;
    bool set = false;
    const int configured = qEnvironmentVariableIntValue("QTAUDIOCAPTURE_SYNC_INTERVAL_MS", &set);
    const int intervalMs = set ? configured : syncIntervalMs;
    if (intervalMs <= 0)
        return;
    syncEnd = false;
    const int fd = descriptor;
    try {
        syncer = std::thread([this, fd, intervalMs] {
            std::unique_lock<std::mutex> locker(syncLock);
            while (!syncWake.wait_for(locker, std::chrono::milliseconds(intervalMs),
                                      [this] { return syncEnd; })) {
                locker.unlock();
                const bool synced = ::fdatasync(fd) == 0;
                const int reason = errno;
                locker.lock();
                if (!synced && reason != EINTR) {
                    reportFailure(reason);
                    return;
                }
            }
        });
    } catch (const std::system_error &error) {
        qCWarning(lcRecordingFile,
                  "No thread to make the recording durable while it runs (%s): "
                  "it is made durable when it ends",
                  error.what());
    }
}

void RecordingFile::stopSyncing()
{
    if (!syncer.joinable())
        return;
    {
        std::lock_guard<std::mutex> locker(syncLock);
        syncEnd = true;
    }
    syncWake.notify_all();
    syncer.join();
}

int RecordingFile::spanBytesFor(const QAudioFormat &format)
{
    // A power of two: the kernel takes writes of 32 or 64 KiB at such offsets for markedly less
    // than writes of other whole-page sizes (44 KiB: half as much system time again).
    const qint64 quarter = format.isValid() ? format.bytesForDuration(stagedAudioUsecs) : 0;
    int span = maxSpanBytes;
    while (quarter > 0 && span > quarter && span > 1)
        span /= 2;
    return span;
}

bool RecordingFile::open(bool newOnly)
{
    if (descriptor >= 0)
        return false;
    int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK;
    if (newOnly)
        flags |= O_EXCL;
    const QByteArray name = QFile::encodeName(path);
    int fd;
    do
        fd = ::open(name.constData(), flags, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    // Non-blocking only for the open: a FIFO's reader must wait for the writer, not the
    // writer lose what the reader has not taken yet.
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) < 0) {
        ::close(fd);
        return false;
    }
    descriptor = fd;
    struct stat info;
    regularFile = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    spanBytes = maxSpanBytes;
    // Reserved capacity survives resize(0): no allocation per span.
    stage.reserve(maxSpanBytes);
    stageOnDisk = 0;
    audioStart = 0;
    frameBytes = 1;
    broken = false;
    mode = Mode::Spans;
    return true;
}

void RecordingFile::beginAudio(const QAudioFormat &format)
{
    if (mode != Mode::Spans)
        return;
    audioStart = stage.size();
    if (!writeStaged())
        reportFailure();
    frameBytes = format.isValid() ? qMax(format.bytesPerFrame(), 1) : 1;
    // The header alone never fills a span, so the new size holds what is staged already.
    spanBytes = qMax(spanBytesFor(format), stage.size() + 1);
}

bool RecordingFile::beginEncoded()
{
    if (mode != Mode::Spans)
        return false;
    const bool written = writeStaged();
    stage.resize(0);
    stageOnDisk = 0;
    mode = Mode::Whole;
    if (!written)
        reportFailure();
    return written;
}

void RecordingFile::discard()
{
    stage.resize(0);
    stageOnDisk = 0;
}

bool RecordingFile::write(const char *data, qint64 len)
{
    if (broken)
        return false;
    switch (mode) {
    case Mode::Staged:
        stage.append(data, int(len));
        return true;
    case Mode::Spans:
        if (stageBytes(data, len))
            return true;
        cutBack(-1);
        break;
    case Mode::Whole: {
        // A frame or page that does not fit whole is taken back off a regular file, so the file
        // ends with the last one that did and decoders read it to the end without losing sync.
        const off_t before = regularFile ? ::lseek(descriptor, 0, SEEK_CUR) : -1;
        if (writeToDisk(data, len))
            return true;
        cutBack(before);
        break;
    }
    }
    reportFailure();
    return false;
}

void RecordingFile::cutBack(qint64 before)
{
    broken = true;
    if (!regularFile)
        return;
    const qint64 at = ::lseek(descriptor, 0, SEEK_CUR);
    qint64 keep = before;
    if (keep < 0 && at > audioStart)
        keep = at - (at - audioStart) % frameBytes;
    if (keep >= 0 && keep < at && ::ftruncate(descriptor, off_t(keep)) == 0)
        ::lseek(descriptor, off_t(keep), SEEK_SET);
}

// The writes go straight to the descriptor, so its own offset is the file's.
bool RecordingFile::seek(qint64 offset)
{
    return regularFile && ::lseek(descriptor, off_t(offset), SEEK_SET) == off_t(offset);
}

qint64 RecordingFile::position() const
{
    // Before the file is opened, the offset the staged bytes will have in it.
    if (descriptor < 0)
        return stage.size();
    return regularFile ? qint64(::lseek(descriptor, 0, SEEK_CUR)) : -1;
}

void RecordingFile::finish(WavHeader *header, const QByteArray &infoChunk)
{
    stopSyncing();
    if (mode == Mode::Spans && !broken && !writeStaged())
        reportFailure();
    stage.resize(0);
    stageOnDisk = 0;
    mode = Mode::Staged;
    broken = false;
    if (descriptor < 0)
        return;

    // Only a regular file can be made durable and patched: a FIFO or a device (a named pipe,
    // /dev/null) has no start to go back to. The data is on the disk before the header says
    // how much there is, and all of it before the recording counts as finalised.
    if (regularFile) {
        if (::fdatasync(descriptor) != 0)
            failAt(errno);
        else if (header && (!header->finalise(descriptor) || ::fdatasync(descriptor) != 0))
            failAt(errno);
        else if (header && !WavInfoChunk::append(descriptor, infoChunk))
            failAt(errno);
    }
    // Network and FUSE file systems report deferred write failures here. The descriptor is
    // released even when close() is interrupted, and the data was synchronised before.
    if (::close(descriptor) != 0 && errno != EINTR)
        failAt(errno);
    descriptor = -1;
}

void RecordingFile::failAt(int reason)
{
    failedErrno = reason;
    reportFailure();
}

bool RecordingFile::stageBytes(const char *data, qint64 len)
{
    // Everything up to the last span boundary the block reaches goes out in one write: the
    // start of the span from the stage, the rest straight from the writer's memory. A block
    // that completes spans is copied only for its remainder, and the kernel gets the longest
    // aligned write there is, which it needs: the page cache takes each write in folios of up
    // to its length, and both the writes and the writeback cost per folio.
    const qint64 staged = stage.size();
    const qint64 reach = staged + len - (staged + len) % spanBytes;
    if (reach == 0) {
        stage.append(data, int(len));
        return true;
    }
    const qint64 fromData = reach - staged;
    const bool written
        = writeJoined(stage.constData() + stageOnDisk, staged - stageOnDisk, data, fromData);
    stage.resize(0);
    stageOnDisk = 0;
    if (!written)
        return false;
    stage.append(data + fromData, int(len - fromData));
    return true;
}

bool RecordingFile::writeStaged()
{
    const int from = stageOnDisk;
    stageOnDisk = stage.size();
    return writeToDisk(stage.constData() + from, stage.size() - from);
}

bool RecordingFile::writeToDisk(const char *data, qint64 len)
{
    return writeJoined(nullptr, 0, data, len);
}

bool RecordingFile::writeJoined(const char *head, qint64 headLen, const char *tail, qint64 tailLen)
{
    iovec parts[2] = { { const_cast<char *>(head), size_t(headLen) },
                       { const_cast<char *>(tail), size_t(tailLen) } };
    int first = headLen > 0 ? 0 : 1;
    if (tailLen == 0 && first == 1)
        return true;
    while (first < 2) {
        const ssize_t n = ::writev(descriptor, parts + first, 2 - first);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // The failed write's reason, before anything else can touch errno.
            failedErrno = n < 0 ? errno : EIO;
            return false;
        }
        // A short write (a file size limit, a signal) goes on from where it stopped.
        size_t done = size_t(n);
        while (first < 2 && done >= parts[first].iov_len) {
            done -= parts[first].iov_len;
            ++first;
        }
        if (first < 2) {
            parts[first].iov_base = static_cast<char *>(parts[first].iov_base) + done;
            parts[first].iov_len -= done;
        }
    }
    return true;
}

void RecordingFile::watchWriteFailures(QObject *context, std::function<void()> handler)
{
    failureContext = context;
    failureHandler = std::move(handler);
    failure.store(QMediaRecorder::NoError, std::memory_order_relaxed);
}

int RecordingFile::writeFailure() const
{
    return failure.load(std::memory_order_relaxed);
}

void RecordingFile::reportFailure()
{
    reportFailure(failedErrno);
}

void RecordingFile::reportFailure(int reason)
{
    if (!failureContext)
        return;
    int expected = QMediaRecorder::NoError;
    if (!failure.compare_exchange_strong(expected, recorderError(reason)))
        return;
    if (failureHandler)
        QMetaObject::invokeMethod(failureContext, failureHandler, Qt::QueuedConnection);
}
