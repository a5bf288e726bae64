// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef RECORDINGTAGS_H
#define RECORDINGTAGS_H

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <QVector>

// The tags a recording carries, keyed by the framework's QMediaMetaData names as the client set
// them, and where each key lands in each format: Vorbis comments (FLAC, Ogg Opus, Ogg Vorbis),
// ID3v2.3 frames (MP3, as lame writes them) and RIFF INFO ids (WAV). A key a format has no field
// for is left out of that format; a key that no format knows is kept and written nowhere.
//
// A plain value, copied: the session keeps the client's set, and each take gets a copy when it
// starts, so a change during a take reaches the next one.
class RecordingTags
{
public:
    // A Vorbis comment (field name, value) or a RIFF INFO entry (four-letter id, value).
    struct Field
    {
        QByteArray name;
        QString text;
        bool operator==(const Field &other) const
        {
            return name == other.name && text == other.text;
        }
    };
    // An ID3v2 frame: a text frame (T...), a user text frame (TXXX, with its description) or
    // the comment (COMM, with its language).
    struct Id3Frame
    {
        QByteArray id;
        QString description;
        QString text;
        QByteArray language;
        bool operator==(const Id3Frame &other) const
        {
            return id == other.id && description == other.description && text == other.text
                && language == other.language;
        }
    };

    bool isEmpty() const { return values.isEmpty(); }
    QStringList keys() const { return values.keys(); }
    QVariant value(const QString &key) const { return values.value(key); }
    // Sets `key`; a value with no text (null, empty string or list) removes it. True when the
    // tags changed.
    bool set(const QString &key, const QVariant &value);

    QVector<Field> vorbisComments() const;
    QVector<Id3Frame> id3Frames() const;
    QVector<Field> riffInfo() const;

    // The texts a value is written as: each item of a list, a date as yyyy-MM-dd, a date and
    // time in ISO 8601, anything else as its string; empty texts are dropped.
    static QStringList texts(const QVariant &value);

    bool operator==(const RecordingTags &other) const { return values == other.values; }
    bool operator!=(const RecordingTags &other) const { return values != other.values; }

private:
    QStringList textsOf(const QString &key) const;
    // The date the Date key gives, else the Year key's year alone: one date field per format.
    QString dateText() const;

    QVariantMap values;
};

#endif // RECORDINGTAGS_H
