// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "fileprobeproxy.h"

#include "audiocaptureprobecontrol.h"
#include "wavheader.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMediaRecorder>
#include <QMutexLocker>
#include <QPointer>
#include <QTimerEvent>

#include <cerrno>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

// What a killed process may lose, and by default the most a probe's receiver may fall behind.
constexpr qint64 stagedAudioUsecs = 250000;
constexpr qint64 probeBacklogUsecs = 2000000;

const QEvent::Type handOutEvent = QEvent::Type(QEvent::registerEventType());
// While blocks come faster than their receivers are woken (a burst, a source faster than real
// time), they are handed out this often instead of once per wake-up of the writer.
constexpr int batchMs = 2;

int recorderError(QFileDevice::FileError error, int reason)
{
    // The file engine reports ENOSPC as a resource error; errno also tells of quotas.
    const bool full = error == QFileDevice::ResourceError || reason == ENOSPC || reason == EDQUOT;
    return full ? QMediaRecorder::OutOfSpaceError : QMediaRecorder::ResourceError;
}

} // namespace

FileProbeProxy::~FileProbeProxy()
{
    if (descriptor >= 0) {
        QFile::close();
        ::close(descriptor);
    }
}

QString FileProbeProxy::fileName() const
{
    // Opening through a descriptor makes QFile forget its name.
    const QString name = QFile::fileName();
    return name.isEmpty() ? path : name;
}

void FileProbeProxy::startProbes(const QAudioFormat &format)
{
    probeFormat = format;
    probing = format.isValid();
    probeFrameBytes = format.isValid() ? qMax(format.bytesPerFrame(), 1) : 1;
    // The environment may change the bound, for clients that read a source faster than real
    // time and need every buffer; 0 or less lifts it.
    bool set = false;
    const int backlogMs = qEnvironmentVariableIntValue("QTAUDIOCAPTURE_PROBE_BACKLOG_MS", &set);
    const qint64 backlogUsecs = set ? qint64(backlogMs) * 1000 : probeBacklogUsecs;
    probeBacklogLimit = backlogUsecs <= 0 ? std::numeric_limits<qint64>::max()
        : format.isValid()                ? format.bytesForDuration(backlogUsecs)
                                          : 0;
    probeKickBytes = probeBacklogLimit / 2;
    probeCarry.reserve(probeFrameBytes);
    probeCarry.resize(0);
}

void FileProbeProxy::stopProbes()
{
    probeFormat = QAudioFormat();
    probing = false;
    // Less than one frame: never a buffer of its own.
    probeCarry.resize(0);
    probeJoined = QByteArray();
    probeRaw = QByteArray();
    // Drops after the last queued block are counted once the blocks before them are out.
    if (droppedSinceQueued > 0)
        queueProbed({ QAudioBuffer(), 0, droppedSinceQueued, droppedBytesSinceQueued });
    droppedSinceQueued = 0;
    droppedBytesSinceQueued = 0;
    reusable.clear();
    spentHere.clear();
    QMutexLocker locker(&pendingLock);
    spent.clear();
}

void FileProbeProxy::addProbe(AudioCaptureProbeControl *probe)
{
    for (const Probe &known : qAsConst(probes)) {
        if (known.control == probe)
            return;
    }
    QMutexLocker locker(&pendingLock);
    probes.append({ probe, queuedBlocks });
    probeCount.store(probes.size(), std::memory_order_relaxed);
}

