// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef OUTPUTFILERULES_H
#define OUTPUTFILERULES_H

#include <QDir>
#include <QString>

// Where a recording goes and what it is called. The session turns whatever location the client
// asked for (nothing, a file, a directory, a relative name) into one absolute local file path
// with these rules when a recording starts. They read nothing but their arguments and the
// file system, and hold no state.
namespace OutputFileRules {

// The absolute path to record into for the requested path text and extension ("wav" or "raw",
// no dot). `generated`, when given, tells whether the name is a numbered clip name, which the
// caller must open without overwriting anything. A path that exists and is no regular file (a
// FIFO, a device) is taken as it is, without the extension.
QString resolveOutputPath(const QString &requested, const QString &extension,
                          bool *generated = nullptr);

// The first writable of ~/Documents, ~/My Documents, home, the current and the temporary
// directory; the relative current directory when none qualifies.
QDir defaultOutputDirectory();

// clip_NNNN.<extension> inside `dir`, one above the highest clip number present there and above
// `after`. Gaps are not reused; when the numbers are exhausted the lowest free one is taken.
QString nextClipPath(const QDir &dir, const QString &extension, int after = 0);

// The number in a clip file name ("clip_0042.wav" gives 42); 0 for anything that is not one.
int clipNumber(const QString &fileName, const QString &extension);

} // namespace OutputFileRules

#endif // OUTPUTFILERULES_H
