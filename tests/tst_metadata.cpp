// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

// Tags set through QMediaRecorder::setMetaData(), recorded into every format and read back by
// the field's own readers, which share no code with the plugin: metaflac, opusinfo,
// vorbiscomment, mutagen for ID3v2, a RIFF chunk walk for WAV, and ffprobe across all of them.
// Then what tags must not change: the audio (FLAC's samples, a WAV file read in full by sox,
// python's wave and libsndfile), a killed recorder's tags, and a file recorded without tags.
//
// Started with --record PATH CONTAINER CODEC this program is a minimal recorder with tags set,
// for the killed-recorder case.

#include "testsupport.h"

#include <QAudioRecorder>
#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMediaMetaData>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <csignal>

#include <unistd.h>

using namespace TestSupport;

namespace {

struct Format
{
    const char *name;
    QString container;
    QString codec;
    const char *extension;
};

const Format formats[] = {
    { "wav", QStringLiteral("audio/x-wav"), QString(), "wav" },
    { "flac", QStringLiteral("audio/x-flac"), QString(), "flac" },
    { "opus", QStringLiteral("audio/ogg"), QStringLiteral("audio/x-opus"), "opus" },
    { "vorbis", QStringLiteral("audio/ogg"), QStringLiteral("audio/x-vorbis"), "ogg" },
    { "mp3", QStringLiteral("audio/mpeg"), QString(), "mp3" },
    { "raw", QStringLiteral("audio/x-raw"), QString(), "raw" },
};

const Format &formatNamed(const QString &name)
{
    for (const Format &format : formats) {
        if (name == QLatin1String(format.name))
            return format;
    }
    qFatal("no format %s", qPrintable(name));
}

// Non-ASCII in three kinds: accented Latin, a right-to-left script, and an emoji outside the
// Basic Multilingual Plane (a surrogate pair in ID3's UTF-16).
#define TITLE_TEXT "Grüße aus Köln"
#define AUTHOR_TEXT "דוד לוי"
#define COMMENT_TEXT "Take 🎙 one"
const char titleText[] = TITLE_TEXT;
const char authorText[] = AUTHOR_TEXT;
const char commentText[] = COMMENT_TEXT;

template<typename... Texts> QStringList L(Texts... texts)
{
    return QStringList { QString::fromUtf8(texts)... };
}

// Every key with a value of its own; the Year key goes into a take of its own, since a Date
// holds the year as well and wins over it.
QVariantMap allTags()
{
    namespace M = QMediaMetaData;
    return {
        { M::Title, QString::fromUtf8(titleText) },
        { M::SubTitle, QStringLiteral("Side A") },
        { M::Author, QStringList { QString::fromUtf8(authorText) } },
        { M::AlbumArtist, QStringLiteral("The Band") },
        { M::ContributingArtist, QStringList { QStringLiteral("Guest") } },
        { M::Composer, QStringList { QStringLiteral("Composer") } },
        { M::AlbumTitle, QStringLiteral("Field notes") },
        { M::TrackNumber, 7 },
        { M::Genre, QStringList { QStringLiteral("Speech") } },
        { M::Comment, QString::fromUtf8(commentText) },
        { M::Description, QStringLiteral("Room tone") },
        { M::Keywords, QStringList { QStringLiteral("rain") } },
        { M::Language, QStringLiteral("eng") },
        { M::Copyright, QStringLiteral("CC BY 4.0") },
        { M::Publisher, QStringLiteral("Radio") },
        { M::Date, QDate(2026, 12, 21) },
    };
}

QVariantMap yearTag()
{
    return { { QMediaMetaData::Year, 2025 } };
}

void setTags(QMediaRecorder &recorder, const QVariantMap &tags)
{
    for (auto it = tags.constBegin(); it != tags.constEnd(); ++it)
        recorder.setMetaData(it.key(), it.value());
}

// One default device of the ramp (or another source), delivering `idleAfterBytes` and then
// nothing, as fast as it is read or in real time.
QByteArray device(int sampleSize, int channels, qint64 idleAfterBytes, const char *pacing = "fast",
                  const char *source = "ramp")
{
    return "[{\"name\":\"in\",\"default\":true,\"source\":\"" + QByteArray(source)
        + "\",\"pacing\":\"" + QByteArray(pacing) + "\",\"sampleRates\":[48000],\"channelCounts\":["
        + QByteArray::number(channels) + "],\"sampleSizes\":[" + QByteArray::number(sampleSize)
        + "],\"preferred\":{\"sampleRate\":48000,\"channelCount\":" + QByteArray::number(channels)
        + ",\"sampleSize\":" + QByteArray::number(sampleSize)
        + "},\"idleAfterBytes\":" + QByteArray::number(idleAfterBytes) + "}]";
}

// A tool's standard output in UTF-8, whatever the machine's locale; `ok` says whether it
// exited with 0 (opusinfo says 1 for a stream that has no end, a killed file's).
QByteArray run(const QString &program, const QStringList &arguments, bool *ok = nullptr)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("PYTHONIOENCODING"), QStringLiteral("utf-8"));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    const bool finished = process.waitForFinished(60000);
    const bool succeeded
        = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (ok)
        *ok = succeeded;
    else if (!succeeded)
        qWarning("%s failed: %s", qPrintable(program), process.readAllStandardError().constData());
    return process.readAllStandardOutput();
}

