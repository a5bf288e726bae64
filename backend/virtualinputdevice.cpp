// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "virtualinputdevice.h"

#include <cstring>

VirtualInputDevice::VirtualInputDevice(qint64 capacity, QObject *parent)
    : QIODevice(parent)
    , m_capacity(capacity)
{
    // Unbuffered, so that QIODevice does not read ahead and m_buffer's size tells what the client
    // has yet to take.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

qint64 VirtualInputDevice::bytesAvailable() const
{
    return buffered() + QIODevice::bytesAvailable();
}

bool VirtualInputDevice::append(const char *data, qint64 length)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // With a capacity of 100 and 80 held, 20 bytes fit and 21 are refused whole.
    if (m_buffer.size() + length > m_capacity)
        return false;
    m_buffer.append(data, int(length));
    return true;
}

bool VirtualInputDevice::waitForRoom(qint64 length)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_buffer.size() + length <= m_capacity)
        return false;
    m_wanted = length;
    return true;
}

void VirtualInputDevice::setRoomCallback(std::function<void()> callback)
{
    m_roomCallback = std::move(callback);
}

qint64 VirtualInputDevice::buffered() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_buffer.size();
}

void VirtualInputDevice::clearBuffer()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Leaves m_wanted armed: the room callback still waits for the next readData().
    m_buffer.clear();
}

qint64 VirtualInputDevice::readData(char *data, qint64 maxSize)
{
    bool wake = false;
    qint64 n = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        n = qMin<qint64>(maxSize, m_buffer.size());
        std::memcpy(data, m_buffer.constData(), size_t(n));
        m_buffer.remove(0, int(n));
        // With a capacity of 100, 90 held and 30 wanted, reading 10 leaves 80, still too full; 10
        // more leaves 70 and wakes. Disarming keeps it to one callback per waitForRoom().
        if (m_wanted >= 0 && m_buffer.size() + m_wanted <= m_capacity) {
            m_wanted = -1;
            wake = true;
        }
    }
    // Called with the lock released: the mutex is not recursive, so a callback that used append()
    // or waitForRoom() would deadlock.
    if (wake && m_roomCallback)
        m_roomCallback();
    return n;
}

qint64 VirtualInputDevice::writeData(const char *, qint64)
{
    return -1;
}
