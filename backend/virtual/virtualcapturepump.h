// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef VIRTUALCAPTUREPUMP_H
#define VIRTUALCAPTUREPUMP_H

#include "virtualdevicedescription.h"

#include <QAudioFormat>
#include <QByteArray>
#include <QElapsedTimer>

#include <memory>

class VirtualAudioInput;
class VirtualSignalSource;

// Moves generated audio from a source into the input's stream (writeDirect): the client's
// device in push mode, the input's ring in pull mode. It decides how much is due (real time
// or as fast as the client takes it), cuts the stream into blocks, applies the volume, and
// ends the stream where a fault switch or the end of the source says so.
//
// Real-time pacing is computed, not counted: the number of blocks due is derived from a clock
// started at each start or resume, so late timer ticks are caught up and nothing drifts.
//
// Owned by the audio input; driven by exactly one thread at a time (the input's timer, or the
// input's worker, which is joined before anyone else touches the pump).
class VirtualCapturePump
{
public:
    enum class Event { None, Idle, Failed };
    struct Result
    {
        Event event = Event::None;
        qint64 delivered = 0; // bytes this call delivered
        int waitMs = 0; // when to call again; -1: once the pull buffer has room
    };

    VirtualCapturePump(const VirtualDeviceDescription &device, const QAudioFormat &format,
                       std::unique_ptr<VirtualSignalSource> source, VirtualAudioInput *input);
    ~VirtualCapturePump();

    // Restarts the pacing clock; the first block is due one block later.
    void beginSegment();

    // Delivers what is due now: every block due in real time, one block in fast pacing.
    Result pump();

    // Drops audio generated but not yet handed over (a short write's remainder).
    void discardPending();

    int blockBytes() const { return m_blockBytes; }

    // Block size a device uses for a format: one period, or its fixed byte count.
    static int blockBytesFor(const VirtualDeviceDescription &device, const QAudioFormat &format);

private:
    qint64 delivered() const;
    qint64 room() const;
    qint64 take(char *out, qint64 length);
    bool releaseBlock();
    bool flush();
    int msUntilBlock(qint64 block) const;

    QAudioFormat m_format;
    std::unique_ptr<VirtualSignalSource> m_source;
    VirtualAudioInput *m_input;
    bool m_fast;
    int m_blockBytes;
    qint64 m_bytesPerSecond;
    qint64 m_limit; // -1: no limit
    VirtualCapturePump::Event m_limitEvent = Event::None;
    int m_idleWaitMs;

    bool m_pull;

    QElapsedTimer m_clock;
    qint64 m_released = 0; // blocks released in this segment
    QByteArray m_raw; // from the source, short of a whole sample, volume not yet applied
    QByteArray m_ready; // volume applied, not yet in a block
    QByteArray m_outbox; // released in push mode, not yet accepted by the sink
};

#endif // VIRTUALCAPTUREPUMP_H
