// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "audiomediarecordercontrol.h"

#include "audiocapturesession.h"

// Forwards recorder operations to the session found as the parent object and relays the session's
// signals as the control's own. It stores no recording state, so every query reads the session at
// the time of the call. The constructor wires the relays; the forwarding methods use the session
// pointer unchecked, so the parent has to be an AudioCaptureSession.
AudioMediaRecorderControl::AudioMediaRecorderControl(QObject *parent)
    : QMediaRecorderControl(parent)
    , session(qobject_cast<AudioCaptureSession *>(parent))
{
    if (!session)
        return;
    // What the session calls its position is the duration to the framework; duration() likewise
    // returns position().
    connect(session, SIGNAL(positionChanged(qint64)), this, SIGNAL(durationChanged(qint64)));
    connect(session, SIGNAL(stateChanged(QMediaRecorder::State)), this,
            SIGNAL(stateChanged(QMediaRecorder::State)));
    connect(session, SIGNAL(statusChanged(QMediaRecorder::Status)), this,
            SIGNAL(statusChanged(QMediaRecorder::Status)));
    connect(session, SIGNAL(actualLocationChanged(QUrl)), this,
            SIGNAL(actualLocationChanged(QUrl)));
    connect(session, &AudioCaptureSession::volumeChanged, this,
            &AudioMediaRecorderControl::volumeChanged);
    connect(session, &AudioCaptureSession::mutedChanged, this,
            &AudioMediaRecorderControl::mutedChanged);
    connect(session, SIGNAL(error(int, QString)), this, SIGNAL(error(int, QString)));
}

AudioMediaRecorderControl::~AudioMediaRecorderControl() = default;

QUrl AudioMediaRecorderControl::outputLocation() const
{
    // Reports the session's actual location, not the URL handed to setOutputLocation().
    return session->actualLocation();
}

bool AudioMediaRecorderControl::setOutputLocation(const QUrl &location)
{
    return session->setOutputLocation(location);
}

QMediaRecorder::State AudioMediaRecorderControl::state() const
{
    return session->state();
}

QMediaRecorder::Status AudioMediaRecorderControl::status() const
{
    return session->status();
}

qint64 AudioMediaRecorderControl::duration() const
{
    return session->position();
}

bool AudioMediaRecorderControl::isMuted() const
{
    return session->isMuted();
}

qreal AudioMediaRecorderControl::volume() const
{
    return session->volume();
}

void AudioMediaRecorderControl::applySettings()
{
    // Settings are read by the session when a recording starts; nothing to apply ahead.
}

void AudioMediaRecorderControl::setState(QMediaRecorder::State state)
{
    // Asking for the state the session is already in does nothing, so a repeated request never
    // reaches its setState().
    if (session->state() != state)
        session->setState(state);
}

void AudioMediaRecorderControl::setMuted(bool muted)
{
    session->setMuted(muted);
}

void AudioMediaRecorderControl::setVolume(qreal volume)
{
    session->setVolume(volume);
}
