// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "virtualcapturepump.h"

#include "capturesamples.h"
#include "virtualaudioinput.h"
#include "virtualsignalsource.h"

#include <cstring>
#include <limits>

// Carries audio from the source to the input through three buffers: m_raw holds the bytes of an
// unfinished sample, m_ready the scaled audio, and m_outbox the released blocks a push client has
// not taken. pump() works out what is due, releaseBlock() cuts a block with the help of take(),
// and flush() writes the outbox; pump() then decides whether the stream has ended. The byte limit
// set in the constructor caps each block through room(), so the stream ends on that exact byte.
VirtualCapturePump::VirtualCapturePump(const VirtualDeviceDescription &device,
                                       const QAudioFormat &format,
                                       std::unique_ptr<VirtualSignalSource> source,
                                       VirtualAudioInput *input)
    : m_format(format)
    , m_source(std::move(source))
    , m_input(input)
    , m_fast(device.pacing == VirtualDeviceDescription::Pacing::Fast)
    , m_blockBytes(blockBytesFor(device, format))
    , m_bytesPerSecond(qint64(format.sampleRate()) * format.bytesPerFrame())
    , m_limit(-1)
    , m_idleWaitMs(device.periodMs)
    , m_pull(input->isPullMode())
{
    const qint64 stop = device.stopAfterBytes;
    const qint64 idle = device.idleAfterBytes;
    // The lower limit wins, and a tie goes to the failure: stop 1000 with idle 500 goes idle at
    // 500, while 500 and 500 fails there. A negative value switches a limit off.
    if (stop >= 0 && (idle < 0 || stop <= idle)) {
        m_limit = stop;
        m_limitEvent = Event::Failed;
    } else if (idle >= 0) {
        m_limit = idle;
        m_limitEvent = Event::Idle;
    }
    beginSegment();
}

VirtualCapturePump::~VirtualCapturePump() = default;

int VirtualCapturePump::blockBytesFor(const VirtualDeviceDescription &device,
                                      const QAudioFormat &format)
{
    if (device.blockBytes > 0)
        return device.blockBytes;
    // 48000 Hz for 20 ms is 960 frames, or 3840 bytes at 4 bytes a frame. A rate too low for one
    // frame per period still gets one, as a block of 0 bytes would break the divisions in pump().
    const qint64 frames = qMax<qint64>(1, qint64(format.sampleRate()) * device.periodMs / 1000);
    return int(qBound<qint64>(1, frames * format.bytesPerFrame(), 64 * 1024 * 1024));
}

void VirtualCapturePump::beginSegment()
{
    m_released = 0;
    m_clock.start();
}

void VirtualCapturePump::discardPending()
{
    m_outbox.clear();
}

qint64 VirtualCapturePump::delivered() const
{
    return m_input->deliveredBytes();
}

qint64 VirtualCapturePump::room() const
{
    if (m_limit < 0)
        return std::numeric_limits<qint64>::max();
    // Bytes in the outbox count as spent, or a slow client would let blocks pile up past the
    // limit. With limit 10000, 7680 delivered and 1920 waiting, 400 are left.
    return qMax<qint64>(0, m_limit - delivered() - m_outbox.size());
}

// The volume is read once per chunk, so a change applies from the next samples generated.
// Bytes short of a whole sample wait in m_raw for the rest, except at the end of the source,
// where a trailing partial sample goes out as it came.
qint64 VirtualCapturePump::take(char *out, qint64 length)
{
    const int sampleBytes = CaptureSamples::sampleBytes(m_format);
    while (m_ready.size() < length && !m_source->atEnd()) {
        // The read is rounded up so that m_raw ends on a whole sample. For 10 bytes of 3-byte
        // samples with 1 byte held, 11 is rounded to 12, and the 11 bytes not yet held are read.
        const qint64 missing = length - m_ready.size() + m_raw.size();
        const qint64 wanted
            = (missing + sampleBytes - 1) / sampleBytes * sampleBytes - m_raw.size();
        const int old = m_raw.size();
        m_raw.resize(old + int(wanted));
        const qint64 got = m_source->read(m_raw.data() + old, wanted);
        m_raw.resize(old + int(got));
        // With 2-byte samples, 7 bytes give 6 to scale and leave 1 for the next read.
        const int whole = m_raw.size() / sampleBytes * sampleBytes;
        if (whole > 0) {
            m_input->scaleSamples(m_raw.data(), whole);
            m_ready.append(m_raw.constData(), whole);
            m_raw.remove(0, whole);
        }
        // The source has nothing for now but has not ended; the caller gets a short block instead
        // of a busy loop.
        if (got == 0)
            break;
    }
    if (m_source->atEnd() && !m_raw.isEmpty()) {
        m_ready.append(m_raw);
        m_raw.clear();
    }
    const int n = int(qMin<qint64>(length, m_ready.size()));
    std::memcpy(out, m_ready.constData(), size_t(n));
    m_ready.remove(0, n);
    return n;
}

