// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef QMLAUDIORECORDER_H
#define QMLAUDIORECORDER_H

#include <QAudioRecorder>
#include <QObject>
#include <QUrl>
#include <QVariantMap>

#include <functional>

// QML's AudioRecorder: a thin layer over one QAudioRecorder, so a Qt Quick application records
// with the same engine, files and errors as a widget one. Properties map one-to-one onto the
// recorder's; the encoder settings are handed to it only when QML set one of them, so a
// recorder left at its defaults records in the chosen device's own format. Tags go to the
// recorder's metadata as they are set and last across takes.
//
// Created by the QML engine, which owns it; lives on the GUI thread with its recorder.
class QmlAudioRecorder : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QUrl outputLocation READ outputLocation WRITE setOutputLocation NOTIFY
                   outputLocationChanged)
    Q_PROPERTY(QUrl actualLocation READ actualLocation NOTIFY actualLocationChanged)
    Q_PROPERTY(QString container READ container WRITE setContainer NOTIFY containerChanged)
    Q_PROPERTY(QString codec READ codec WRITE setCodec NOTIFY encodingChanged)
    Q_PROPERTY(Quality quality READ quality WRITE setQuality NOTIFY encodingChanged)
    Q_PROPERTY(int bitRate READ bitRate WRITE setBitRate NOTIFY encodingChanged)
    Q_PROPERTY(int sampleRate READ sampleRate WRITE setSampleRate NOTIFY encodingChanged)
    Q_PROPERTY(int channelCount READ channelCount WRITE setChannelCount NOTIFY encodingChanged)
    Q_PROPERTY(qreal volume READ volume WRITE setVolume NOTIFY volumeChanged)
    Q_PROPERTY(bool muted READ isMuted WRITE setMuted NOTIFY mutedChanged)
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(qint64 duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(Error error READ error NOTIFY errorChanged)
    Q_PROPERTY(QString errorString READ errorString NOTIFY errorChanged)
    Q_PROPERTY(bool available READ isAvailable NOTIFY availableChanged)
    Q_PROPERTY(QStringList inputs READ inputs NOTIFY inputsChanged)
    Q_PROPERTY(QString defaultSource READ defaultSource NOTIFY inputsChanged)
    Q_PROPERTY(QVariantMap metaData READ metaData WRITE setMetaData NOTIFY metaDataChanged)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY metaDataChanged)

