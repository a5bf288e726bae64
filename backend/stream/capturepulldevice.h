// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef CAPTUREPULLDEVICE_H
#define CAPTUREPULLDEVICE_H

#include <QIODevice>

class AudioCaptureInput;
class CaptureRing;

// The device a pull-mode client reads from (what QAudioInput::start() returns): sequential,
// read-only, served straight from the input's capture ring. Owned by the input (its child),
// one per pull-mode start; closed and detached from the ring when the stream stops and deleted
// later, so a client inside a readyRead handler can stop or delete the input safely.
//
// Lives in the input's thread and is read there: it is the ring's consumer. readyRead is
// emitted by the input when new audio has arrived.
class CapturePullDevice : public QIODevice
{
    Q_OBJECT

public:
    CapturePullDevice(CaptureRing *ring, AudioCaptureInput *input);

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;
    void close() override;

    qint64 buffered() const;
    void announce() { emit readyRead(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    CaptureRing *m_ring;
    AudioCaptureInput *m_input;
};

#endif // CAPTUREPULLDEVICE_H