QStringList lines(const QByteArray &text)
{
    QStringList all = QString::fromUtf8(text).split(QLatin1Char('\n'));
    all.removeAll(QString());
    return all;
}

// A Python 3 that has mutagen: the one on PATH may be a developer's own, without it.
QString mutagenPython()
{
    for (const QString &candidate : { QStandardPaths::findExecutable(QStringLiteral("python3")),
                                      QStringLiteral("/usr/bin/python3") }) {
        bool ok = false;
        if (!candidate.isEmpty())
            run(candidate, { QStringLiteral("-c"), QStringLiteral("import mutagen") }, &ok);
        if (ok)
            return candidate;
    }
    return QString();
}

// The ID3v2 frames as mutagen reads them, untranslated: "ID=text", "TXXX:DESC=text",
// "COMM/lang=text". Nothing when the file has no ID3v2 tag.
const char id3Script[] = R"(import sys
from mutagen.id3 import ID3, ID3NoHeaderError
try:
    tag = ID3(sys.argv[1], translate=False)
except ID3NoHeaderError:
    sys.exit(0)
print("version=2.%d" % tag.version[1])
for frame in tag.values():
    text = "/".join(str(t) for t in frame.text)
    if frame.FrameID == "COMM":
        print("COMM/%s=%s" % (frame.lang, text))
    elif frame.FrameID == "TXXX":
        print("TXXX:%s=%s" % (frame.desc, text))
    else:
        print("%s=%s" % (frame.FrameID, text))
)";

struct RiffWalk
{
    bool wellFormed = false;
    QList<QByteArray> chunks; // the ids in file order
    QByteArray data;
    QStringList info; // "ID=text"
};

// Walks the RIFF chunks of a WAV file, as a reader that knows nothing of this writer would:
// the sizes must add up to the file, every chunk padded to an even size.
RiffWalk walkRiff(const QByteArray &file)
{
    RiffWalk walk;
    if (file.size() < 12 || !file.startsWith("RIFF") || file.mid(8, 4) != "WAVE"
        || qFromLittleEndian<quint32>(file.constData() + 4) != quint32(file.size() - 8))
        return walk;
    qint64 at = 12;
    while (at + 8 <= file.size()) {
        const QByteArray id = file.mid(int(at), 4);
        const qint64 size = qFromLittleEndian<quint32>(file.constData() + at + 4);
        const qint64 body = at + 8;
        if (body + size > file.size())
            return walk;
        walk.chunks.append(id);
        if (id == "data")
            walk.data = file.mid(int(body), int(size));
        if (id == "LIST" && file.mid(int(body), 4) == "INFO") {
            qint64 entry = body + 4;
            while (entry + 8 <= body + size) {
                const qint64 length = qFromLittleEndian<quint32>(file.constData() + entry + 4);
                QByteArray text = file.mid(int(entry + 8), int(length));
                while (text.endsWith('\0'))
                    text.chop(1);
                walk.info.append(QString::fromLatin1(file.mid(int(entry), 4)) + QLatin1Char('=')
                                 + QString::fromUtf8(text));
                entry += 8 + length + (length % 2);
            }
        }
        at = body + size + (size % 2);
    }
    walk.wellFormed = at == file.size();
    return walk;
}

