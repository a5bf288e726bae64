// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "recordingtags.h"

#include <QDate>
#include <QDateTime>
#include <QMediaMetaData>
#include <QRegularExpression>

namespace {

// A format's field for one key. The tables are in the order the fields are written; the keys
// are the framework's own strings, looked up when a file starts (they are globals of another
// library, so no static table here may hold them).
struct Mapping
{
    const QString &key;
    const char *field;
};

// The field names of the Xiph recommendations where they have one (ORGANIZATION for the
// publisher), and the names the field's taggers write for the rest (ALBUMARTIST, SUBTITLE,
// COMMENT, COMPOSER). The artist and the contributing artists share ARTIST, one field each.
QVector<Mapping> vorbisMappings()
{
    return {
        { QMediaMetaData::Title, "TITLE" },
        { QMediaMetaData::SubTitle, "SUBTITLE" },
        { QMediaMetaData::Author, "ARTIST" },
        { QMediaMetaData::ContributingArtist, "ARTIST" },
        { QMediaMetaData::AlbumArtist, "ALBUMARTIST" },
        { QMediaMetaData::Composer, "COMPOSER" },
        { QMediaMetaData::AlbumTitle, "ALBUM" },
        { QMediaMetaData::TrackNumber, "TRACKNUMBER" },
        { QMediaMetaData::Genre, "GENRE" },
        { QMediaMetaData::Comment, "COMMENT" },
        { QMediaMetaData::Description, "DESCRIPTION" },
        { QMediaMetaData::Keywords, "KEYWORDS" },
        { QMediaMetaData::Language, "LANGUAGE" },
        { QMediaMetaData::Copyright, "COPYRIGHT" },
        { QMediaMetaData::Publisher, "ORGANIZATION" },
    };
}

// ID3v2.3 text frames; COMM and the TXXX frames are added apart. The date is TYER and TDAT.
QVector<Mapping> id3Mappings()
{
    return {
        { QMediaMetaData::Title, "TIT2" },       { QMediaMetaData::SubTitle, "TIT3" },
        { QMediaMetaData::AlbumArtist, "TPE2" }, { QMediaMetaData::Composer, "TCOM" },
        { QMediaMetaData::AlbumTitle, "TALB" },  { QMediaMetaData::TrackNumber, "TRCK" },
        { QMediaMetaData::Genre, "TCON" },       { QMediaMetaData::Language, "TLAN" },
        { QMediaMetaData::Copyright, "TCOP" },   { QMediaMetaData::Publisher, "TPUB" },
    };
}

// The RIFF INFO ids of the format's own list, with ITRK and ILNG, which ffmpeg and the taggers
// read as well. There is no id for a subtitle, an album artist, a composer or a publisher.
QVector<Mapping> riffMappings()
{
    return {
        { QMediaMetaData::Title, "INAM" },      { QMediaMetaData::Description, "ISBJ" },
        { QMediaMetaData::AlbumTitle, "IPRD" }, { QMediaMetaData::TrackNumber, "ITRK" },
        { QMediaMetaData::Genre, "IGNR" },      { QMediaMetaData::Comment, "ICMT" },
        { QMediaMetaData::Keywords, "IKEY" },   { QMediaMetaData::Language, "ILNG" },
        { QMediaMetaData::Copyright, "ICOP" },
    };
}

// ID3v2.3 separates the performers and the composers with a slash; the INFO list separates
// keywords with a semicolon and a blank, and so does everything else that holds one text.
const QString slash = QStringLiteral("/");
const QString semicolon = QStringLiteral("; ");

void addUnique(QVector<RecordingTags::Field> &fields, RecordingTags::Field field)
{
    if (!fields.contains(field))
        fields.append(std::move(field));
}

QStringList unique(QStringList texts)
{
    texts.removeDuplicates();
    return texts;
}

} // namespace

QStringList RecordingTags::texts(const QVariant &value)
{
    QStringList result;
    const auto add = [&result](const QVariant &item) {
        QString text;
        if (item.userType() == QMetaType::QDate)
            text = item.toDate().toString(Qt::ISODate);
        else if (item.userType() == QMetaType::QDateTime)
            text = item.toDateTime().toString(Qt::ISODate);
        else
            text = item.toString();
        text = text.trimmed();
        if (!text.isEmpty())
            result.append(text);
    };
    if (value.userType() == QMetaType::QStringList || value.userType() == QMetaType::QVariantList) {
        const QVariantList items = value.toList();
        for (const QVariant &item : items)
            add(item);
    } else if (value.isValid()) {
        add(value);
    }
    return result;
}

