// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "capturepulldevice.h"

#include "audiocaptureinput.h"
#include "capturering.h"

// Presents the capture ring as a QIODevice: a read takes bytes from the ring and reports it to the
// input through clientRead(), until close() detaches both.
CapturePullDevice::CapturePullDevice(CaptureRing *ring, AudioCaptureInput *input)
    : QIODevice(input)
    , m_ring(ring)
    , m_input(input)
{
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

qint64 CapturePullDevice::bytesAvailable() const
{
    return buffered() + QIODevice::bytesAvailable();
}

void CapturePullDevice::close()
{
    // Both are cleared before the base class emits aboutToClose(), so a handler already sees an
    // empty, detached device.
    m_ring = nullptr;
    m_input = nullptr;
    QIODevice::close();
}

qint64 CapturePullDevice::buffered() const
{
    return m_ring ? m_ring->readable() : 0;
}

qint64 CapturePullDevice::readData(char *data, qint64 maxSize)
{
    if (!m_ring)
        return -1;
    const qint64 n = m_ring->read(data, maxSize);
    if (n > 0)
        m_input->clientRead();
    // Zero means no audio yet; -1 is kept for a detached device.
    return n;
}

qint64 CapturePullDevice::writeData(const char *, qint64)
{
    return -1;
}