// The tags in the format's own terms, read by the format's own reader.
QStringList nativeTags(const QString &path, const QString &format)
{
    if (format == QLatin1String("flac"))
        return lines(run(
            QStringLiteral("metaflac"),
            { QStringLiteral("--no-utf8-convert"), QStringLiteral("--export-tags-to=-"), path }));
    if (format == QLatin1String("vorbis"))
        return lines(run(QStringLiteral("vorbiscomment"),
                         { QStringLiteral("-l"), QStringLiteral("-R"), path }));
    if (format == QLatin1String("opus")) {
        bool ok;
        const QStringList all = lines(run(QStringLiteral("opusinfo"), { path }, &ok));
        QStringList tags;
        const int start = all.indexOf(QStringLiteral("User comments section follows..."));
        for (int i = start + 1;
             start >= 0 && i < all.size() && all.at(i).startsWith(QLatin1Char('\t')); ++i)
            tags.append(all.at(i).mid(1));
        return tags;
    }
    if (format == QLatin1String("mp3"))
        return lines(
            run(mutagenPython(), { QStringLiteral("-c"), QString::fromLatin1(id3Script), path }));
    if (format == QLatin1String("wav"))
        return walkRiff(readFile(path)).info;
    return {};
}

// ffprobe's view: the container's and the first stream's tags, keys in lower case.
QMap<QString, QString> ffprobeTags(const QString &path)
{
    const QJsonObject top
        = QJsonDocument::fromJson(
              run(QStringLiteral("ffprobe"),
                  { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-of"),
                    QStringLiteral("json"), QStringLiteral("-show_entries"),
                    QStringLiteral("format_tags:stream_tags"), path }))
              .object();
    QMap<QString, QString> tags;
    const auto add = [&tags](const QJsonObject &object) {
        for (auto it = object.constBegin(); it != object.constEnd(); ++it)
            tags.insert(it.key().toLower(), it.value().toString());
    };
    add(top.value(QStringLiteral("format")).toObject().value(QStringLiteral("tags")).toObject());
    const QJsonArray streams = top.value(QStringLiteral("streams")).toArray();
    if (!streams.isEmpty())
        add(streams.first().toObject().value(QStringLiteral("tags")).toObject());
    return tags;
}

QString recordFormat(const QString &format, const QVariantMap &tags, const QString &path,
                     qint64 bytes = 9600)
{
    setVirtualDevices(device(16, 2, bytes));
    QAudioRecorder recorder;
    const Format &chosen = formatNamed(format);
    QAudioEncoderSettings settings;
    settings.setCodec(chosen.codec);
    recorder.setEncodingSettings(settings, QVideoEncoderSettings(), chosen.container);
    setTags(recorder, tags);
    if (!recorder.setOutputLocation(QUrl::fromLocalFile(path)))
        return QString();
    return recordUntil(recorder, bytes);
}

QByteArray flacSamples(const QString &path)
{
    return run(QStringLiteral("flac"),
               { QStringLiteral("-d"), QStringLiteral("-s"), QStringLiteral("-c"),
                 QStringLiteral("--force-raw-format"), QStringLiteral("--endian=little"),
                 QStringLiteral("--sign=signed"), path });
}

} // namespace

class tst_Metadata : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void control();
    void readBack_data();
    void readBack();
    void ffprobeReadsThem_data();
    void ffprobeReadsThem();
    void changeDuringTake_data();
    void changeDuringTake();
    void flacSamplesUnchanged();
    void mp3KeepsItsFirstFrame();
    void wavReadInFull_data();
    void wavReadInFull();
    void killed_data();
    void killed();
    void noTags_data();
    void noTags();

