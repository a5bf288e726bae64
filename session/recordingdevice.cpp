// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "recordingdevice.h"

#include "probefanout.h"
#include "recordingfile.h"

RecordingDevice::RecordingDevice(ProbeFanOut *probes, RecordingFile *file)
    : probes(probes)
    , file(file)
    , first(file)
{
}

void RecordingDevice::setFirstStage(AudioSink *stage)
{
    first = stage ? stage : file;
}

qint64 RecordingDevice::readData(char *, qint64)
{
    return -1;
}

qint64 RecordingDevice::writeData(const char *data, qint64 len)
{
    if (probes->isProbing())
        probes->deliver(data, len);
    if (first->write(data, len))
        return len;
    // A codec's own failure counts as the file's; the file's own is counted already.
    file->reportFailure();
    return -1;
}
