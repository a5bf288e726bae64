// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "inputmonitor.h"

#include <QAudioInput>

namespace {

// A look at the meter every 50 ms needs no more than a block as often.
constexpr int blockMs = 50;

} // namespace

InputMonitor::InputMonitor(QObject *parent)
    : QObject(parent)
{
}

InputMonitor::~InputMonitor()
{
    stop();
}

bool InputMonitor::start(const QAudioDeviceInfo &device, int channels)
{
    stop();
    if (device.isNull())
        return false;
    QAudioFormat format = device.preferredFormat();
    if (channels > 0)
        format.setChannelCount(channels);
    // The chosen channel count may not be supported; the nearest format can then have a different
    // one.
    if (!device.isFormatSupported(format))
        format = device.nearestFormat(format);
    if (!format.isValid())
        return false;
    input = new QAudioInput(device, format, this);
    // Room for four blocks, 200000 microseconds: 38400 bytes for 16-bit stereo at 48 kHz. It has
    // to be set before start() to take effect.
    input->setBufferSize(format.bytesForDuration(qint64(blockMs) * 4 * 1000));
    source = input->start();
    if (!source || input->error() != QAudio::NoError) {
        // Removes the input that failed to open, so isActive() is false again.
        stop();
        return false;
    }
    connect(source, &QIODevice::readyRead, this, &InputMonitor::read);
    return true;
}

void InputMonitor::stop()
{
    if (!input)
        return;
    input->stop();
    delete input;
    input = nullptr;
    // The device belongs to the QAudioInput just deleted, so this pointer must be cleared with it.
    source = nullptr;
}

void InputMonitor::read()
{
    if (!source)
        return;
    const QAudioFormat format = input->format();
    const int frame = format.bytesPerFrame();
    const qint64 available = input->bytesReady();
    if (frame <= 0 || available < frame)
        return;
    // Takes whole frames only: with 4-byte frames and 1026 bytes ready, 1024 are read and 2 wait
    // for the next call.
    const QByteArray data = source->read(available - available % frame);
    if (!data.isEmpty())
        emit bufferReady(QAudioBuffer(data, format));
}
