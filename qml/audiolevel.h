// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef AUDIOLEVEL_H
#define AUDIOLEVEL_H

#include "levelmeter.h"

#include <QAudioProbe>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantList>

class QmlAudioRecorder;

// QML's AudioLevel: the per-channel peak and RMS, in dBFS, of what an AudioRecorder records,
// for a meter. A probe on the recorder feeds a LevelMeter; the levels are looked at and
// published at a steady interval while audio arrives, and fall to silence once it stops. With
// `active` false, or no recorder, no probe is attached, so a meter nobody shows costs nothing.
//
// Created by the QML engine; lives on the GUI thread, where the probe delivers its buffers.
class AudioLevel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QmlAudioRecorder *recorder READ recorder WRITE setRecorder NOTIFY recorderChanged)
    Q_PROPERTY(bool active READ isActive WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(int interval READ interval WRITE setInterval NOTIFY intervalChanged)
    Q_PROPERTY(QVariantList peaks READ peaks NOTIFY levelsChanged)
    Q_PROPERTY(QVariantList rms READ rms NOTIFY levelsChanged)
    Q_PROPERTY(int channelCount READ channelCount NOTIFY levelsChanged)

public:
    explicit AudioLevel(QObject *parent = nullptr);
    ~AudioLevel() override;

    QmlAudioRecorder *recorder() const { return m_recorder; }
    void setRecorder(QmlAudioRecorder *recorder);
    bool isActive() const { return m_active; }
    void setActive(bool active);
    int interval() const { return m_timer.interval(); }
    void setInterval(int ms);

    QVariantList peaks() const { return m_peaks; }
    QVariantList rms() const { return m_rms; }
    int channelCount() const { return m_peaks.size(); }

signals:
    void recorderChanged();
    void activeChanged();
    void intervalChanged();
    void levelsChanged();

private:
    void attach();
    void bufferProbed(const QAudioBuffer &buffer);
    void publish();

    QPointer<QmlAudioRecorder> m_recorder;
    bool m_active = true;
    QAudioProbe m_probe;
    LevelMeter m_meter;
    QTimer m_timer;
    bool m_fresh = false; // a buffer arrived since the last look
    QVariantList m_peaks;
    QVariantList m_rms;
};

#endif // AUDIOLEVEL_H
