// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "liveline.h"

#include "console.h"
#include "levelmeter.h"

#include <QStringList>
#include <QVector>

namespace {

// The line drops its hint and file name before its bars get narrower than this.
constexpr int minimumBarCells = 8;

} // namespace

LiveLine::LiveLine(bool interactive, double seconds)
    : interactive(interactive)
    , seconds(seconds)
{
}

// Fractions of a tenth are cut off, not rounded, and minutes run on past 59 as there is no hours
// field: 61250 ms is 612 tenths, shown as 01:01.2.
QString LiveLine::elapsedText(qint64 ms)
{
    const qint64 tenths = ms / 100;
    return QStringLiteral("%1:%2.%3")
        .arg(tenths / 600, 2, 10, QLatin1Char('0'))
        .arg(tenths / 10 % 60, 2, 10, QLatin1Char('0'))
        .arg(tenths % 10);
}

QString LiveLine::compose(QMediaRecorder::Status status, qint64 elapsedMs, LevelMeter &meter,
                          const QString &fileLabel) const
{
    QString state;
    switch (status) {
    case QMediaRecorder::RecordingStatus:
        state = QStringLiteral("Recording");
        break;
    case QMediaRecorder::PausedStatus:
        // Padded to the length of "Recording", so the bars stay put when the state changes.
        state = QStringLiteral("Paused   ");
        break;
    default:
        state = QStringLiteral("Starting ");
        break;
    }
    // Call this once per line and before holds() below: it empties the meter's peaks and moves the
    // hold marks on.
    const QVector<qreal> levels = meter.takePeaks();
    qreal loudest = 0;
    for (const qreal level : levels)
        loudest = qMax(loudest, level);
    const bool paused = status == QMediaRecorder::PausedStatus;
    const QString hint = !interactive ? QStringLiteral("Ctrl-C: stop")
        : paused                      ? QStringLiteral("space: resume, q: stop")
                                      : QStringLiteral("space: pause, q: stop");
    QStringList after { LevelMeter::decibelText(loudest).rightJustified(8),
                        QStringLiteral("Clip:%1").arg(meter.clipped()) };
    // Elapsed time may pass the limit, so the time left stops at 0.
    if (seconds > 0)
        after << QStringLiteral("left ")
                + elapsedText(qMax<qint64>(0, qint64(seconds * 1000.0) - elapsedMs));
    const QString before = state + QLatin1Char(' ') + elapsedText(elapsedMs);

    // One bar per channel ("[" cells "] ").
    const int channels = qMax(1, int(levels.size()));
    // Fullest first; the loop keeps the first set that leaves the bars enough cells, else the
    // last.
    const QStringList extras[] = { { fileLabel, hint }, { fileLabel }, {} };
    int width = 0;
    QString rest;
    for (const QStringList &extra : extras) {
        rest = (after + extra).join(QStringLiteral("  "));
        // The 4 is the two double-space separators; one column stays free. With 80 columns,
        // stereo, "take.wav" and interactive keys, the full set leaves 9, or 1 cell a bar; without
        // the hint 32 remain, giving 13.
        const int room = Console::columns() - 1 - int(before.size()) - int(rest.size()) - 4;
        width = qBound(3, room / channels - 3, 60);
        if (room / channels - 3 >= minimumBarCells)
            break;
    }
    return before + QStringLiteral("  ") + LevelMeter::bars(levels, width, meter.holds())
        + QStringLiteral("  ") + rest;
}
