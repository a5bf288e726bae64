// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

// Where each key of the framework's metadata lands in each format (Vorbis comments, ID3v2.3
// frames, RIFF INFO ids), and the WAV LIST/INFO chunk: its bytes, and its place after the audio
// of a finalised file.

#include "recordingtags.h"
#include "testsupport.h"
#include "wavheader.h"
#include "wavinfochunk.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QMediaMetaData>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cerrno>

#include <unistd.h>

// QFETCH takes the fields out of a QVariant, which needs the vector type registered with the
// meta-type system.
Q_DECLARE_METATYPE(QVector<RecordingTags::Field>)

using TestSupport::pcmFormat;
using TestSupport::readFile;

namespace {

// Keeps the order and any repeated names, so a comparison also catches a value that is doubled or
// out of place.
QStringList fieldTexts(const QVector<RecordingTags::Field> &fields)
{
    QStringList texts;
    for (const RecordingTags::Field &field : fields)
        texts.append(QString::fromLatin1(field.name) + QLatin1Char('=') + field.text);
    return texts;
}

// "ID=text", "TXXX:DESCRIPTION=text", "COMM/lang=text".
QStringList frameTexts(const QVector<RecordingTags::Id3Frame> &frames)
{
    QStringList texts;
    for (const RecordingTags::Id3Frame &frame : frames) {
        // Description and language are added only when present, so a frame that should carry
        // neither fails its row if one turns up.
        QString name = QString::fromLatin1(frame.id);
        if (!frame.description.isEmpty())
            name += QLatin1Char(':') + frame.description;
        if (!frame.language.isEmpty())
            name += QLatin1Char('/') + QString::fromLatin1(frame.language);
        texts.append(name + QLatin1Char('=') + frame.text);
    }
    return texts;
}

// RIFF sizes are little-endian whatever the host is, so the expected bytes are built with an
// explicit conversion.
QByteArray littleEndian32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// Decodes as UTF-8 so that the non-ASCII rows reach the tags as the characters written in the
// source.
QString S(const char *text)
{
    return QString::fromUtf8(text);
}

// With no arguments this is an empty list, which is how a row says that a format gets nothing for
// its key.
template<typename... Texts> QStringList L(Texts... texts)
{
    return QStringList { QString::fromUtf8(texts)... };
}

// A QVariantMap iterates in key order, so the order in which a row lists its tags has no effect on
// the order of the set() calls.
RecordingTags tagsFrom(const QVariantMap &map)
{
    RecordingTags tags;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        tags.set(it.key(), it.value());
    return tags;
}

} // namespace

class tst_RecordingTags : public QObject
{
    Q_OBJECT

private slots:
    void mapping_data();
    void mapping();
    void setAndRemove();
    void chunkBytes_data();
    void chunkBytes();
    void append_data();
    void append();
    void appendBeyond4GiB();
    void appendFails();

private:
    // Shared by the file tests, which use different file names in it; the directory and its
    // contents go when the test object is destroyed.
    QTemporaryDir scratch;
};

