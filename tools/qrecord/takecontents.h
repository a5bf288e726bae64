// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef TAKECONTENTS_H
#define TAKECONTENTS_H

#include "filetype.h"

#include <QAudioEncoderSettings>
#include <QAudioFormat>
#include <QString>

struct ClipInfo;
class TakeFile;

// Finds what a finished take holds, for the result line: read back through the descriptor
// held since the recording began (never by name), cut to the asked number of frames where the
// type and target allow it; for a FIFO, a pipe or a device, which are never opened again, what
// went into it by the relay's count, the recorder's clock or the probe's.
//
// Made by ClipRecorder on the main thread once the recorder has finalised the file.
class TakeContents
{
public:
    // What the recording itself knows of the take.
    struct Capture
    {
        QAudioFormat format; // as the probe saw it; invalid when nothing was captured
        QAudioEncoderSettings settings; // the recorder's, for a take with no captured audio
        qint64 frames = 0; // counted by the probe
        qint64 durationMs = 0; // the recorder's clock at the end
    };

    TakeContents(FileType::Kind type, double seconds);

    // False with the problem when the take left nothing readable or could not be cut.
    bool describe(const TakeFile &take, const QString &path, const Capture &capture, ClipInfo *info,
                  QString *problem) const;

private:
    const FileType &type;
    double seconds;
};

#endif // TAKECONTENTS_H