void FileProbeProxy::removeProbe(AudioCaptureProbeControl *probe)
{
    for (int i = 0; i < probes.size(); ++i) {
        if (probes.at(i).control == probe) {
            probes.remove(i);
            // A hand-out under way goes on with the probe that followed it.
            if (i < nextProbe)
                --nextProbe;
            break;
        }
    }
    probeCount.store(probes.size(), std::memory_order_relaxed);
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

int FileProbeProxy::writeFailure() const
{
    return failure.load(std::memory_order_relaxed);
}

int FileProbeProxy::spanBytesFor(const QAudioFormat &format)
{
    // A power of two: the kernel takes writes of 32 or 64 KiB at such offsets for markedly less
    // than writes of other whole-page sizes (44 KiB: half as much system time again).
    const qint64 quarter = format.isValid() ? format.bytesForDuration(stagedAudioUsecs) : 0;
    int span = maxSpanBytes;
    while (quarter > 0 && span > quarter && span > 1)
        span /= 2;
    return span;
}

bool FileProbeProxy::openForRecording(QIODevice::OpenMode extraFlags)
{
    staging = false;
    if (isOpen())
        return false;
    path = QFile::fileName();
    int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK;
    if (extraFlags & QIODevice::NewOnly)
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
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) < 0
        || !open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle)) {
        ::close(fd);
        return false;
    }
    descriptor = fd;
    struct stat info;
    regularFile = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    spanBytes = maxSpanBytes;
    stage.reserve(maxSpanBytes); // reserved capacity survives resize(0): no allocation per span
    stage.resize(0);
    stageOnDisk = 0;
    staging = true;
    return true;
}

void FileProbeProxy::beginAudio(const QAudioFormat &format)
{
    if (!staging)
        return;
    if (!writeStaged())
        reportWriteFailure();
    // The header alone never fills a span, so the new size holds what is staged already.
    spanBytes = qMax(spanBytesFor(format), stage.size() + 1);
}

bool FileProbeProxy::beginEncoding(AudioFormats::Codec codec, const QAudioFormat &format,
                                   const QAudioEncoderSettings &settings)
{
    if (staging && !writeStaged())
        return false;
    stage.resize(0);
    stageOnDisk = 0;
    staging = false;
    encoder = AudioFileEncoder::create(codec, format, settings, this);
    return encoder != nullptr;
}

bool FileProbeProxy::writeEncoded(const char *data, qint64 len)
{
    // A frame or page that does not fit whole is taken back off a regular file, so the file
    // ends with the last one that did and decoders read it to the end without losing sync.
    const off_t before = regularFile ? ::lseek(descriptor, 0, SEEK_CUR) : -1;
    if (writeToDisk(data, len))
        return true;
    if (before >= 0 && ::ftruncate(descriptor, before) == 0)
        ::lseek(descriptor, before, SEEK_SET);
    reportWriteFailure();
    return false;
}

// The writes go straight to the descriptor (writeToDisk() passes by QIODevice's position), so
// its own offset is the file's.
bool FileProbeProxy::seekEncoded(qint64 offset)
{
    return regularFile && ::lseek(descriptor, off_t(offset), SEEK_SET) == off_t(offset);
}

qint64 FileProbeProxy::encodedPosition() const
{
    return regularFile ? qint64(::lseek(descriptor, 0, SEEK_CUR)) : -1;
}

void FileProbeProxy::finishRecording(WavHeader *header)
{
    if (encoder) {
        if (!encoder->finish())
            reportWriteFailure();
        encoder.reset();
    }
    if (staging && !writeStaged())
        reportWriteFailure();
    stage.resize(0);
    stageOnDisk = 0;
    staging = false;
    if (descriptor < 0)
        return;

    // Only a regular file can be made durable and patched: a FIFO or a device (a named pipe,
    // /dev/null) has no start to go back to. The data is on the disk before the header says
    // how much there is, and all of it before the recording counts as finalised.
    struct stat info;
    const bool regular = ::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode);
    if (regular) {
        if (::fdatasync(descriptor) != 0)
            failAt(errno);
        else if (header && (!header->finalise(descriptor) || ::fdatasync(descriptor) != 0))
            failAt(errno);
    }
    QFile::close();
    // Network and FUSE file systems report deferred write failures here. The descriptor is
    // released even when close() is interrupted, and the data was synchronised before.
    if (::close(descriptor) != 0 && errno != EINTR)
        failAt(errno);
    descriptor = -1;
}

void FileProbeProxy::failAt(int reason)
{
    failedErrno = reason;
    reportWriteFailure();
}

