// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "capturering.h"

#include <cstring>

CaptureRing::CaptureRing(qint64 capacity)
    : m_capacity(qMax<qint64>(1, capacity))
    , m_storage(new char[size_t(m_capacity)])
{
}

CaptureRing::~CaptureRing() = default;

// Every position is read and written sequentially consistent: besides publishing the bytes,
// the positions take part in the input's wake-up and wait-for-room handshakes, which order
// them against flags of the input (store one, then look at the other).
qint64 CaptureRing::writable() const
{
    const quint64 written = m_written.load();
    const quint64 read = m_read.load();
    return m_capacity - qint64(written - read);
}

CaptureRing::Regions CaptureRing::beginWrite(qint64 length)
{
    Regions regions;
    if (length < 0 || length > writable())
        return regions;
    const qint64 at = qint64(m_written.load() % quint64(m_capacity));
    regions.first = m_storage.get() + at;
    regions.firstLength = qMin(length, m_capacity - at);
    regions.second = m_storage.get();
    regions.secondLength = length - regions.firstLength;
    return regions;
}

void CaptureRing::endWrite(qint64 length)
{
    m_written.fetch_add(quint64(length));
}

bool CaptureRing::write(const char *data, qint64 length)
{
    const Regions regions = beginWrite(length);
    if (!regions.first)
        return false;
    std::memcpy(regions.first, data, size_t(regions.firstLength));
    std::memcpy(regions.second, data + regions.firstLength, size_t(regions.secondLength));
    endWrite(length);
    return true;
}

qint64 CaptureRing::readable() const
{
    const quint64 written = m_written.load();
    const quint64 read = m_read.load();
    return qint64(written - read);
}

qint64 CaptureRing::read(char *out, qint64 max)
{
    const qint64 n = qMin(qMax<qint64>(0, max), readable());
    if (n == 0)
        return 0;
    const quint64 read = m_read.load();
    const qint64 at = qint64(read % quint64(m_capacity));
    const qint64 first = qMin(n, m_capacity - at);
    std::memcpy(out, m_storage.get() + at, size_t(first));
    std::memcpy(out + first, m_storage.get(), size_t(n - first));
    m_read.store(read + quint64(n));
    return n;
}

void CaptureRing::discard()
{
    m_read.store(m_written.load());
}