private:
    // One take per format and tag set, recorded once and read by many rows.
    QString taggedFile(const QString &format, const QString &set);

    std::unique_ptr<ScopedHome> home;
    QHash<QString, QString> taken;
    QString python;
};

void tst_Metadata::initTestCase()
{
    for (const char *tool :
         { "metaflac", "flac", "opusinfo", "vorbiscomment", "ffprobe", "sox", "sndfile-info" }) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is needed to read the files back "
                                            "(scripts/install-deps.sh installs it)")
                                 .arg(QLatin1String(tool))));
    }
    python = mutagenPython();
    if (python.isEmpty())
        QSKIP("python3 with mutagen is needed to read ID3v2 (scripts/install-deps.sh installs it)");
    home = std::make_unique<ScopedHome>();
}

QString tst_Metadata::taggedFile(const QString &format, const QString &set)
{
    const QString name = format + QLatin1Char('-') + set;
    if (!taken.contains(name))
        taken.insert(name,
                     recordFormat(format, set == QLatin1String("year") ? yearTag() : allTags(),
                                  home->filePath(name)));
    return taken.value(name);
}

void tst_Metadata::control()
{
    QAudioRecorder recorder;
    QVERIFY(recorder.isMetaDataWritable());
    QVERIFY(recorder.isMetaDataAvailable());
    QVERIFY(recorder.availableMetaData().isEmpty());

    QSignalSpy keyed(
        &recorder,
        QOverload<const QString &, const QVariant &>::of(&QMediaRecorder::metaDataChanged));
    QSignalSpy changed(&recorder, QOverload<>::of(&QMediaRecorder::metaDataChanged));
    const QString title = QStringLiteral("Interview");
    recorder.setMetaData(QMediaMetaData::Title, title);
    QCOMPARE(keyed.count(), 1);
    QCOMPARE(keyed.at(0), (QVariantList { QMediaMetaData::Title, title }));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(recorder.metaData(QMediaMetaData::Title), QVariant(title));

    // The same value again is no change.
    recorder.setMetaData(QMediaMetaData::Title, title);
    QCOMPARE(keyed.count(), 1);
    QCOMPARE(changed.count(), 1);

    recorder.setMetaData(QMediaMetaData::Year, 2026);
    QCOMPARE(recorder.availableMetaData(),
             (QStringList { QMediaMetaData::Title, QMediaMetaData::Year }));

    // An empty value removes the key, announced with the invalid value it now has.
    recorder.setMetaData(QMediaMetaData::Title, QString());
    QCOMPARE(keyed.count(), 3);
    QCOMPARE(keyed.at(2), (QVariantList { QMediaMetaData::Title, QVariant() }));
    QCOMPARE(changed.count(), 3);
    QCOMPARE(recorder.availableMetaData(), QStringList { QMediaMetaData::Year });
    QVERIFY(!recorder.metaData(QMediaMetaData::Title).isValid());
}

