// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef LIVELINE_H
#define LIVELINE_H

#include <QMediaRecorder>
#include <QString>

class LevelMeter;

// Composes the status line shown while recording: state, elapsed time, a level bar per
// channel, the loudest level, clipped samples, the time left, the file and the keys. The bars
// take what the terminal has left; the hint, then the file name, give way before the bars get
// too narrow to read.
//
// Owned by ClipRecorder, which asks for a line on each tick of its live timer, on the main
// thread; the console shows it.
class LiveLine
{
public:
    LiveLine(bool interactive, double seconds);

    // Takes the meter's peaks since the last line, so each line shows what came since.
    QString compose(QMediaRecorder::Status status, qint64 elapsedMs, LevelMeter &meter,
                    const QString &fileLabel) const;

    static QString elapsedText(qint64 ms);

private:
    bool interactive;
    double seconds;
};

#endif // LIVELINE_H
