// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef AUDIOENCODERCONTROL_H
#define AUDIOENCODERCONTROL_H

#include <QAudioEncoderSettingsControl>
#include <QList>

class AudioCaptureSession;

// The service's audio encoder settings: the codec (linear PCM as the input delivers it, FLAC,
// Opus, Vorbis or MP3), the format the session asks the device for at the next recording, and
// for the compressed codecs the quality or bit rate their encoder gets (see AudioFileEncoder
// for the table). Read back, they are the format in use with the codec the container gave.
//
// A child of the session, made and deleted by the service; lives on the service's thread.
class AudioEncoderControl : public QAudioEncoderSettingsControl
{
    Q_OBJECT
public:
    explicit AudioEncoderControl(QObject *parent);
    ~AudioEncoderControl() override;

    QStringList supportedAudioCodecs() const override;
    QString codecDescription(const QString &codecName) const override;
    QList<int> supportedSampleRates(const QAudioEncoderSettings &settings,
                                    bool *continuous = nullptr) const override;
    QAudioEncoderSettings audioSettings() const override;
    void setAudioSettings(const QAudioEncoderSettings &settings) override;

private:
    void listSampleRates();

    AudioCaptureSession *session;
    // Every rate any input device offers, once each, ascending: taken when the control is
    // made, and again whenever our backends report a change of devices (CaptureDeviceWatch).
    QList<int> sampleRates;
};

#endif // AUDIOENCODERCONTROL_H
