// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef TAGSPEC_H
#define TAGSPEC_H

#include <QString>
#include <QStringList>
#include <QVariant>

// Tags as qrecord's --tag KEY=VALUE takes them: KEY is a Vorbis comment's usual name (TITLE,
// ARTIST, ALBUM, DATE, COMMENT, ..., as flac -T and opusenc --comment take them) or a
// QMediaMetaData key's (Title, ContributingArtist, ...), in any case. Each becomes the
// QMediaMetaData key the recorder takes through QMediaRecorder::setMetaData.
//
// A value type; the parser is a plain function.
struct TagSpec
{
    QString key; // a QMediaMetaData key
    QVariant value;

    // False, with `error` saying why, when `text` is no KEY=VALUE with a known KEY or the value
    // does not fit it (TRACKNUMBER and YEAR take numbers).
    static bool parse(const QString &text, TagSpec *tag, QString *error);
    // The Vorbis comment names parse() knows, for messages and the completion.
    static QStringList names();
};

#endif // TAGSPEC_H
