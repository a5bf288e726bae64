// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef AUDIOCONTAINERCONTROL_H
#define AUDIOCONTAINERCONTROL_H

#include <QMediaContainerControl>

class AudioCaptureSession;

// The service's choice of container: a WAV file (44-byte header, then PCM), raw headerless
// PCM, FLAC, Ogg (Opus or Vorbis) or MP3. The choice is the session's and applies from the next
// recording that starts a file; the codec set in the encoder settings completes it, and
// containerFormat() reports the container that recording gets.
//
// A child of the session, made and deleted by the service; lives on the service's thread.
class AudioContainerControl : public QMediaContainerControl
{
    Q_OBJECT
public:
    explicit AudioContainerControl(QObject *parent);
    ~AudioContainerControl() override;

    QStringList supportedContainers() const override;
    QString containerFormat() const override;
    void setContainerFormat(const QString &format) override;
    QString containerDescription(const QString &formatMimeType) const override;

private:
    AudioCaptureSession *session;
};

#endif // AUDIOCONTAINERCONTROL_H
