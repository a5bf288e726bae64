// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef LEVELMETER_H
#define LEVELMETER_H

#include <QAudioFormat>
#include <QString>
#include <QVector>

class QAudioBuffer;

// The peak level of every channel of the audio qrecord is capturing, for its live status line.
// Blocks of samples go in as the probe delivers them; the status line takes the highest level
// each channel reached since it last looked, as a fraction of full scale (0 silence, 1 the
// largest sample the format can hold), and draws it on a decibel scale.
//
// Owned by the recorder and used on its thread only. Plain arithmetic, no Qt object, so the
// test links it directly.
class LevelMeter
{
public:
    // The level of the loudest sample per channel; a trailing partial frame is ignored, and a
    // format the meter cannot read (compressed, not whole bytes) gives an empty list.
    static QVector<qreal> peaks(const char *data, qint64 bytes, const QAudioFormat &format);

    void add(const char *data, qint64 bytes, const QAudioFormat &format);
    void add(const QAudioBuffer &buffer);

    // The peaks since the previous call (or the first block), then starts afresh. The list
    // keeps its channel count while nothing new arrived, with every level at 0.
    QVector<qreal> takePeaks();

    // Level as decibels relative to full scale; silence gives -infinity.
    static qreal decibels(qreal level);

    // How many of `width` cells a level fills on a scale from floorDb (empty) to 0 dB (full),
    // rounded to the nearest cell. Any sound at all fills at least one cell.
    static int cells(qreal level, int width, qreal floorDb = -60.0);

    // One bar per channel, "[####----] [###-----]", each `width` cells wide.
    static QString bars(const QVector<qreal> &levels, int width);

private:
    QVector<qreal> held;
};

#endif // LEVELMETER_H
