// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "clipnames.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRegularExpression>

namespace {

// Predicts the file name of the next take. learn() records the suffix a real take got for its
// container and codec, suffix() prefers that record to its own rules, and next() joins the suffix
// to a number found by scanning the folder.
QString key(const QString &container, const QString &codec)
{
    return container + QLatin1Char(' ') + codec;
}

} // namespace

void ClipNames::learn(const QString &container, const QString &codec, const QString &fileName)
{
    learned.insert(key(container, codec), QFileInfo(fileName).suffix());
}

QString ClipNames::suffix(const QString &container, const QString &codec) const
{
    // Before a take: an Ogg file by its codec, as opusenc and oggenc name them, and any other
    // container by its usual suffix.
    const auto known = learned.constFind(key(container, codec));
    if (known != learned.constEnd())
        return known.value();
    if (container == QLatin1String("audio/x-raw"))
        return QStringLiteral("raw");
    if (container == QLatin1String("audio/ogg"))
        return codec == QLatin1String("audio/x-vorbis") ? QStringLiteral("ogg")
                                                        : QStringLiteral("opus");
    // A type the MIME database does not know has an empty preferred suffix and falls through to
    // the subtype below.
    QString usual = QMimeDatabase().mimeTypeForName(container).preferredSuffix();
    if (!usual.isEmpty())
        return usual;
    // For example, "audio/x-foo" gives "foo".
    return container.section(QLatin1Char('/'), 1).remove(QStringLiteral("x-"));
}

QString ClipNames::next(const QString &folder, const QString &container, const QString &codec) const
{
    const QString extension = suffix(container, codec);
    // The suffix is escaped because it becomes part of a pattern; the anchors keep out names such
    // as clip_0003_old.wav.
    const QRegularExpression pattern(
        QStringLiteral("^clip_(\\d+)\\.%1$").arg(QRegularExpression::escape(extension)),
        QRegularExpression::CaseInsensitiveOption);
    int highest = 0;
    const QStringList entries = QDir(folder).entryList({ QStringLiteral("clip_*.") + extension });
    for (const QString &entry : entries) {
        const QRegularExpressionMatch match = pattern.match(entry);
        // Digits too large for an int convert to 0 and so do not raise the highest number.
        if (match.hasMatch())
            highest = qMax(highest, match.captured(1).toInt());
    }
    // Padded to at least four digits: 12 leads to clip_0013, 9999 to clip_10000, and a folder
    // without clips to clip_0001.
    return QStringLiteral("clip_%1.%2").arg(highest + 1, 4, 10, QLatin1Char('0')).arg(extension);
}