void tst_Metadata::readBack_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("set");
    QTest::addColumn<QStringList>("expected"); // in the reader's terms; none: left out
    QTest::addColumn<QString>("absent"); // a text that must appear nowhere

    struct Key
    {
        const char *name;
        const char *set;
        QStringList vorbis, id3, riff;
        const char *absent;
    };
    const Key keys[] = {
        { "Title", "all", L("TITLE=" TITLE_TEXT), L("TIT2=" TITLE_TEXT), L("INAM=" TITLE_TEXT),
          "" },
        { "SubTitle", "all", L("SUBTITLE=Side A"), L("TIT3=Side A"), L(), "Side A" },
        { "Author and ContributingArtist", "all", L("ARTIST=" AUTHOR_TEXT, "ARTIST=Guest"),
          L("TPE1=" AUTHOR_TEXT "/Guest"), L("IART=" AUTHOR_TEXT "; Guest"), "" },
        { "AlbumArtist", "all", L("ALBUMARTIST=The Band"), L("TPE2=The Band"), L(), "The Band" },
        { "Composer", "all", L("COMPOSER=Composer"), L("TCOM=Composer"), L(), "Composer" },
        { "AlbumTitle", "all", L("ALBUM=Field notes"), L("TALB=Field notes"), L("IPRD=Field notes"),
          "" },
        { "TrackNumber", "all", L("TRACKNUMBER=7"), L("TRCK=7"), L("ITRK=7"), "" },
        { "Genre", "all", L("GENRE=Speech"), L("TCON=Speech"), L("IGNR=Speech"), "" },
        { "Comment", "all", L("COMMENT=" COMMENT_TEXT), L("COMM/eng=" COMMENT_TEXT),
          L("ICMT=" COMMENT_TEXT), "" },
        { "Description", "all", L("DESCRIPTION=Room tone"), L("TXXX:DESCRIPTION=Room tone"),
          L("ISBJ=Room tone"), "" },
        { "Keywords", "all", L("KEYWORDS=rain"), L("TXXX:KEYWORDS=rain"), L("IKEY=rain"), "" },
        { "Language", "all", L("LANGUAGE=eng"), L("TLAN=eng"), L("ILNG=eng"), "" },
        { "Copyright", "all", L("COPYRIGHT=CC BY 4.0"), L("TCOP=CC BY 4.0"), L("ICOP=CC BY 4.0"),
          "" },
        { "Publisher", "all", L("ORGANIZATION=Radio"), L("TPUB=Radio"), L(), "Radio" },
        { "Date", "all", L("DATE=2026-12-21"), L("TYER=2026", "TDAT=2112"), L("ICRD=2026-12-21"),
          "" },
        { "Year", "year", L("DATE=2025"), L("TYER=2025"), L("ICRD=2025"), "" },
    };
    for (const Key &key : keys) {
        for (const char *format : { "flac", "opus", "vorbis", "mp3", "wav" }) {
            const QString name = QString::fromLatin1(format);
            const QStringList &expected = name == QLatin1String("mp3") ? key.id3
                : name == QLatin1String("wav")                         ? key.riff
                                                                       : key.vorbis;
            // Where a format has no field for the key, its text is nowhere in the file.
            QTest::addRow("%s %s", format, key.name)
                << name << QString::fromLatin1(key.set) << expected
                << (expected.isEmpty() ? QString::fromUtf8(key.absent) : QString());
        }
    }
    QTest::newRow("mp3 ID3 version") << QStringLiteral("mp3") << QStringLiteral("all")
                                     << QStringList { QStringLiteral("version=2.3") } << QString();
    // A raw file has no place for tags: it is the audio alone.
    QTest::newRow("raw Title") << QStringLiteral("raw") << QStringLiteral("all") << QStringList()
                               << QString::fromUtf8(titleText);
}

void tst_Metadata::readBack()
{
    QFETCH(QString, format);
    QFETCH(QString, set);
    QFETCH(QStringList, expected);
    QFETCH(QString, absent);

    const QString path = taggedFile(format, set);
    QVERIFY(!path.isEmpty());
    const QStringList tags = nativeTags(path, format);
    for (const QString &field : expected)
        QVERIFY2(tags.contains(field), qPrintable(tags.join(QLatin1Char('\n'))));
    if (!absent.isEmpty()) {
        QVERIFY2(!tags.join(QLatin1Char('\n')).contains(absent),
                 qPrintable(tags.join(QLatin1Char('\n'))));
        QVERIFY(!readFile(path).contains(absent.toUtf8()));
    }
}

void tst_Metadata::ffprobeReadsThem_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("key"); // ffprobe's, in lower case
    QTest::addColumn<QString>("text");

    const QString title = QString::fromUtf8(titleText);
    for (const char *format : { "flac", "opus", "vorbis", "mp3", "wav" }) {
        const QString name = QString::fromLatin1(format);
        QTest::addRow("%s title", format) << name << QStringLiteral("title") << title;
        QTest::addRow("%s album", format)
            << name << QStringLiteral("album") << QStringLiteral("Field notes");
        QTest::addRow("%s genre", format)
            << name << QStringLiteral("genre") << QStringLiteral("Speech");
        QTest::addRow("%s copyright", format)
            << name << QStringLiteral("copyright") << QStringLiteral("CC BY 4.0");
    }
}

