// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef FILEPROBEPROXY_H
#define FILEPROBEPROXY_H

#include "wavsampleconverter.h"

#include <QAudioFormat>
#include <QFile>
#include <QList>
#include <QMutex>

#include <atomic>
#include <functional>

class AudioCaptureProbeControl;

// The session's output file. The audio input writes every captured block into it; the block
// goes first to each registered probe control and then to disk, so probes need no second data
// path and see exactly what the file gets.
//
// Owned by value by the session. writeData() runs on whichever thread the audio input writes
// from; everything else runs on the session's thread. The probe list is the only state both
// sides touch and is guarded by probeLock. probeFormat, the sample converter and the failure
// receiver are set only while no input writes (before start, after stop), so they need no lock.
//
// A recording's bytes reach the disk in whole spans of 64 KiB at span-aligned file offsets,
// staged by the file object itself rather than by QFile's buffer: the 44-byte WAV header would
// otherwise put every later write off page alignment, which costs the kernel more than all of
// this class's own work. Only the staged tail (less than one span) is written at stop.
//
// A failed disk write cannot be reported from the writing thread: the first failure of a
// recording is kept, with the recorder error code it maps to, and handed to the failure
// receiver's thread by a queued call of the handler given to watchWriteFailures().
class FileProbeProxy : public QFile
{
public:
    FileProbeProxy() = default;
    ~FileProbeProxy() override;

    // Probing is on exactly while probeFormat is valid.
    void startProbes(const QAudioFormat &format);
    void stopProbes();
    void addProbe(AudioCaptureProbeControl *probe);

    // Opens the file write-only for a recording (`extraFlags` such as NewOnly), with staging on.
    bool openForRecording(QIODevice::OpenMode extraFlags);
    // Writes what is still staged. Call once the input has stopped writing, before close().
    void finishRecording();

    // Samples in `format` are converted to WAV's form on their way to disk (WAV recordings
    // only); an invalid format writes the bytes as they come.
    void setWavConversion(const QAudioFormat &format);

    // Arms failure reporting for one recording: `handler` runs queued in the thread of
    // `context`, and not at all once `context` is deleted. A null context disarms it.
    void watchWriteFailures(QObject *context, std::function<void()> handler);
    // QMediaRecorder::NoError, or the code of the first failed write since failures were last
    // armed: OutOfSpaceError for a full disk, else ResourceError. Safe from any thread.
    int writeFailure() const;

protected:
    qint64 writeData(const char *data, qint64 len) override;

private:
    bool stageBytes(const char *data, qint64 len);
    bool writeToDisk(const char *data, qint64 len);
    void reportWriteFailure();

    static constexpr int spanBytes = 64 * 1024;

    QAudioFormat probeFormat;
    QList<AudioCaptureProbeControl *> probes;
    QMutex probeLock;

    // The bytes since the last span boundary, fewer than spanBytes; used only while staging.
    QByteArray stage;
    bool staging = false;
    WavSampleConverter converter;
    QObject *failureContext = nullptr;
    std::function<void()> failureHandler;
    std::atomic<int> failure { 0 };
    int failedErrno = 0; // writer thread only
};

#endif // FILEPROBEPROXY_H