qint64 FileProbeProxy::writeData(const char *data, qint64 len)
{
    if (probing)
        deliverToProbes(data, len);

    if (encoder) {
        if (!encoder->encode(data, len)) {
            reportWriteFailure();
            return -1;
        }
        return len;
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

void FileProbeProxy::deliverToProbes(const char *data, qint64 len)
{
    // Probe buffers hold whole frames only; a frame split between blocks is carried over and
    // delivered at the front of the next buffer, so every buffer starts on a frame boundary and
    // the buffers joined are the file's samples.
    const char *frames = data;
    qint64 frameBytes = len - len % probeFrameBytes;
    qint64 used = frameBytes;
    if (!probeCarry.isEmpty()) {
        const qint64 total = probeCarry.size() + len;
        frameBytes = total - total % probeFrameBytes;
        if (frameBytes == 0) {
            probeCarry.append(data, int(len));
            return;
        }
        used = frameBytes - probeCarry.size();
        probeJoined.resize(0);
        probeJoined.append(probeCarry.constData(), probeCarry.size());
        probeJoined.append(data, int(used));
        frames = probeJoined.constData();
        probeCarry.resize(0);
    }
    probeCarry.append(data + used, int(len - used));
    if (frameBytes == 0 || probeCount.load(std::memory_order_relaxed) == 0)
        return;

    // A block always waits when nothing else does, however large.
    const qint64 queued = pendingBytes.load(std::memory_order_relaxed);
    if (queued > 0 && queued + frameBytes > probeBacklogLimit) {
        ++droppedSinceQueued;
        droppedBytesSinceQueued += frameBytes;
        return;
    }
    // A buffer handed back holds blocks of its own size in this recording's format; data()
    // detaches it from any copy a receiver kept, so the receiver's bytes never change.
    // Otherwise the raw-data wrapper borrows the writer's bytes (and is reused, so it costs no
    // allocation per block) and the new audio buffer takes its own copy, the only one, so it
    // never refers to the writer's memory, which is reused as soon as this write returns.
    QAudioBuffer buffer;
    bool reused = false;
    if (!reusable.empty()) {
        reused = reusable.back().bytes == frameBytes;
        if (reused)
            buffer = reusable.back().buffer;
        reusable.pop_back();
    }
    if (reused) {
        std::memcpy(buffer.data(), frames, size_t(frameBytes));
    } else {
        probeRaw.setRawData(frames, uint(frameBytes));
        buffer = QAudioBuffer(probeRaw, probeFormat, -1);
    }
    queueProbed({ buffer, int(frameBytes), droppedSinceQueued, droppedBytesSinceQueued });
    droppedSinceQueued = 0;
    droppedBytesSinceQueued = 0;
}

void FileProbeProxy::queueProbed(ProbedBlock block)
{
    QEvent *handOut = nullptr;
    {
        QMutexLocker locker(&pendingLock);
        if (reusable.empty()) {
            reusable.swap(spent);
        } else {
            reusable.insert(reusable.end(), spent.begin(), spent.end());
            spent.clear();
        }
        pendingBytes.fetch_add(block.bytes, std::memory_order_relaxed);
        pending.push_back(std::move(block));
        ++queuedBlocks;
        // Batching, the timer hands the blocks out; but never so late that the bound drops
        // what the receivers would have kept up with.
        const bool post = !handOutPosted
            && (!batching || pendingBytes.load(std::memory_order_relaxed) >= probeKickBytes);
        handOutPosted = handOutPosted || post;
        // Made under the lock that its receiver takes before reading it: the event queue's own
        // lock is inside Qt, where a thread checker cannot see it.
        if (post)
            handOut = new QEvent(handOutEvent);
    }
    // One event for whatever is queued until it runs: a receiver that is behind costs the
    // writer no wake-up per block.
    if (handOut)
        QCoreApplication::postEvent(this, handOut);
}

void FileProbeProxy::customEvent(QEvent *event)
{
    bool handOut;
    {
        QMutexLocker locker(&pendingLock);
        handOut = event->type() == handOutEvent;
        if (handOut)
            handOutPosted = false;
    }
    if (handOut)
        handOutProbed();
    else
        QFile::customEvent(event);
}

void FileProbeProxy::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == batchTimer)
        handOutProbed();
    else
        QFile::timerEvent(event);
}