void tst_Metadata::ffprobeReadsThem()
{
    QFETCH(QString, format);
    QFETCH(QString, key);
    QFETCH(QString, text);

    const QString path = taggedFile(format, QStringLiteral("all"));
    QVERIFY(!path.isEmpty());
    const QMap<QString, QString> tags = ffprobeTags(path);
    QCOMPARE(tags.value(key), text);
}

void tst_Metadata::changeDuringTake_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("wav, tags written at the end") << QStringLiteral("wav");
    QTest::newRow("flac, tags written at the start") << QStringLiteral("flac");
}

void tst_Metadata::changeDuringTake()
{
    QFETCH(QString, format);

    // A change during a take goes into the next take, in every format alike; what is set
    // stays set for the takes after, until it is changed.
    setVirtualDevices(device(16, 2, 48000, "realtime"));
    QAudioRecorder recorder;
    const Format &chosen = formatNamed(format);
    recorder.setEncodingSettings(QAudioEncoderSettings(), QVideoEncoderSettings(),
                                 chosen.container);
    recorder.setMetaData(QMediaMetaData::Title, QStringLiteral("First"));
    QTemporaryDir dir;
    QVERIFY(recorder.setOutputLocation(QUrl::fromLocalFile(dir.filePath(QStringLiteral("one")))));
    recorder.record();
    QTRY_COMPARE(recorder.status(), QMediaRecorder::RecordingStatus);
    recorder.setMetaData(QMediaMetaData::Title, QStringLiteral("Second"));
    recorder.pause();
    QTRY_COMPARE(recorder.status(), QMediaRecorder::PausedStatus);
    recorder.setMetaData(QMediaMetaData::Title, QStringLiteral("Third"));
    recorder.record();
    QTRY_COMPARE(recorder.status(), QMediaRecorder::RecordingStatus);
    recorder.stop();
    QCOMPARE(recorder.error(), QMediaRecorder::NoError);
    const QString first = recorder.actualLocation().toLocalFile();

    QVERIFY(recorder.setOutputLocation(QUrl::fromLocalFile(dir.filePath(QStringLiteral("two")))));
    recorder.record();
    QTRY_COMPARE(recorder.status(), QMediaRecorder::RecordingStatus);
    recorder.stop();
    QCOMPARE(recorder.error(), QMediaRecorder::NoError);
    const QString second = recorder.actualLocation().toLocalFile();

    const QString field
        = format == QLatin1String("wav") ? QStringLiteral("INAM=") : QStringLiteral("TITLE=");
    QCOMPARE(nativeTags(first, format), QStringList { field + QStringLiteral("First") });
    QCOMPARE(nativeTags(second, format), QStringList { field + QStringLiteral("Third") });
}

void tst_Metadata::flacSamplesUnchanged()
{
    // The same ramp with and without tags: both decode to it, byte for byte.
    const qint64 bytes = 96000;
    const QString tagged = recordFormat(QStringLiteral("flac"), allTags(),
                                        home->filePath(QStringLiteral("samples-tagged")), bytes);
    const QString plain = recordFormat(QStringLiteral("flac"), {},
                                       home->filePath(QStringLiteral("samples-plain")), bytes);
    QVERIFY(!tagged.isEmpty() && !plain.isEmpty());
    QVERIFY(!nativeTags(tagged, QStringLiteral("flac")).isEmpty());
    const QByteArray ramp = rampBytes(0, 0, bytes);
    QCOMPARE(flacSamples(tagged), ramp);
    QCOMPARE(flacSamples(plain), ramp);
}