bool VirtualCapturePump::releaseBlock()
{
    // At the limit there is nothing to release, which is no failure: pump() reports the end
    // itself.
    const qint64 n = qMin<qint64>(m_blockBytes, room());
    if (n <= 0)
        return true;
    if (!m_pull) {
        const int old = m_outbox.size();
        m_outbox.resize(old + int(n));
        m_outbox.resize(old + int(take(m_outbox.data() + old, n)));
        return flush();
    }
    QByteArray block(int(n), Qt::Uninitialized);
    const qint64 got = take(block.data(), n);
    // A full buffer in real time is an overrun, as on real hardware: the block is lost.
    m_input->writeDirect(block.constData(), got);
    return true;
}

// One write per call: what the sink does not take stays in front for the next call.
bool VirtualCapturePump::flush()
{
    if (m_outbox.isEmpty())
        return true;
    const qint64 written = m_input->writeDirect(m_outbox.constData(), m_outbox.size());
    if (written < 0)
        return false;
    m_outbox.remove(0, int(written));
    return true;
}

int VirtualCapturePump::msUntilBlock(qint64 block) const
{
    // Both divisions round up, so that a timer does not fire just before the block is due. A
    // 3840-byte block at 192000 bytes a second is due at 20000 us; at 5200 us, 14800 are left,
    // which gives 15 ms.
    const qint64 dueUs = (block * m_blockBytes * 1000000 + m_bytesPerSecond - 1) / m_bytesPerSecond;
    const qint64 leftUs = dueUs - m_clock.nsecsElapsed() / 1000;
    return leftUs <= 0 ? 0 : int((leftUs + 999) / 1000);
}

VirtualCapturePump::Result VirtualCapturePump::pump()
{
    Result result;
    const qint64 before = delivered();
    bool ok = true;
    if (!m_fast) {
        const qint64 elapsedUs = m_clock.nsecsElapsed() / 1000;
        const qint64 due = elapsedUs * m_bytesPerSecond / (qint64(1000000) * m_blockBytes);
        // A tick at 65 ms with 20 ms blocks finds 3 due and releases those still owed.
        while (ok && m_released < due && room() > 0) {
            ++m_released;
            ok = releaseBlock();
        }
        // Offers the remainder of a short write again even when no new block was due.
        if (ok && !m_pull)
            ok = flush();
        result.waitMs = msUntilBlock(m_released + 1);
    } else if (!m_pull) {
        // No new block is made until the last one is taken, so here the outbox holds one block at
        // most.
        ok = m_outbox.isEmpty() ? releaseBlock() : flush();
    } else {
        const qint64 wanted = qMin<qint64>(m_blockBytes, room());
        if (wanted > 0 && m_input->waitForRoom(wanted))
            result.waitMs = -1;
        else
            ok = releaseBlock();
    }
    result.delivered = delivered() - before;

    // A failed write outranks the limit, and the limit outranks the end of the source, which
    // counts only once the buffers are empty. A limit of 0 ends the stream on the first call with
    // nothing written.
    if (!ok)
        result.event = Event::Failed;
    else if (m_limit >= 0 && delivered() >= m_limit)
        result.event = m_limitEvent;
    else if (m_source->atEnd() && m_ready.isEmpty() && m_raw.isEmpty() && m_outbox.isEmpty())
        result.event = Event::Idle;
    else if (m_fast && result.waitMs == 0 && result.delivered == 0)
        result.waitMs = m_idleWaitMs; // nothing moved (a FIFO not written yet): do not spin
    return result;
}