void tst_RecordingTags::mapping_data()
{
    QTest::addColumn<QVariantMap>("tags");
    QTest::addColumn<QStringList>("vorbis");
    QTest::addColumn<QStringList>("id3");
    QTest::addColumn<QStringList>("riff");

    namespace M = QMediaMetaData;
    const auto one = [](const QString &key, const QVariant &value) {
        return QVariantMap { { key, value } };
    };
    QTest::newRow("Title") << one(M::Title, S("Interview")) << L("TITLE=Interview")
                           << L("TIT2=Interview") << L("INAM=Interview");
    QTest::newRow("SubTitle: no RIFF id")
        << one(M::SubTitle, S("Side A")) << L("SUBTITLE=Side A") << L("TIT3=Side A") << L();
    // One list, three forms: Vorbis repeats the field, ID3 joins the names with a slash, RIFF
    // joins them with a semicolon and a space.
    QTest::newRow("Author, a list")
        << one(M::Author, L("Ann", "Bob")) << L("ARTIST=Ann", "ARTIST=Bob") << L("TPE1=Ann/Bob")
        << L("IART=Ann; Bob");
    QTest::newRow("ContributingArtist")
        << one(M::ContributingArtist, L("Cy")) << L("ARTIST=Cy") << L("TPE1=Cy") << L("IART=Cy");
    // Ann, Cy, Ann becomes Ann, Cy: the author comes first, and a name already present is not
    // added again.
    QTest::newRow("Author and ContributingArtist share the artist, once each")
        << QVariantMap { { M::Author, L("Ann") }, { M::ContributingArtist, L("Cy", "Ann") } }
        << L("ARTIST=Ann", "ARTIST=Cy") << L("TPE1=Ann/Cy") << L("IART=Ann; Cy");
    QTest::newRow("AlbumArtist: no RIFF id")
        << one(M::AlbumArtist, S("Band")) << L("ALBUMARTIST=Band") << L("TPE2=Band") << L();
    QTest::newRow("Composer: no RIFF id")
        << one(M::Composer, L("Ann", "Bob")) << L("COMPOSER=Ann", "COMPOSER=Bob")
        << L("TCOM=Ann/Bob") << L();
    QTest::newRow("AlbumTitle") << one(M::AlbumTitle, S("Field notes")) << L("ALBUM=Field notes")
                                << L("TALB=Field notes") << L("IPRD=Field notes");
    QTest::newRow("TrackNumber, an int")
        << one(M::TrackNumber, 7) << L("TRACKNUMBER=7") << L("TRCK=7") << L("ITRK=7");
    // Unlike the artist and composer frames, the ID3 genre is joined with a semicolon, not a
    // slash.
    QTest::newRow("Genre, a list")
        << one(M::Genre, L("Speech", "Podcast")) << L("GENRE=Speech", "GENRE=Podcast")
        << L("TCON=Speech; Podcast") << L("IGNR=Speech; Podcast");
    QTest::newRow("Comment, no language") << one(M::Comment, S("Take two")) << L("COMMENT=Take two")
                                          << L("COMM/XXX=Take two") << L("ICMT=Take two");
    // The comment frame takes its language from the Language tag, in lower case; TLAN, the Vorbis
    // field and the RIFF id keep the text as it was given.
    QTest::newRow("Comment in a language")
        << QVariantMap { { M::Comment, S("Zwei") }, { M::Language, S("DEU") } }
        << L("COMMENT=Zwei", "LANGUAGE=DEU") << L("TLAN=DEU", "COMM/deu=Zwei")
        << L("ICMT=Zwei", "ILNG=DEU");
    // A comment frame's language has exactly three letters, so a text such as English falls back
    // to XXX there but is still written in full elsewhere.
    QTest::newRow("Comment, a language that is no code")
        << QVariantMap { { M::Comment, S("Two") }, { M::Language, S("English") } }
        << L("COMMENT=Two", "LANGUAGE=English") << L("TLAN=English", "COMM/XXX=Two")
        << L("ICMT=Two", "ILNG=English");
    QTest::newRow("Description") << one(M::Description, S("Room tone"))
                                 << L("DESCRIPTION=Room tone") << L("TXXX:DESCRIPTION=Room tone")
                                 << L("ISBJ=Room tone");
    QTest::newRow("Keywords, a list")
        << one(M::Keywords, L("city", "rain")) << L("KEYWORDS=city", "KEYWORDS=rain")
        << L("TXXX:KEYWORDS=city; rain") << L("IKEY=city; rain");
    QTest::newRow("Language") << one(M::Language, S("fra")) << L("LANGUAGE=fra") << L("TLAN=fra")
                              << L("ILNG=fra");
    QTest::newRow("Copyright") << one(M::Copyright, S("CC BY 4.0")) << L("COPYRIGHT=CC BY 4.0")
                               << L("TCOP=CC BY 4.0") << L("ICOP=CC BY 4.0");
    QTest::newRow("Publisher: no RIFF id")
        << one(M::Publisher, S("Radio")) << L("ORGANIZATION=Radio") << L("TPUB=Radio") << L();
    // ID3v2.3 splits the date into a year and a day-month pair, so 9 March is 0903 and not 0309.
    QTest::newRow("Date, a QDate") << one(M::Date, QDate(2026, 3, 9)) << L("DATE=2026-03-09")
                                   << L("TYER=2026", "TDAT=0903") << L("ICRD=2026-03-09");
    QTest::newRow("Date, a QDateTime")
        << one(M::Date, QDateTime(QDate(2026, 3, 9), QTime(8, 5, 1), Qt::UTC))
        << L("DATE=2026-03-09T08:05:01Z") << L("TYER=2026", "TDAT=0903")
        << L("ICRD=2026-03-09T08:05:01Z");
    // Vorbis and RIFF take the text as it stands, but the ID3 frames need digits, so without a
    // real date neither of them is written.
    QTest::newRow("Date, free text: no ID3 date")
        << one(M::Date, S("spring")) << L("DATE=spring") << L() << L("ICRD=spring");
    QTest::newRow("Year, an int") << one(M::Year, 2025) << L("DATE=2025") << L("TYER=2025")
                                  << L("ICRD=2025");
    // The three formats have a single place for both keys, so 1999 must not show up anywhere. 2112
    // is 21 December, day first.
    QTest::newRow("Date and Year: the date wins")
        << QVariantMap { { M::Date, QDate(2026, 12, 21) }, { M::Year, 1999 } }
        << L("DATE=2026-12-21") << L("TYER=2026", "TDAT=2112") << L("ICRD=2026-12-21");
    QTest::newRow("non-ASCII kept as it is")
        << one(M::Title, S("Grüße שלום 🎙")) << L("TITLE=Grüße שלום 🎙")
        << L("TIT2=Grüße שלום 🎙") << L("INAM=Grüße שלום 🎙");
    // Such a key is skipped on output and must not cause a frame or field with a made-up name.
    QTest::newRow("a key no format knows") << one(S("Mood"), S("calm")) << L() << L() << L();
    QTest::newRow("blank items of a list are dropped")
        << one(M::Genre, L(" ", "Speech", "")) << L("GENRE=Speech") << L("TCON=Speech")
        << L("IGNR=Speech");
}