void tst_Metadata::mp3KeepsItsFirstFrame()
{
    // The LAME tag frame, rewritten at stop with the length and the encoder's delay, belongs
    // after the ID3v2 tag: written over the tag's start it would take the tag with it, and
    // anywhere else decoders would play a frame of silence and the delay.
    const qint64 bytes = 96000;
    const QString tagged = recordFormat(QStringLiteral("mp3"), allTags(),
                                        home->filePath(QStringLiteral("frames-tagged")), bytes);
    const QString plain = recordFormat(QStringLiteral("mp3"), {},
                                       home->filePath(QStringLiteral("frames-plain")), bytes);
    QVERIFY(!tagged.isEmpty() && !plain.isEmpty());
    QVERIFY(nativeTags(tagged, QStringLiteral("mp3")).contains(QStringLiteral("TIT2=" TITLE_TEXT)));
    const QString info = QStringLiteral("import sys\nfrom mutagen.mp3 import MP3\n"
                                        "print(MP3(sys.argv[1]).info.encoder_info)\n");
    QCOMPARE(run(python, { QStringLiteral("-c"), info, tagged }).trimmed(),
             QByteArray("LAME 3.100.0+"));
    const auto decoded = [](const QString &path) {
        return run(QStringLiteral("ffmpeg"),
                   { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                     QStringLiteral("-f"), QStringLiteral("s16le"), QStringLiteral("-") })
            .size();
    };
    const int frames = decoded(plain);
    QCOMPARE(frames, int(bytes));
    QCOMPARE(decoded(tagged), frames);
}

void tst_Metadata::wavReadInFull_data()
{
    QTest::addColumn<int>("sampleSize");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("bytes");

    QTest::newRow("16-bit stereo") << 16 << 2 << 19200;
    // An odd data chunk: the pad byte before the LIST chunk must not be read as audio.
    QTest::newRow("8-bit mono, odd length") << 8 << 1 << 4801;
}

void tst_Metadata::wavReadInFull()
{
    QFETCH(int, sampleSize);
    QFETCH(int, channels);
    QFETCH(int, bytes);

    setVirtualDevices(device(sampleSize, channels, bytes));
    QAudioRecorder recorder;
    recorder.setEncodingSettings(QAudioEncoderSettings(), QVideoEncoderSettings(),
                                 QStringLiteral("audio/x-wav"));
    setTags(recorder, allTags());
    QTemporaryDir dir;
    QVERIFY(
        recorder.setOutputLocation(QUrl::fromLocalFile(dir.filePath(QStringLiteral("full.wav")))));
    const QString path = recordUntil(recorder, bytes);
    QVERIFY(!path.isEmpty());

    const RiffWalk walk = walkRiff(readFile(path));
    QVERIFY(walk.wellFormed);
    QCOMPARE(walk.chunks, (QList<QByteArray> { "fmt ", "data", "LIST" }));
    QCOMPARE(walk.data.size(), bytes);
    QCOMPARE(readFile(path).mid(44, bytes), walk.data);

    // 8-bit WAV is unsigned: the ramp's bytes as they came.
    QCOMPARE(run(QStringLiteral("sox"),
                 { path, QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("-") }),
             walk.data);
    const QString wave = QStringLiteral("import sys, wave\nw = wave.open(sys.argv[1])\n"
                                        "sys.stdout.buffer.write(w.readframes(w.getnframes()))\n");
    QCOMPARE(run(python, { QStringLiteral("-c"), wave, path }), walk.data);
    const QString info = QString::fromUtf8(run(QStringLiteral("sndfile-info"), { path }));
    QVERIFY2(info.contains(
                 QStringLiteral("Frames      : %1\n").arg(bytes / (sampleSize / 8) / channels)),
             qPrintable(info));
    QVERIFY2(!info.contains(QStringLiteral("rror")) && !info.contains(QStringLiteral("arning")),
             qPrintable(info));
}

void tst_Metadata::killed_data()
{
    QTest::addColumn<QString>("format");
    for (const char *format : { "flac", "opus", "vorbis", "mp3" })
        QTest::newRow(format) << QString::fromLatin1(format);
}

