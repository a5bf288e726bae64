// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef RECORDINGDEVICE_H
#define RECORDINGDEVICE_H

#include <QIODevice>

class AudioSink;
class ProbeFanOut;
class RecordingFile;

// The device the audio input writes a recording into: the start of the write chain. Each block
// goes to the probes, then to the chain's first stage (a filter, or the file itself); a stage
// that fails makes the write fail, and the file reports it.
//
// Owned by value by the session, opened write-only for each recording and closed after it.
// writeData() runs on the audio input's writer thread; the chain is set only while no input
// writes.
class RecordingDevice : public QIODevice
{
public:
    RecordingDevice(ProbeFanOut *probes, RecordingFile *file);

    // The stage the blocks go to after the probes; null for the file itself.
    void setFirstStage(AudioSink *stage);

protected:
    qint64 readData(char *data, qint64 maxlen) override;
    qint64 writeData(const char *data, qint64 len) override;

private:
    ProbeFanOut *probes;
    RecordingFile *file;
    AudioSink *first;
};

#endif // RECORDINGDEVICE_H
