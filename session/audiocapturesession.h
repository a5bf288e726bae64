// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef AUDIOCAPTURESESSION_H
#define AUDIOCAPTURESESSION_H

#include "audiofilter.h"
#include "audioformats.h"
#include "probefanout.h"
#include "recordingdevice.h"
#include "recordingfile.h"
#include "recordingtags.h"
#include "wavheader.h"

#include <QAudio>
#include <QAudioDeviceInfo>
#include <QAudioEncoderSettings>
#include <QAudioFormat>
#include <QMediaRecorder>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

class AudioCaptureProbeControl;
class QAudioInput;
class ReentryGuard;

// The recording engine of one capture service: it owns the audio input and the output file,
// turns the requested recorder state into actions on the input, keeps the recorder status in
// step with what the input reports, applies volume and mute, and announces the file it writes.
// Every control of the service is a thin view onto it.
//
// Created by the service as its child and destroyed with it; a recording still running then
// is stopped and its file finalised. Lives on the service's thread: the input's reports reach
// it through automatic (here: direct) connections, and the only other thread that touches it
// is the input's writer, through the write chain: the recording device, the probes, at most
// one filter (the WAV sample converter or the codec's encoder) and the recording file. The
// chain is built, the encoder's settings accepted, before the file is opened, so a start the
// codec refuses touches no file.
//
// Every signal reaches the client's handlers before it returns, and a handler may call back:
// ask for another state, or delete its recorder and with it this session. So each step that
// emits checks afterwards, through a ReentryGuard, whether the session still exists and
// whether a newer request came; the newest request wins, and the older one goes no further.
class AudioCaptureSession : public QObject
{
    Q_OBJECT
public:
    explicit AudioCaptureSession(QObject *parent = nullptr);
    ~AudioCaptureSession() override;

    QMediaRecorder::State state() const { return m_state; }
    QMediaRecorder::Status status() const { return m_status; }
    qint64 position() const;

    QUrl actualLocation() const { return m_actualLocation; }
    bool setOutputLocation(const QUrl &location);

    // The format of the recording that runs or ran last, until the settings, the container or
    // the device change; before that, the format the next recording asks for.
    QAudioFormat format() const;
    void setFormat(const QAudioFormat &format);

    // The client's encoder settings as given; the codec in them, with the container, chooses
    // the file's layout (AudioFormats::resolve()).
    QAudioEncoderSettings encoderSettings() const { return m_encoderSettings; }
    void setEncoderSettings(const QAudioEncoderSettings &settings);
    // The layout the next recording gets from the container and codec set now.
    AudioFormats::Layout layout() const;

    QString containerFormat() const;
    void setContainerFormat(const QString &mime);

    void setCaptureDevice(const QString &name);

    qreal volume() const { return m_volume; }
    void setVolume(qreal volume);
    bool isMuted() const { return m_muted; }
    void setMuted(bool muted);

    // The tags set through the metadata writer, kept until changed; a take gets those set
    // when it starts.
    const RecordingTags &tags() const { return m_tags; }
    bool setTag(const QString &key, const QVariant &value) { return m_tags.set(key, value); }

    void setState(QMediaRecorder::State state);

    void addProbe(AudioCaptureProbeControl *probe);
    void removeProbe(AudioCaptureProbeControl *probe);

signals:
    void stateChanged(QMediaRecorder::State state);
    void statusChanged(QMediaRecorder::Status status);
    void positionChanged(qint64 position);
    void actualLocationChanged(QUrl location);
    void volumeChanged(qreal volume);
    void mutedChanged(bool muted);
    void error(int error, QString errorString);

private slots:
    void audioInputStateChanged(QAudio::State state);
    void notify();

private:
    // Queued from the file's writer thread, and from audioInputStateChanged(): both end a
    // recording that can no longer keep what it captures.
    void outputWriteFailed();
    void inputFailed();

    QAudioFormat askedFormat(const QAudioDeviceInfo &device) const;
    QAudioDeviceInfo recordingDevice() const;
    void forgetNegotiatedFormat();
    void record();
    void startRecording(const ReentryGuard &guard);
    // The filter of a recording in `fileLayout`, with a WAV header staged in the file; false
    // when the codec refuses the format or the settings.
    bool buildChain(const AudioFormats::Layout &fileLayout);
    void resumeInput();
    void pause();
    void stop();
    void setStatus(QMediaRecorder::Status status);
    bool openOutputFile(bool generatedName, const QString &extension, const ReentryGuard &guard);
    void dropStartUp();
    void applyGain();
    void endRecording();

    RecordingFile file;
    ProbeFanOut probes;
    RecordingDevice device { &probes, &file };
    std::unique_ptr<AudioFilter> filter;
    QString captureDeviceName;
    QUrl requestedLocation;
    QUrl m_actualLocation;
    QMediaRecorder::State m_state = QMediaRecorder::StoppedState;
    QMediaRecorder::Status m_status = QMediaRecorder::UnloadedStatus;
    QAudioInput *audioInput = nullptr;
    QAudioDeviceInfo deviceInfo;
    QAudioFormat m_format;
    bool formatNegotiated = false; // m_format is the device's answer, or set
    // As the client set it, empty for none: resolved with the codec when a recording starts.
    QString m_container;
    QAudioEncoderSettings m_encoderSettings;
    bool encoderSettingsGiven = false;
    qreal m_volume = 1.0;
    bool m_muted = false;
    RecordingTags m_tags;
    // The LIST/INFO chunk of the WAV take being recorded: its tags as they were at its start.
    QByteArray wavInfo;
    WavHeader header {};
    // Whether the current file was begun with a WAV header: the container may change while a
    // recording runs, and only a file that has a header may be patched at stop.
    bool fileHasHeader = false;
    // Re-entrancy: every setState() call counts, so a start-up (or an older request) sees that a
    // handler of its signals asked for another state; stopRequested keeps a stop of a running
    // recording due until it is carried out; inputSerial tells one input from the next.
    quint64 stateRequests = 0;
    bool stopRequested = false;
    quint64 inputSerial = 0;
};

#endif // AUDIOCAPTURESESSION_H