void tst_Metadata::killed()
{
    QFETCH(QString, format);

    // Tags go with the headers, before the audio: a recorder killed in the middle of a take
    // leaves them in the file.
    setVirtualDevices(device(16, 2, 48000 * 4 * 20, "realtime", "sine"));
    QTemporaryDir dir;
    const Format &chosen = formatNamed(format);
    const QString path = dir.filePath(QStringLiteral("killed.") + QLatin1String(chosen.extension));
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QCoreApplication::applicationFilePath(),
                  { QStringLiteral("--record"), path, chosen.container, chosen.codec });
    QVERIFY(process.waitForStarted());
    QVERIFY(QTest::qWaitFor(
        [&] { return QFileInfo(path).size() > 8192 || process.state() == QProcess::NotRunning; },
        20000));
    QCOMPARE(process.state(), QProcess::Running);
    QCOMPARE(::kill(pid_t(process.processId()), SIGKILL), 0);
    QVERIFY(process.waitForFinished(10000));

    const QStringList tags = nativeTags(path, format);
    const bool id3 = format == QLatin1String("mp3");
    const QStringList expected = id3 ? L("TIT2=" TITLE_TEXT, "COMM/eng=" COMMENT_TEXT)
                                     : L("TITLE=" TITLE_TEXT, "COMMENT=" COMMENT_TEXT);
    for (const QString &field : expected)
        QVERIFY2(tags.contains(field), qPrintable(tags.join(QLatin1Char('\n'))));
}

void tst_Metadata::noTags_data()
{
    QTest::addColumn<QString>("format");
    for (const Format &format : formats)
        QTest::newRow(format.name) << QString::fromLatin1(format.name);
}

void tst_Metadata::noTags()
{
    QFETCH(QString, format);

    // A tag set and removed again leaves no trace: the file is the one recorded without tags.
    setVirtualDevices(device(16, 2, 9600));
    QAudioRecorder recorder;
    const Format &chosen = formatNamed(format);
    QAudioEncoderSettings settings;
    settings.setCodec(chosen.codec);
    recorder.setEncodingSettings(settings, QVideoEncoderSettings(), chosen.container);
    recorder.setMetaData(QMediaMetaData::Title, QStringLiteral("gone"));
    recorder.setMetaData(QMediaMetaData::Title, QVariant());
    QTemporaryDir dir;
    QVERIFY(recorder.setOutputLocation(QUrl::fromLocalFile(dir.filePath(QStringLiteral("plain")))));
    const QString path = recordUntil(recorder, 9600);
    QVERIFY(!path.isEmpty());
    const QByteArray bytes = readFile(path);

    QCOMPARE(nativeTags(path, format), QStringList());
    if (format == QLatin1String("wav")) {
        const RiffWalk walk = walkRiff(bytes);
        QVERIFY(walk.wellFormed);
        QCOMPARE(walk.chunks, (QList<QByteArray> { "fmt ", "data" }));
        QCOMPARE(bytes.size(), 44 + 9600);
    } else if (format == QLatin1String("raw")) {
        QCOMPARE(bytes, rampBytes(0, 0, 9600));
    } else if (format == QLatin1String("flac")) {
        // libFLAC's own: the stream info and a comment block with the vendor string alone.
        const QStringList blocks
            = lines(run(QStringLiteral("metaflac"), { QStringLiteral("--list"), path }))
                  .filter(QStringLiteral("  type:"));
        QCOMPARE(blocks,
                 (QStringList { QStringLiteral("  type: 0 (STREAMINFO)"),
                                QStringLiteral("  type: 4 (VORBIS_COMMENT)") }));
    } else if (format == QLatin1String("mp3")) {
        // The first frame at the start: MPEG sync, no ID3 header before it.
        QVERIFY(!bytes.startsWith("ID3"));
        QCOMPARE(quint8(bytes.at(0)), quint8(0xFF));
        QCOMPARE(quint8(bytes.at(1)) & 0xE0, 0xE0);
    }
}

int main(int argc, char **argv)
{
    if (argc == 5 && qstrcmp(argv[1], "--record") == 0)
        return runRecorder(argc, argv, QFile::decodeName(argv[2]),
                           [argv](QAudioRecorder &recorder) {
                               QAudioEncoderSettings settings;
                               settings.setCodec(QString::fromLatin1(argv[4]));
                               recorder.setEncodingSettings(settings, QVideoEncoderSettings(),
                                                            QString::fromLatin1(argv[3]));
                               setTags(recorder, allTags());
                           });
    QCoreApplication app(argc, argv);
    tst_Metadata test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_metadata.moc"
