// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef LEVELMETER_H
#define LEVELMETER_H

#include <QAudioFormat>
#include <QString>
#include <QVector>

class QAudioBuffer;

// The levels of the audio qrecord is capturing, for its live status line and its end-of-take
// summary. Blocks of samples go in as the probe delivers them; the status line takes the
// highest level each channel reached since it last looked, as a fraction of full scale (0
// silence, 1 the largest sample the format can hold), and draws it on a decibel scale with a
// peak-hold mark that stays for a while at the highest recent level. The whole take's peak,
// RMS and count of clipped samples (at either end of the format's range, as sox counts them)
// are kept for the summary.
//
// Owned by the recorder and used on its thread only. Plain arithmetic, no Qt object, so the
// test links it directly.
class LevelMeter
{
public:
    // The level of the loudest sample per channel; a trailing partial frame is ignored, and a
    // format the meter cannot read (compressed, not whole bytes) gives an empty list.
    static QVector<qreal> peaks(const char *data, qint64 bytes, const QAudioFormat &format);

    // What the whole take held so far: the peak and RMS over every channel, as fractions of
    // full scale, and the samples at full scale.
    struct Totals
    {
        qreal peak = 0;
        qreal rms = 0;
        qint64 clipped = 0;
        qint64 samples = 0;
    };

    void add(const char *data, qint64 bytes, const QAudioFormat &format);
    void add(const QAudioBuffer &buffer);

    // The peaks since the previous call (or the first block), then starts afresh. The list
    // keeps its channel count while nothing new arrived, with every level at 0. Each call also
    // moves the peak-hold marks on: a mark stays `holdLooks` calls, then follows the peaks.
    QVector<qreal> takePeaks();
    QVector<qreal> holds() const { return holdLevels; }
    Totals totals() const;
    qint64 clipped() const { return clippedSamples; }

    static constexpr int holdLooks = 15;

    // Level as decibels relative to full scale; silence gives -infinity.
    static qreal decibels(qreal level);

    // How many of `width` cells a level fills on a scale from floorDb (empty) to 0 dB (full),
    // rounded to the nearest cell. Any sound at all fills at least one cell.
    static int cells(qreal level, int width, qreal floorDb = -60.0);

    // One bar per channel, "[####----] [###-----]", each `width` cells wide; a hold level
    // beyond the bar shows as "|" in its cell ("[###--|--]").
    static QString bars(const QVector<qreal> &levels, int width,
                        const QVector<qreal> &holds = QVector<qreal>());

    // "-6.0 dB" (one decimal; "-inf dB" for silence).
    static QString decibelText(qreal level, int decimals = 1);

private:
    QVector<qreal> held;
    QVector<qreal> holdLevels;
    QVector<int> holdAge;
    qreal takePeak = 0;
    double squares = 0;
    qint64 samples = 0;
    qint64 clippedSamples = 0;
};

#endif // LEVELMETER_H
