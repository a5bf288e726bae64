// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef CLIPNAMES_H
#define CLIPNAMES_H

#include <QHash>
#include <QString>

// The name the plugin will give the next take in a folder, as the window shows it before the
// take: clip_NNNN.<suffix>, one above the highest number there. The suffix is the one the
// plugin gave the last take in the same container and codec, and before any take the one it
// is known to give. Plain values, owned by the recorder window, GUI thread.
class ClipNames
{
public:
    // The file of a take just started in this container and codec: its suffix is the one to
    // expect from now on.
    void learn(const QString &container, const QString &codec, const QString &fileName);
    QString suffix(const QString &container, const QString &codec) const;
    // In `folder`, counting every entry whose name matches in any letter case.
    QString next(const QString &folder, const QString &container, const QString &codec) const;

private:
    QHash<QString, QString> learned; // container and codec -> suffix of the last take
};

#endif // CLIPNAMES_H
