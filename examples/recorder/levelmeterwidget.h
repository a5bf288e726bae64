// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef LEVELMETERWIDGET_H
#define LEVELMETERWIDGET_H

#include "levelmeter.h"

#include <QWidget>

class QAudioBuffer;
class QTimer;

// A level meter with one bar per channel: the RMS as a solid bar, the peak as a lighter bar
// beyond it, a peak-hold mark, the peak and RMS in dBFS as text, and a clip indicator that
// stays lit until the next recording (or a click on the meter). Fed by a QAudioProbe's
// buffers; the arithmetic is the shared LevelMeter's, the widget only looks at it 20 times a
// second and paints. Lives on the GUI thread, owned by the recorder window.
class LevelMeterWidget : public QWidget
{
    Q_OBJECT
public:
    explicit LevelMeterWidget(QWidget *parent = nullptr);

    // The levels of the last look, per channel, in dBFS (-infinity for silence); the tests
    // and screen readers read them, the painting draws them.
    int channelCount() const { return int(look.peaks.size()); }
    qreal peakDb(int channel) const;
    qreal rmsDb(int channel) const;
    bool clipped(int channel) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

public slots:
    void addBuffer(const QAudioBuffer &buffer);
    // A new recording: an empty meter, clip indicators off, looks running.
    void start();
    // The same recording goes on after a pause: the clip indicators stay.
    void resume();
    // Recording ended or paused: the bars fall to nothing, the clip indicators stay.
    void stop();
    void resetClips();
    // The shape of the audio to come, before any of it arrived: this many silent rows (the
    // channel count chosen for the next take).
    void setChannelCount(int channels);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void takeLook();
    void describe();

    LevelMeter meter;
    LevelMeter::Look look;
    QVector<bool> clipLatched;
    QTimer *looks;
};

#endif // LEVELMETERWIDGET_H
