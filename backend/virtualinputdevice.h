// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef VIRTUALINPUTDEVICE_H
#define VIRTUALINPUTDEVICE_H

#include <QByteArray>
#include <QIODevice>

#include <functional>
#include <mutex>

// The device a pull-mode client reads from (what QAudioInput::start() returns): a bounded
// buffer the capture pump fills and the client drains. Owned by the audio input (its child),
// closed when the stream stops and deleted later, so a client inside a readyRead handler can
// stop the input safely.
//
// Lives in the input's thread; the pump may fill it from the input's worker thread, so the
// buffer is guarded by a mutex. readyRead is emitted by the input, on its own thread.
class VirtualInputDevice : public QIODevice
{
    Q_OBJECT

public:
    VirtualInputDevice(qint64 capacity, QObject *parent);

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;

    // Appends all of `data`, or nothing when it does not fit.
    bool append(const char *data, qint64 length);

    // True when `length` bytes do not fit now; the room callback is then called once the
    // client has read. Checked and armed under one lock, so no wake-up is lost.
    bool waitForRoom(qint64 length);

    // Called from whichever thread reads, once per armed waitForRoom().
    void setRoomCallback(std::function<void()> callback);

    qint64 buffered() const;
    void clearBuffer();
    void announce() { emit readyRead(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    mutable std::mutex m_mutex; // standard, so that thread sanitizers see it
    QByteArray m_buffer;
    qint64 m_capacity;
    qint64 m_wanted = -1; // armed by waitForRoom
    std::function<void()> m_roomCallback;
};

#endif // VIRTUALINPUTDEVICE_H