bool RecordingTags::set(const QString &key, const QVariant &value)
{
    if (texts(value).isEmpty())
        return values.remove(key) > 0;
    const auto found = values.constFind(key);
    if (found != values.constEnd() && found.value() == value)
        return false;
    values.insert(key, value);
    return true;
}

QStringList RecordingTags::textsOf(const QString &key) const
{
    const auto found = values.constFind(key);
    return found == values.constEnd() ? QStringList() : texts(found.value());
}

QString RecordingTags::dateText() const
{
    const QStringList date = textsOf(QMediaMetaData::Date);
    if (!date.isEmpty())
        return date.constFirst();
    const QStringList year = textsOf(QMediaMetaData::Year);
    return year.isEmpty() ? QString() : year.constFirst();
}

QVector<RecordingTags::Field> RecordingTags::vorbisComments() const
{
    QVector<Field> fields;
    const QVector<Mapping> mappings = vorbisMappings();
    for (const Mapping &mapping : mappings) {
        const QStringList items = textsOf(mapping.key);
        for (const QString &text : items)
            addUnique(fields, { mapping.field, text });
    }
    const QString date = dateText();
    if (!date.isEmpty())
        fields.append({ "DATE", date });
    return fields;
}

QVector<RecordingTags::Id3Frame> RecordingTags::id3Frames() const
{
    QVector<Id3Frame> frames;
    const auto add = [&frames](const char *id, const QString &text) {
        if (!text.isEmpty())
            frames.append({ id, QString(), text, QByteArray() });
    };
    add("TPE1",
        unique(textsOf(QMediaMetaData::Author) + textsOf(QMediaMetaData::ContributingArtist))
            .join(slash));
    const QVector<Mapping> mappings = id3Mappings();
    for (const Mapping &mapping : mappings)
        add(mapping.field,
            textsOf(mapping.key).join(mapping.key == QMediaMetaData::Composer ? slash : semicolon));

    // TYER holds the year and TDAT the day and month (DDMM): both from a date in ISO form,
    // the year alone from anything that starts with one.
    const QString date = dateText();
    static const QRegularExpression isoDate(QStringLiteral("^(\\d{4})(?:-(\\d{2})-(\\d{2}))?"));
    const QRegularExpressionMatch parts = isoDate.match(date);
    if (parts.hasMatch()) {
        add("TYER", parts.captured(1));
        if (parts.lastCapturedIndex() == 3)
            add("TDAT", parts.captured(3) + parts.captured(2));
    }

    const QString comment = textsOf(QMediaMetaData::Comment).join(semicolon);
    if (!comment.isEmpty()) {
        // COMM names its language; ISO 639-2's "XXX" where the tags give none.
        const QString language = textsOf(QMediaMetaData::Language).value(0);
        static const QRegularExpression code(QStringLiteral("^[A-Za-z]{3}$"));
        frames.append({ "COMM", QString(), comment,
                        code.match(language).hasMatch() ? language.toLower().toLatin1()
                                                        : QByteArray("XXX") });
    }
    const auto addUser = [&frames, this](const QString &key, const char *description) {
        const QString text = textsOf(key).join(semicolon);
        if (!text.isEmpty())
            frames.append({ "TXXX", QString::fromLatin1(description), text, QByteArray() });
    };
    addUser(QMediaMetaData::Description, "DESCRIPTION");
    addUser(QMediaMetaData::Keywords, "KEYWORDS");
    return frames;
}

QVector<RecordingTags::Field> RecordingTags::riffInfo() const
{
    QVector<Field> fields;
    const QString artists
        = unique(textsOf(QMediaMetaData::Author) + textsOf(QMediaMetaData::ContributingArtist))
              .join(semicolon);
    if (!artists.isEmpty())
        fields.append({ "IART", artists });
    const QVector<Mapping> mappings = riffMappings();
    for (const Mapping &mapping : mappings) {
        const QString text = textsOf(mapping.key).join(semicolon);
        if (!text.isEmpty())
            fields.append({ mapping.field, text });
    }
    const QString date = dateText();
    if (!date.isEmpty())
        fields.append({ "ICRD", date });
    return fields;
}