void FileProbeProxy::handOutProbed()
{
    // What the writer queued is taken over in one go, only when what was taken before is out:
    // the lock is taken twice per hand-out, not per block, and the writer's side of the queue
    // stays its own. Only as many blocks as were taken over when it began are handed out: a
    // writer faster than the receivers cannot keep this from returning to the event loop.
    if (handing.empty()) {
        QMutexLocker locker(&pendingLock);
        handing.swap(pending);
    }
    size_t budget = handing.size();
    size_t handedOut = 0;
    // A receiver may delete the recorder, and this file with it, from its handler.
    const QPointer<FileProbeProxy> alive(this);
    for (; budget > 0 && !handing.empty(); --budget) {
        // A copy: a hand-out nested in a receiver's handler may finish the block and drop it
        // while the signal still passes it to other receivers.
        ProbedBlock block = handing.front();
        const quint64 number = handedOutBlocks;
        if (block.bytes > 0) {
            while (handedOutBlocks == number && nextProbe < probes.size()) {
                const Probe probe = probes.at(nextProbe++);
                if (probe.firstBlock <= number)
                    probe.control->emitBuffer(block.buffer);
                if (!alive)
                    return;
            }
        }
        // A hand-out nested in a receiver's handler may have finished this block already.
        if (handedOutBlocks != number)
            continue;
        for (const Probe &probe : qAsConst(probes)) {
            if (probe.firstBlock <= number)
                probe.control->countDropped(block.droppedBefore, block.droppedBytesBefore);
        }
        // While the writer runs, it reuses what it allocated, or frees it on its own thread:
        // freeing it here would make the writer's allocator wait for this thread. This side's
        // copy is dropped first, so the writer's is not shared when it is written again.
        block.buffer = QAudioBuffer();
        if (probing && block.bytes > 0)
            spentHere.push_back({ handing.front().buffer, block.bytes });
        handing.pop_front();
        pendingBytes.fetch_sub(block.bytes, std::memory_order_relaxed);
        ++handedOutBlocks;
        nextProbe = 0;
        ++handedOut;
    }
    // Two blocks or more at once: the writer is ahead of this thread's wake-ups, and waking it
    // for every block would cost more than the blocks themselves. Blocks at real time come one
    // at a time and are handed out as they come. Whatever nested hand-outs decided, this one
    // decides last, and leaves what is queued either to the timer or to a posted event.
    QMutexLocker locker(&pendingLock);
    if (probing) {
        if (spent.empty())
            spent.swap(spentHere);
        else
            spent.insert(spent.end(), spentHere.begin(), spentHere.end());
    }
    spentHere.clear();
    const bool burst = handedOut >= 2;
    if (burst != batching) {
        batching = burst;
        if (batching) {
            batchTimer = startTimer(batchMs, Qt::PreciseTimer);
        } else {
            killTimer(batchTimer);
            batchTimer = 0;
        }
    }
    if (!batching && !(pending.empty() && handing.empty()) && !handOutPosted) {
        handOutPosted = true;
        QCoreApplication::postEvent(this, new QEvent(handOutEvent));
    }
}

bool FileProbeProxy::stageBytes(const char *data, qint64 len)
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

bool FileProbeProxy::writeStaged()
{
    const int from = stageOnDisk;
    stageOnDisk = stage.size();
    return writeToDisk(stage.constData() + from, stage.size() - from);
}

bool FileProbeProxy::writeToDisk(const char *data, qint64 len)
{
    if (len == 0 || QFile::writeData(data, len) == len)
        return true;
    failedErrno = errno; // the failed write(2)'s reason, before anything else can touch it
    return false;
}

bool FileProbeProxy::writeJoined(const char *head, qint64 headLen, const char *tail, qint64 tailLen)
{
    if (headLen == 0)
        return writeToDisk(tail, tailLen);
    iovec parts[2] = { { const_cast<char *>(head), size_t(headLen) },
                       { const_cast<char *>(tail), size_t(tailLen) } };
    int first = 0;
    while (first < 2) {
        const ssize_t n = ::writev(descriptor, parts + first, 2 - first);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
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

void FileProbeProxy::reportWriteFailure()
{
    if (!failureContext)
        return;
    int expected = QMediaRecorder::NoError;
    if (!failure.compare_exchange_strong(expected, recorderError(error(), failedErrno)))
        return;
    if (failureHandler)
        QMetaObject::invokeMethod(failureContext, failureHandler, Qt::QueuedConnection);
}