public:
    // The values are taken from QMediaRecorder, so state() can convert by a plain cast. A state
    // added here with a number of its own would break that.
    enum State {
        StoppedState = QMediaRecorder::StoppedState,
        RecordingState = QMediaRecorder::RecordingState,
        PausedState = QMediaRecorder::PausedState
    };
    // Registration with the meta-object system lets QML refer to the values by name and lets the
    // state property carry this type.
    Q_ENUM(State)
    enum Status {
        // Same numbers as QMediaRecorder::Status, which status() relies on when it casts. Status
        // is finer than State: it also tells of loading, starting and finalizing.
        UnavailableStatus = QMediaRecorder::UnavailableStatus,
        UnloadedStatus = QMediaRecorder::UnloadedStatus,
        LoadingStatus = QMediaRecorder::LoadingStatus,
        LoadedStatus = QMediaRecorder::LoadedStatus,
        StartingStatus = QMediaRecorder::StartingStatus,
        RecordingStatus = QMediaRecorder::RecordingStatus,
        PausedStatus = QMediaRecorder::PausedStatus,
        FinalizingStatus = QMediaRecorder::FinalizingStatus
    };
    Q_ENUM(Status)
    enum Error {
        // Same numbers as QMediaRecorder::Error, for the cast in error().
        NoError = QMediaRecorder::NoError,
        ResourceError = QMediaRecorder::ResourceError,
        FormatError = QMediaRecorder::FormatError,
        OutOfSpaceError = QMediaRecorder::OutOfSpaceError
    };
    Q_ENUM(Error)
    enum Quality {
        // Same numbers as QMultimedia::EncodingQuality. The cast runs both ways here: quality()
        // converts from it and setQuality() converts back to it.
        VeryLowQuality = QMultimedia::VeryLowQuality,
        LowQuality = QMultimedia::LowQuality,
        NormalQuality = QMultimedia::NormalQuality,
        HighQuality = QMultimedia::HighQuality,
        VeryHighQuality = QMultimedia::VeryHighQuality
    };
    Q_ENUM(Quality)

    explicit QmlAudioRecorder(QObject *parent = nullptr);
    ~QmlAudioRecorder() override;

    // The recorder underneath, for an AudioLevel that probes it.
    QAudioRecorder *recorder() { return &m_recorder; }

    // Read from the recorder and not from a copy, so a change the recorder makes by itself shows
    // here too.
    QString source() const { return m_recorder.audioInput(); }
    void setSource(const QString &source);
    QUrl outputLocation() const { return m_recorder.outputLocation(); }
    void setOutputLocation(const QUrl &location);
    // Read-only for QML: the recorder reports the file it really writes, which may differ from the
    // location asked for.
    QUrl actualLocation() const { return m_recorder.actualLocation(); }
    QString container() const { return m_recorder.containerFormat(); }
    void setContainer(const QString &container);

    // The encoder getters read m_settings and not the recorder, so a value reads back as soon as
    // it is set, before record() hands it over.
    QString codec() const { return m_settings.codec(); }
    void setCodec(const QString &codec);
    // Reads NormalQuality, the default of QAudioEncoderSettings, until one is set. Reading it does
    // not tell whether QML asked for a quality; m_qualityGiven does.
    Quality quality() const { return Quality(m_settings.quality()); }
    void setQuality(Quality quality);
    // Reads -1 while unset, as do sampleRate() and channelCount(), since that is the
    // QAudioEncoderSettings default.
    int bitRate() const { return m_settings.bitRate(); }
    void setBitRate(int bitRate);
    int sampleRate() const { return m_settings.sampleRate(); }
    void setSampleRate(int rate);
    int channelCount() const { return m_settings.channelCount(); }
    void setChannelCount(int channels);

    qreal volume() const { return m_recorder.volume(); }
    // Emits nothing here: volumeChanged comes from the recorder's own signal, connected in the
    // constructor, and so does mutedChanged for setMuted().
    void setVolume(qreal volume) { m_recorder.setVolume(volume); }
    bool isMuted() const { return m_recorder.isMuted(); }
    void setMuted(bool muted) { m_recorder.setMuted(muted); }

    State state() const { return State(m_recorder.state()); }
    Status status() const { return Status(m_recorder.status()); }
    qint64 duration() const { return m_recorder.duration(); }
    Error error() const { return Error(m_recorder.error()); }
    QString errorString() const { return m_recorder.errorString(); }
    bool isAvailable() const { return m_recorder.isAvailable(); }
    // The recorder is asked at each read, so no list is kept here that could go stale.
    QStringList inputs() const { return m_recorder.audioInputs(); }
    QString defaultSource() const { return m_recorder.defaultAudioInput(); }

    // The map as QML gave it, not the recorder's own metadata.
    QVariantMap metaData() const { return m_metaData; }
    void setMetaData(const QVariantMap &metaData);
    // Looked up in m_metaData under the Title key, so it follows setMetaData() as well; an absent
    // key gives an empty string.
    QString title() const;
    void setTitle(const QString &title);

    // Starts a take or resumes a paused one. Only a start from the stopped state passes the
    // encoder settings on.
    Q_INVOKABLE void record();
    Q_INVOKABLE void pause() { m_recorder.pause(); }
    Q_INVOKABLE void stop() { m_recorder.stop(); }
    // The description the framework gives a device name.
    Q_INVOKABLE QString sourceDescription(const QString &name) const
    {
        return m_recorder.audioInputDescription(name);
    }

signals:
    void sourceChanged();
    // Emitted by the setter, as are containerChanged, encodingChanged and metaDataChanged; the
    // other signals are relayed from the recorder.
    void outputLocationChanged();
    void actualLocationChanged();
    void containerChanged();
    // Shared by codec, quality, bit rate, sample rate and channel count, so setting one makes
    // bindings on all five read again.
    void encodingChanged();
    void volumeChanged();
    void mutedChanged();
    void stateChanged();
    void statusChanged();
    void durationChanged();
    // Serves error and errorString together, so both are read again when the recorder reports an
    // error.
    void errorChanged();
    void availableChanged();
    void inputsChanged();
    void metaDataChanged();

private:
    // The one way into m_settings for the five encoder setters: it applies the change, sets
    // m_settingsGiven and emits encodingChanged. The function is called before this returns and is
    // not kept, so the setters may capture their arguments by reference.
    void changeSettings(const std::function<void(QAudioEncoderSettings &)> &change);

    // Held by value, so the pointer recorder() gives out is valid only while this object lives.
    QAudioRecorder m_recorder;
    QAudioEncoderSettings m_settings;
    // Set by the first encoder setter and not cleared again. While false, record() passes no
    // settings at all.
    bool m_settingsGiven = false;
    // Chooses the encoding mode in record(): constant quality when true, constant bit rate when
    // false. Once set it stays, even if a bit rate is given later.
    bool m_qualityGiven = false;
    // The last map set, kept so that setMetaData() can find the keys that were dropped and
    // setTitle() can change one tag without losing the others.
    QVariantMap m_metaData;
};

#endif // QMLAUDIORECORDER_H
