// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef AUDIOCAPTURESERVICE_H
#define AUDIOCAPTURESERVICE_H

#include <QMediaService>

class AudioAvailabilityControl;
class AudioCaptureSession;
class AudioContainerControl;
class AudioEncoderControl;
class AudioInputSelector;
class AudioMediaRecorderControl;
class AudioMetaDataWriterControl;

// One audio-source service: a recording session and the controls through which the framework
// drives it. Made by the plugin without a parent and deleted by the framework through
// release(). The settings, metadata, recorder and availability controls are children of the
// session and are handed out again on every request; probe controls are made anew per request
// and are children of the service, so they outlive the session and its file never points at a
// dead probe. A released probe control is unregistered and deleted; at the latest, the service
// deletes it.
class AudioCaptureService : public QMediaService
{
    Q_OBJECT
public:
    explicit AudioCaptureService(QObject *parent = nullptr);
    ~AudioCaptureService() override;

    QMediaControl *requestControl(const char *name) override;
    void releaseControl(QMediaControl *control) override;

private:
    AudioCaptureSession *session;
    AudioEncoderControl *encoderControl;
    AudioContainerControl *containerControl;
    AudioInputSelector *inputSelector;
    AudioMediaRecorderControl *recorderControl;
    AudioMetaDataWriterControl *metaDataControl;
    AudioAvailabilityControl *availabilityControl;
};

#endif // AUDIOCAPTURESERVICE_H
