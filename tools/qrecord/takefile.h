// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef TAKEFILE_H
#define TAKEFILE_H

#include <QScopedPointer>
#include <QString>
#include <QTemporaryDir>

#include "streamrelay.h"

// The file one take goes to, as qrecord sees it: the name it hands the recorder for the
// location the user gave, the descriptor it holds on the file once recording began, and what
// became of the file by the end.
//
// A name gets the type's extension when it does not end with it, as --help says. A FIFO, a
// device or standard output is written as named: qrecord opens it itself and the recorder
// writes into a relay's pipe (see StreamRelay), through a link with the right name in a
// private directory (the recorder adds its extension to any name without it). A regular file is
// read, cut and described through the descriptor held from the start of the recording, so that a
// name that now means another file (moved, replaced) is never touched.
//
// Owned by the ClipRecorder, on the main thread.
class TakeFile
{
public:
    TakeFile() = default;
    ~TakeFile();
    TakeFile(const TakeFile &) = delete;
    TakeFile &operator=(const TakeFile &) = delete;

    // Sets `recorderLocation` to the absolute name the recorder is to write for `location`
    // ("-": standard output; empty: the recorder's default, left empty). False, with `error`
    // saying why, when the link cannot be made.
    bool prepare(const QString &location, const QString &extension, QString *recorderLocation,
                 QString *error);
    // The recorder has opened `path`: holds it, if it is a regular file. A FIFO is not opened:
    // opening one to read would make qrecord its reader.
    void hold(const QString &path);

    // The held file's descriptor (read and write where allowed), or -1.
    int descriptor() const { return fd; }
    // A FIFO, a pipe or a device: nothing to read back.
    bool isStream() const { return relaying; }
    // The recorder has opened its location: from now on the copy ends when it closes it.
    void recorderOpened() { relay.releaseWriteEnd(); }
    // Waits until what the recorder wrote into a stream has gone on to it.
    void finishStream() { relay.finish(); }
    // What went into the stream, or -1 for a file.
    qint64 streamBytes() const { return relaying ? relay.bytes() : -1; }
    // The location names this process's standard output (/dev/stdout and its kin).
    bool isIntoStdout() const { return intoStdout; }
    // A FIFO or a device as the user named it; empty for other locations.
    QString shownPath() const { return shown; }
    // Empty while the held file is still at the name it had; else what became of it, with
    // `lost` set when it was deleted.
    QString fate(bool *lost = nullptr) const;

    // Why the recorder could not open `path`, as far as the file system tells; empty if it
    // does not.
    static QString openFailureReason(const QString &path);

private:
    QScopedPointer<QTemporaryDir> linkDir;
    StreamRelay relay;
    bool relaying = false;
    QString shown;
    bool intoStdout = false;
    int fd = -1;
    QString heldPath;
};

#endif // TAKEFILE_H
