// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "tagspec.h"

#include <QMediaMetaData>

namespace {

// Translates a KEY=VALUE text into a metadata key and a typed value. One table drives both
// directions: parse() searches it by either spelling of a key, and names() lists its first column,
// which also supplies the error for an unknown key. A new row is thus accepted and listed at once,
// but is stored as text unless parse() treats its key as numeric.
struct Name
{
    const char *comment; // the Vorbis comment's name
    QString key;
};

// ARTIST is who performs: QMediaMetaData's contributing artist (AUTHOR is its author).
const Name tagNames[] = {
    { "TITLE", QMediaMetaData::Title },
    { "SUBTITLE", QMediaMetaData::SubTitle },
    { "ARTIST", QMediaMetaData::ContributingArtist },
    { "AUTHOR", QMediaMetaData::Author },
    { "ALBUMARTIST", QMediaMetaData::AlbumArtist },
    { "COMPOSER", QMediaMetaData::Composer },
    { "ALBUM", QMediaMetaData::AlbumTitle },
    { "TRACKNUMBER", QMediaMetaData::TrackNumber },
    { "GENRE", QMediaMetaData::Genre },
    { "COMMENT", QMediaMetaData::Comment },
    { "DESCRIPTION", QMediaMetaData::Description },
    { "KEYWORDS", QMediaMetaData::Keywords },
    { "LANGUAGE", QMediaMetaData::Language },
    { "COPYRIGHT", QMediaMetaData::Copyright },
    { "PUBLISHER", QMediaMetaData::Publisher },
    { "DATE", QMediaMetaData::Date },
    { "YEAR", QMediaMetaData::Year },
};

} // namespace

bool TagSpec::parse(const QString &text, TagSpec *tag, QString *error)
{
    const int equals = text.indexOf(QLatin1Char('='));
    // Zero is refused too, as "=x" has no key. The first equals sign splits the text, so
    // "TITLE=a=b" gives the value "a=b", and "TITLE=" gives an empty one.
    if (equals <= 0) {
        *error = QStringLiteral("takes KEY=VALUE, not '%1'").arg(text);
        return false;
    }
    const QString key = text.left(equals);
    const QString value = text.mid(equals + 1);
    for (const Name &name : tagNames) {
        if (key.compare(QLatin1String(name.comment), Qt::CaseInsensitive) != 0
            && key.compare(name.key, Qt::CaseInsensitive) != 0)
            continue;
        // The key is stored before the value is checked, so the tag is complete only when parse()
        // returns true.
        tag->key = name.key;
        if (name.key == QMediaMetaData::TrackNumber || name.key == QMediaMetaData::Year) {
            bool ok = false;
            const int number = value.toInt(&ok);
            // The whole value must be an integer: "7" passes, while "7/12", "-1" and an empty
            // value are refused.
            if (!ok || number < 0) {
                *error = QStringLiteral("%1 takes a number, not '%2'")
                             .arg(QLatin1String(name.comment), value);
                return false;
            }
            tag->value = number;
        } else {
            tag->value = value;
        }
        return true;
    }
    *error = QStringLiteral("knows no tag '%1'; it knows %2")
                 .arg(key, names().join(QStringLiteral(", ")));
    return false;
}

QStringList TagSpec::names()
{
    QStringList list;
    for (const Name &name : tagNames)
        list << QString::fromLatin1(name.comment);
    return list;
}
