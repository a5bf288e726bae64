// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef LEVELMETER_H
#define LEVELMETER_H

#include <QAudioFormat>
#include <QString>
#include <QVector>

class QAudioBuffer;

// The levels of audio being captured, for a live meter and an end-of-take summary; qrecord's
// status line and the recorder example's meter widget both draw from it. Blocks of samples go
// in as a probe delivers them; the display takes, per channel, the highest level and the RMS
// reached since it last looked, as fractions of full scale (0 silence, 1 the largest sample
// the format can hold), a peak-hold mark that stays for a while at the highest recent level,
// and whether any sample clipped (sat at either end of the format's range, as sox counts
// them). The whole take's peak, RMS and count of clipped samples are kept for the summary.
//
// A block costs one tight loop chosen once per format: integer magnitudes and squares per
// sample, the scale to full scale and any decibels only per block or per look. Owned by its
// user and used on one thread. Plain arithmetic, no Qt object, so tests link it directly.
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

    // One look at the meter, one entry per channel: the peak and RMS since the previous look,
    // the peak-hold mark, and whether a sample clipped since the previous look.
    struct Look
    {
        QVector<qreal> peaks;
        QVector<qreal> rms;
        QVector<qreal> holds;
        QVector<bool> clipped;
    };

    void add(const char *data, qint64 bytes, const QAudioFormat &format);
    void add(const QAudioBuffer &buffer);

    // The levels since the previous look (or the first block), then starts afresh. The lists
    // keep their channel count while nothing new arrived, with every level at 0. Each look
    // also moves the peak-hold marks on: a mark stays `holdLooks` looks, then follows the
    // peaks.
    Look take();
    QVector<qreal> takePeaks() { return take().peaks; }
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

    // What one channel of one block held, before scaling: the magnitudes and squares in the
    // format's own units (integer steps, or the float value itself).
    struct ChannelSums
    {
        double peak = 0;
        double squares = 0;
        qint64 clipped = 0;
    };
    using Scan = void (*)(const uchar *data, qint64 frames, int channels, ChannelSums *sums);

private:
    // The loop for a format, and the factor from its units to fractions of full scale; null
    // for a format the meter cannot read.
    static Scan scanFor(const QAudioFormat &format, double *scale);
    void setFormat(const QAudioFormat &format);

    QAudioFormat scanFormat;
    Scan scan = nullptr;
    double scale = 0;
    QVector<ChannelSums> blockSums;

    QVector<qreal> held;
    QVector<double> heldSquares;
    QVector<bool> heldClipped;
    qint64 heldFrames = 0;
    QVector<qreal> holdLevels;
    QVector<int> holdAge;
    qreal takePeak = 0;
    double squares = 0;
    qint64 samples = 0;
    qint64 clippedSamples = 0;
};

#endif // LEVELMETER_H
