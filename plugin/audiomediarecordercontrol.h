// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef AUDIOMEDIARECORDERCONTROL_H
#define AUDIOMEDIARECORDERCONTROL_H

#include <QMediaRecorderControl>

class AudioCaptureSession;

// The framework recorder's handle on the session: every operation forwards to the session, and
// the session's signals are relayed as the control's own. A child of the session, made and
// deleted by the service; lives on the service's thread.
class AudioMediaRecorderControl : public QMediaRecorderControl
{
    Q_OBJECT
public:
    explicit AudioMediaRecorderControl(QObject *parent);
    ~AudioMediaRecorderControl() override;

    QUrl outputLocation() const override;
    bool setOutputLocation(const QUrl &location) override;
    QMediaRecorder::State state() const override;
    QMediaRecorder::Status status() const override;
    qint64 duration() const override;
    bool isMuted() const override;
    qreal volume() const override;
    void applySettings() override;

    // Already slots of QMediaRecorderControl; declaring them as slots again would add methods
    // to this class's meta-object that the framework's does not have.
    void setState(QMediaRecorder::State state) override;
    void setMuted(bool muted) override;
    void setVolume(qreal volume) override;

private:
    AudioCaptureSession *session;
};

#endif // AUDIOMEDIARECORDERCONTROL_H