void tst_RecordingTags::mapping()
{
    QFETCH(QVariantMap, tags);
    QFETCH(QStringList, vorbis);
    QFETCH(QStringList, id3);
    QFETCH(QStringList, riff);

    const RecordingTags recorded = tagsFrom(tags);
    QCOMPARE(fieldTexts(recorded.vorbisComments()), vorbis);
    QCOMPARE(frameTexts(recorded.id3Frames()), id3);
    QCOMPARE(fieldTexts(recorded.riffInfo()), riff);
}

// set() returns whether the stored tags changed, not whether the value was accepted: the same
// title a second time gives false, a different one true.
void tst_RecordingTags::setAndRemove()
{
    RecordingTags tags;
    QVERIFY(tags.isEmpty());
    QVERIFY(tags.set(QMediaMetaData::Title, QStringLiteral("A")));
    QVERIFY(!tags.set(QMediaMetaData::Title, QStringLiteral("A")));
    QVERIFY(tags.set(QMediaMetaData::Title, QStringLiteral("B")));
    QCOMPARE(tags.value(QMediaMetaData::Title), QVariant(QStringLiteral("B")));
    QVERIFY(tags.set(QMediaMetaData::Year, 2026));
    QCOMPARE(tags.keys(), (QStringList { QMediaMetaData::Title, QMediaMetaData::Year }));

    // Nothing to write is no value: an empty text, an empty or blank list, a null variant.
    QVERIFY(tags.set(QMediaMetaData::Title, QString()));
    // The empty text above already removed the title, so removing it again changes nothing and
    // returns false. The year is still held, so clearing it returns true.
    QVERIFY(!tags.set(QMediaMetaData::Title, QVariant()));
    QVERIFY(tags.set(QMediaMetaData::Year, QVariant()));
    QVERIFY(!tags.set(QMediaMetaData::Genre, QStringList { QStringLiteral(" ") }));
    QVERIFY(tags.isEmpty());
}

// A LIST size counts INFO and each entry with its 8-byte head and pad: for the odd and even texts,
// 4 + (8 + 3 + 1) + (8 + 4) = 28. An entry's own size leaves its pad out, so "Ab" says 3 while it
// takes up 4.
void tst_RecordingTags::chunkBytes_data()
{
    QTest::addColumn<QVector<RecordingTags::Field>>("fields");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("none: no chunk") << QVector<RecordingTags::Field>() << QByteArray();
    // "Ab" + NUL is 3 bytes and gets a pad byte; "abc" + NUL is 4 and gets none.
    QTest::newRow("odd and even texts")
        << QVector<RecordingTags::Field> { { "INAM", QStringLiteral("Ab") },
                                           { "IART", QStringLiteral("abc") } }
        << QByteArray("LIST") + littleEndian32(4 + 12 + 12) + "INFO" + "INAM" + littleEndian32(3)
            + QByteArray("Ab\0\0", 4) + "IART" + littleEndian32(4) + QByteArray("abc\0", 4);
    // One character but two bytes in UTF-8: with the NUL the size is 3, and a pad byte makes it 4.
    // A size counted in characters would be 2.
    QTest::newRow("UTF-8, sized in bytes")
        << QVector<RecordingTags::Field> { { "ICMT", QString::fromUtf8("é") } }
        << QByteArray("LIST") + littleEndian32(4 + 12) + "INFO" + "ICMT" + littleEndian32(3)
            + QByteArray("\xc3\xa9\0\0", 4);
}

void tst_RecordingTags::chunkBytes()
{
    QFETCH(QVector<RecordingTags::Field>, fields);
    QFETCH(QByteArray, expected);
    QCOMPARE(WavInfoChunk::build(fields), expected);
}

void tst_RecordingTags::append_data()
{
    QTest::addColumn<int>("audioBytes");
    QTest::addColumn<QByteArray>("pad");

    QTest::newRow("even audio") << 1000 << QByteArray();
    // Chunks start at even offsets, so a LIST right after 999 bytes of audio would be misplaced.
    QTest::newRow("odd audio: a pad byte after the data chunk") << 999 << QByteArray(1, '\0');
    QTest::newRow("no audio") << 0 << QByteArray();
}

