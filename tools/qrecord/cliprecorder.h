// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef CLIPRECORDER_H
#define CLIPRECORDER_H

#include "filetype.h"
#include "levelmeter.h"
#include "liveline.h"
#include "stallguard.h"
#include "takefile.h"

#include <QAudioProbe>
#include <QAudioRecorder>
#include <QElapsedTimer>
#include <QObject>
#include <QScopedPointer>
#include <QString>
#include <QTimer>
#include <QVariantMap>

struct ClipInfo;
class Console;

// What the command line asked for; zero or empty means "not given".
struct RecordOptions
{
    QString device;
    QString location;
    double seconds = 0; // 0: until stopped (also -d 0)
    int rate = 0;
    int channels = 0;
    int bits = 0;
    // From --format: a float or integer sample as asked (the recorder's settings name only a
    // sample size, so this is checked against what the device records).
    int sampleType = 0; // a QAudioFormat::SampleType; 0 (Unknown): not asked
    int quality = -1; // a QMultimedia::EncodingQuality, or -1
    int bitRate = 0; // bit/s, for the lossy types
    FileType::Kind type = FileType::Wav;
    qreal volume = -1; // -1: leave the recorder's own
    QVariantMap tags; // by QMediaMetaData key
    bool mute = false;
    bool interactive = false;
    bool verbose = false;
    bool toStdout = false; // LOCATION "-"
    bool strict = false; // another format than asked is an error
    bool virtualFallback = false; // recording the virtual test signal for want of an input
};

// One recording made through the framework's public recorder API, as any application would
// make it: a QAudioRecorder with encoder settings, container, input and location, and a
// QAudioProbe on it that feeds the level meter and counts the captured frames.
//
// It keeps the console's live line up to date, stops when the duration is reached or when
// asked (a signal, a key), waits until the recorder says the file is finalised (state Stopped,
// status Unloaded), and then reports the file as it is on disk (read through TakeFile's
// descriptor, never by name), what became of it when it was moved or deleted, or the
// recorder's error. A stall guard ends the process when a stream's reader holds off a stop.
// finished() carries the process's exit status.
//
// Made by main() on the main thread, after the plugin paths are settled: the recorder's
// service is created with it and takes its default device at that moment.
class ClipRecorder : public QObject
{
    Q_OBJECT
public:
    ClipRecorder(const RecordOptions &options, Console &console, QObject *parent = nullptr);
    ~ClipRecorder() override;

    // Applies the options and starts recording. False (with the reason printed) when the
    // recording could not even be asked for; a refusal by the recorder itself comes as
    // finished(1) from the event loop.
    bool start();

public slots:
    void requestStop();
    void togglePause();
    // Standard input ended in interactive mode.
    void keysEnded();

signals:
    void finished(int exitStatus);

private:
    void applySettings();
    const FileType &fileType() const;
    void stateChanged(QMediaRecorder::State state);
    void statusChanged(QMediaRecorder::Status status);
    void recorderError(QMediaRecorder::Error error);
    void bufferProbed(const QAudioBuffer &buffer);
    void checkFormat(const QAudioFormat &format);
    void checkProgress();
    bool durationReached() const;
    void failOwn(const QString &text);
    void refreshLive();
    void maybeFinish();
    void finish();
    QString filePath() const;
    QString fileLabel() const;

    RecordOptions options;
    Console &console;
    QAudioRecorder recorder;
    QAudioProbe probe;
    bool probing = false;
    LevelMeter meter;
    LiveLine liveLine;
    TakeFile takeFile;
    // The file as last announced: the recorder forgets it when a paused recording resumes.
    QString announcedPath;
    QAudioFormat capturedFormat;
    qint64 capturedFrames = 0;
    QTimer liveTimer;
    // Tells the stall guard that the event loop runs.
    QTimer beatTimer;
    StallGuard stallGuard;
    QTimer progressTimer;
    // The recorder's clock when the recording ended, in ms.
    qint64 finalDuration = 0;
    // Running time without audio while recording, for the idle-input check: it counts only
    // while qrecord runs, so a process stopped (Ctrl-Z, SIGSTOP, a paused machine) and then
    // continued does not find its input idle.
    qint64 idleMs = 0;
    QElapsedTimer sinceTick;
    qint64 lastDuration = -1;
    qint64 lastFrames = -1;
    bool announced = false;
    bool formatChecked = false;
    bool stopping = false;
    bool finishing = false;
    bool done = false;
    QMediaRecorder::Error failure = QMediaRecorder::NoError;
    QString failureText;
    // A failure qrecord itself found (an idle input, a format refused by --strict).
    QString ownFailure;
    bool removeFile = false;
};

#endif // CLIPRECORDER_H
