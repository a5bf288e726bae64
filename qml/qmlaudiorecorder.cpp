// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "qmlaudiorecorder.h"

#include <QMediaMetaData>

// Forwards QML's properties to m_recorder and holds back the encoder settings until a take begins.
// Source, location and container go straight to the recorder, while the encoder setters edit
// m_settings through changeSettings() and record() hands the result over from the stopped state.
// Tags are also kept in m_metaData, and setTitle() is an edit of that map. The signals relayed
// here are why setSource() emits nothing itself.
QmlAudioRecorder::QmlAudioRecorder(QObject *parent)
    : QObject(parent)
{
    connect(&m_recorder, &QAudioRecorder::audioInputChanged, this,
            &QmlAudioRecorder::sourceChanged);
    connect(&m_recorder, &QAudioRecorder::actualLocationChanged, this,
            &QmlAudioRecorder::actualLocationChanged);
    connect(&m_recorder, &QAudioRecorder::volumeChanged, this, &QmlAudioRecorder::volumeChanged);
    connect(&m_recorder, &QAudioRecorder::mutedChanged, this, &QmlAudioRecorder::mutedChanged);
    connect(&m_recorder, &QAudioRecorder::stateChanged, this, &QmlAudioRecorder::stateChanged);
    connect(&m_recorder, &QAudioRecorder::statusChanged, this, &QmlAudioRecorder::statusChanged);
    connect(&m_recorder, &QAudioRecorder::durationChanged, this,
            &QmlAudioRecorder::durationChanged);
    connect(&m_recorder, QOverload<QMediaRecorder::Error>::of(&QMediaRecorder::error), this,
            &QmlAudioRecorder::errorChanged);
    connect(&m_recorder, QOverload<bool>::of(&QMediaRecorder::availabilityChanged), this,
            &QmlAudioRecorder::availableChanged);
    connect(&m_recorder, &QAudioRecorder::availableAudioInputsChanged, this,
            &QmlAudioRecorder::inputsChanged);
}

QmlAudioRecorder::~QmlAudioRecorder() = default;

void QmlAudioRecorder::setSource(const QString &source)
{
    if (source == m_recorder.audioInput())
        return;
    m_recorder.setAudioInput(source);
}

void QmlAudioRecorder::setOutputLocation(const QUrl &location)
{
    if (location == m_recorder.outputLocation())
        return;
    m_recorder.setOutputLocation(location);
    emit outputLocationChanged();
}

void QmlAudioRecorder::setContainer(const QString &container)
{
    if (container == m_recorder.containerFormat())
        return;
    m_recorder.setContainerFormat(container);
    emit containerChanged();
}

void QmlAudioRecorder::changeSettings(const std::function<void(QAudioEncoderSettings &)> &change)
{
    // The change is tried on a copy, so its effect can be compared before anything is stored or
    // announced.
    QAudioEncoderSettings settings = m_settings;
    change(settings);
    // The first call goes through even when it sets a value equal to the default, because from
    // then on record() must hand the settings over.
    if (settings == m_settings && m_settingsGiven)
        return;
    m_settings = settings;
    m_settingsGiven = true;
    emit encodingChanged();
}

void QmlAudioRecorder::setCodec(const QString &codec)
{
    changeSettings([&](QAudioEncoderSettings &s) { s.setCodec(codec); });
}

void QmlAudioRecorder::setQuality(Quality quality)
{
    // Noted outside changeSettings(), whose early return would miss it: after a sample rate was
    // set, asking for the quality already held alters no setting but still switches record() to
    // constant quality.
    m_qualityGiven = true;
    changeSettings(
        [&](QAudioEncoderSettings &s) { s.setQuality(QMultimedia::EncodingQuality(quality)); });
}

void QmlAudioRecorder::setBitRate(int bitRate)
{
    changeSettings([&](QAudioEncoderSettings &s) { s.setBitRate(bitRate); });
}

void QmlAudioRecorder::setSampleRate(int rate)
{
    changeSettings([&](QAudioEncoderSettings &s) { s.setSampleRate(rate); });
}

void QmlAudioRecorder::setChannelCount(int channels)
{
    changeSettings([&](QAudioEncoderSettings &s) { s.setChannelCount(channels); });
}

void QmlAudioRecorder::setMetaData(const QVariantMap &metaData)
{
    if (metaData == m_metaData)
        return;
    // Keys absent from the new map are cleared with a null QVariant, or their old tags would stay
    // in the recorder. This needs m_metaData to hold the old map still: going from title and
    // author to title alone clears author.
    for (auto it = m_metaData.cbegin(); it != m_metaData.cend(); ++it) {
        if (!metaData.contains(it.key()))
            m_recorder.setMetaData(it.key(), QVariant());
    }
    for (auto it = metaData.cbegin(); it != metaData.cend(); ++it)
        m_recorder.setMetaData(it.key(), it.value());
    m_metaData = metaData;
    emit metaDataChanged();
}

QString QmlAudioRecorder::title() const
{
    return m_metaData.value(QMediaMetaData::Title).toString();
}

void QmlAudioRecorder::setTitle(const QString &title)
{
    QVariantMap metaData = m_metaData;
    // An empty title removes the key instead of storing an empty string, so clearing a title that
    // was not set leaves the map equal and setMetaData() emits nothing.
    if (title.isEmpty())
        metaData.remove(QMediaMetaData::Title);
    else
        metaData.insert(QMediaMetaData::Title, title);
    setMetaData(metaData);
}

void QmlAudioRecorder::record()
{
    // Settings QML never touched stay unset, so the recorder picks the device's own format. A
    // rate or channel count without a quality is a format asked for, not a preset's.
    if (m_settingsGiven && m_recorder.state() == QMediaRecorder::StoppedState) {
        // The mode and bit rate are adjusted in a copy, so the properties keep reading back what
        // QML set.
        QAudioEncoderSettings settings = m_settings;
        if (m_qualityGiven) {
            settings.setEncodingMode(QMultimedia::ConstantQualityEncoding);
        } else {
            settings.setEncodingMode(QMultimedia::ConstantBitRateEncoding);
            // An unset bit rate is -1 in QAudioEncoderSettings and goes out as 0, while 128000
            // passes unchanged.
            settings.setBitRate(qMax(0, settings.bitRate()));
        }
        m_recorder.setAudioSettings(settings);
    }
    // A call in the paused state skips the block above, so settings changed during a pause wait
    // for the next take.
    m_recorder.record();
}
