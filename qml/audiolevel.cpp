// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "audiolevel.h"

#include "qmlaudiorecorder.h"

// Turns probed audio buffers into decibel lists for a meter. bufferProbed() adds a buffer to
// m_meter and marks m_fresh; publish(), run by m_timer, takes the accumulated look and announces
// it only when the lists differ. A change of recorder or of the active flag goes through attach(),
// which moves the probe.
AudioLevel::AudioLevel(QObject *parent)
    : QObject(parent)
{
    m_timer.setInterval(50);
    connect(&m_timer, &QTimer::timeout, this, &AudioLevel::publish);
    connect(&m_probe, &QAudioProbe::audioBufferProbed, this, &AudioLevel::bufferProbed);
}

AudioLevel::~AudioLevel() = default;

void AudioLevel::setRecorder(QmlAudioRecorder *recorder)
{
    if (recorder == m_recorder)
        return;
    m_recorder = recorder;
    attach();
    emit recorderChanged();
}

void AudioLevel::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    attach();
    emit activeChanged();
}

void AudioLevel::setInterval(int ms)
{
    // The floor is applied before the comparison: 3 becomes 10, and asking for 3 again then
    // changes nothing and emits nothing.
    ms = qMax(10, ms);
    if (ms == m_timer.interval())
        return;
    m_timer.setInterval(ms);
    emit intervalChanged();
}

void AudioLevel::attach()
{
    // The cast picks the QMediaRecorder overload of setSource(), which a bare nullptr would leave
    // ambiguous.
    m_probe.setSource(static_cast<QMediaRecorder *>(nullptr));
    if (m_active && m_recorder)
        m_probe.setSource(m_recorder->recorder());
    else
        publish();
}

void AudioLevel::bufferProbed(const QAudioBuffer &buffer)
{
    m_meter.add(buffer);
    m_fresh = true;
    // With the timer at rest, the first buffer is published at once rather than one interval
    // later.
    if (!m_timer.isActive()) {
        m_timer.start();
        publish();
    }
}

void AudioLevel::publish()
{
    // A look with nothing new shows silence once, then the timer rests until audio comes back.
    const bool fresh = m_fresh;
    m_fresh = false;
    const LevelMeter::Look look = m_meter.take();
    QVariantList peaks;
    QVariantList rms;
    for (int channel = 0; channel < look.peaks.size(); ++channel) {
        peaks.append(LevelMeter::decibels(fresh ? look.peaks.at(channel) : 0));
        rms.append(LevelMeter::decibels(fresh ? look.rms.at(channel) : 0));
    }
    if (!fresh)
        m_timer.stop();
    if (peaks == m_peaks && rms == m_rms)
        return;
    m_peaks = peaks;
    m_rms = rms;
    emit levelsChanged();
}