void tst_RecordingTags::append()
{
    QFETCH(int, audioBytes);
    QFETCH(QByteArray, pad);

    const QString path = scratch.filePath(QStringLiteral("append.wav"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    WavHeader header;
    // 8-bit mono has one byte per frame, so an odd byte count is still a whole number of frames.
    QVERIFY(header.start(file, pcmFormat(8000, 1, 8, QAudioFormat::UnSignedInt)));
    const QByteArray audio = TestSupport::rampBytes(0, 0, audioBytes);
    QCOMPARE(file.write(audio), qint64(audioBytes));
    // QFile buffers its writes while finalise() and append() work on the descriptor; without the
    // flush, audio could still be in memory when they run.
    QVERIFY(file.flush());
    QVERIFY(header.finalise(file.handle()));

    const QByteArray chunk = WavInfoChunk::build(
        { { "INAM", QStringLiteral("Take") }, { "ICMT", QStringLiteral("x") } });
    QVERIFY(WavInfoChunk::append(file.handle(), chunk));
    file.close();

    // The header's data size is the audio's; the RIFF size counts the pad and the chunk.
    const QByteArray bytes = readFile(path);
    // "Take" takes 14 bytes with its head, NUL and pad, "x" takes 10, and LIST, size and INFO 12:
    // a chunk of 36. Odd audio thus adds 999 + 1 + 36 bytes to the header.
    const qint64 fileSize = WavHeader::Size + audioBytes + pad.size() + chunk.size();
    QCOMPARE(bytes.size(), fileSize);
    // The RIFF size leaves out its own first 8 bytes, the id and the size field.
    QCOMPARE(bytes.mid(4, 4), littleEndian32(quint32(fileSize - 8)));
    QCOMPARE(bytes.mid(40, 4), littleEndian32(quint32(audioBytes)));
    QCOMPARE(bytes.mid(WavHeader::Size, audioBytes), audio);
    // Without a length, mid() runs to the end of the file, so this also proves that nothing
    // follows the chunk.
    QCOMPARE(bytes.mid(WavHeader::Size + audioBytes), pad + chunk);
}

void tst_RecordingTags::appendBeyond4GiB()
{
    // A file whose sizes no longer fit the header is read to its end: a chunk after its audio
    // would be read as audio, so it is left out and the file stays as it is.
    const QString path = scratch.filePath(QStringLiteral("big.wav"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite | QIODevice::Truncate));
    WavHeader header;
    QVERIFY(header.start(file, pcmFormat(8000, 1, 8, QAudioFormat::UnSignedInt)));
    QVERIFY(file.flush());
    // The RIFF size is 4294967272 and still fits 32 bits, but the chunk of 26 bytes would make it
    // 4294967298, past the limit of 4294967295.
    const qint64 size = Q_INT64_C(0x100000000) - 16;
    // Extending with ftruncate() writes no data, so the test needs hardly any disk space where
    // sparse files are supported.
    if (::ftruncate(file.handle(), off_t(size)) != 0)
        QSKIP("the scratch file system has no sparse 4 GiB file");
    QVERIFY(header.finalise(file.handle()));
    // Leaving the chunk out is not a failure: append() returns true, and the unchanged size and
    // header checked below show that nothing was written.
    QVERIFY(WavInfoChunk::append(file.handle(),
                                 WavInfoChunk::build({ { "INAM", QStringLiteral("Take") } })));
    QCOMPARE(file.size(), size);
    file.seek(0);
    QCOMPARE(file.read(WavHeader::Size).mid(4, 4), littleEndian32(quint32(size - 8)));
}

void tst_RecordingTags::appendFails()
{
    // A descriptor that cannot write: the failure is returned with its reason, the file stays.
    const QString path = scratch.filePath(QStringLiteral("readonly.wav"));
    QFile writer(path);
    QVERIFY(writer.open(QIODevice::WriteOnly));
    QCOMPARE(writer.write(QByteArray(100, 'x')), qint64(100));
    writer.close();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Cleared first so that an error left over from an earlier call cannot pass for the one
    // expected here.
    errno = 0;
    QVERIFY(!WavInfoChunk::append(file.handle(),
                                  WavInfoChunk::build({ { "INAM", QStringLiteral("Take") } })));
    // Checked before close(), which may set errno itself. EBADF is what a write to a descriptor
    // opened only for reading gives.
    QCOMPARE(errno, EBADF);
    file.close();
    QCOMPARE(readFile(path), QByteArray(100, 'x'));
}

// Runs with a QCoreApplication, so no display is needed. The moc file is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_RecordingTags)
#include "tst_recordingtags.moc"
