// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef CAPTURERING_H
#define CAPTURERING_H

#include <QtGlobal>

#include <atomic>
#include <memory>

// A bounded byte ring between exactly one producer thread and one consumer thread, lock-free
// and wait-free on both sides: the producer is whatever thread the audio arrives on (a sound
// system's thread, a capture thread, the input's own timer), the consumer is the audio input's
// thread. Neither side ever blocks on the other, so a sound system's real-time thread can hand
// audio over however late the application is.
//
// A write either fits whole or is refused: the producer then drops the chunk and counts an
// overrun, as a sound card does when nobody reads it. The positions are 64-bit counters that
// only grow, so full and empty need no spare byte and wrap-around is a modulo.
//
// Owned by the audio input. Producer calls: beginWrite/endWrite, write, writable. Consumer
// calls: read, readable, discard. capacity() is constant and callable anywhere.
class CaptureRing
{
public:
    // Where a reserved write goes: the part up to the end of the storage, then the part at
    // its start (second is empty unless the write wraps).
    struct Regions
    {
        char *first = nullptr;
        qint64 firstLength = 0;
        char *second = nullptr;
        qint64 secondLength = 0;
    };

    explicit CaptureRing(qint64 capacity);
    ~CaptureRing();
    CaptureRing(const CaptureRing &) = delete;
    CaptureRing &operator=(const CaptureRing &) = delete;

    qint64 capacity() const { return m_capacity; }

    // Producer. Room for `length` bytes, or Regions with first == nullptr when they do not fit;
    // the bytes become readable at endWrite(length).
    Regions beginWrite(qint64 length);
    void endWrite(qint64 length);
    // Copies all of `data` in, or nothing (false) when it does not fit.
    bool write(const char *data, qint64 length);
    qint64 writable() const;

    // Consumer. Up to `max` bytes out; returns how many.
    qint64 read(char *out, qint64 max);
    qint64 readable() const;
    // Drops everything readable now.
    void discard();

private:
    const qint64 m_capacity;
    std::unique_ptr<char[]> m_storage;
    alignas(64) std::atomic<quint64> m_written { 0 }; // advanced by the producer only
    alignas(64) std::atomic<quint64> m_read { 0 }; // advanced by the consumer only
};

#endif // CAPTURERING_H
