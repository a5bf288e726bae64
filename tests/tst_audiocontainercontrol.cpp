// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

// The container choice: WAV with its 44-byte header, raw headerless PCM, FLAC, Ogg or MP3,
// named by exact identifiers, paired with the codec, applied at the next recording, and how a
// switch in the middle of a recording leaves the file being written.

#include "testsupport.h"

#include <QAudioBuffer>
#include <QAudioProbe>
#include <QAudioRecorder>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMediaContainerControl>
#include <QMediaObject>
#include <QMediaService>
#include <QtTest>

using namespace TestSupport;

namespace {

// Drives QAudioRecorder against a virtual ramp device and compares the container it reports, the
// file name it chooses and the bytes it leaves on disk. init() installs the device before each
// data row, so a test builds its recorder when the device list is already in place. A take runs
// through recordAll(), or through the same steps written out where something must happen in
// between: record, count the probed bytes up to streamBytes, stop, read the file. The device and
// the expected contents share that one constant, which is what lets whole files be compared with
// rampBytes().
const QString wav = QStringLiteral("audio/x-wav");
const QString raw = QStringLiteral("audio/x-raw");
constexpr int streamBytes = 8000;

// A fast ramp that delivers exactly streamBytes and then goes quiet, so a file's contents are
// known to the byte once the recording is stopped.
void useFiniteRamp()
{
    // The device list is JSON text, so the single ramp is wrapped in brackets, and
    // QByteArray::number() writes 8000 in as idleAfterBytes.
    setVirtualDevices(
        "["
        + rampDevice(QStringLiteral("ramp"), 0,
                     "\"pacing\":\"fast\",\"idleAfterBytes\":" + QByteArray::number(streamBytes))
        + "]");
}

// Waits until a probe has seen the whole stream: the file's own buffer is flushed only when
// it is closed, so its size on disk cannot tell.
bool waitForStream(QAudioRecorder &recorder, QAudioProbe &probe)
{
    // The lambda below holds this local by reference, so the connection must not outlive the
    // function.
    qint64 seen = 0;
    const QMetaObject::Connection counting
        = QObject::connect(&probe, &QAudioProbe::audioBufferProbed,
                           [&seen](const QAudioBuffer &buffer) { seen += buffer.byteCount(); });
    // The counter is connected before the probe gets its source, so no probed buffer goes
    // uncounted. A source that cannot be set ends the test here by short circuit. Otherwise
    // qWaitFor() runs the event loop until 8000 bytes are seen or its default timeout passes.
    const bool complete
        = probe.setSource(&recorder) && QTest::qWaitFor([&seen] { return seen >= streamBytes; });
    // The probe belongs to the caller and lives on. A buffer arriving later would otherwise write
    // to a counter that no longer exists.
    QObject::disconnect(counting);
    return complete;
}

// Makes one complete take with whatever container and location the recorder has been given. True
// means that the whole stream was seen and that the recorder has unloaded again, so the file can
// be read at once.
bool recordAll(QAudioRecorder &recorder)
{
    QAudioProbe probe;
    recorder.record();
    if (!waitForStream(recorder, probe))
        return false;
    recorder.stop();
    // The status is read straight after stop() with no event loop in between, so stopping has to
    // finish the file synchronously for this to be true.
    return recorder.status() == QMediaRecorder::UnloadedStatus;
}

// Reads a header field the way RIFF stores it, whatever the byte order of the host. The offset is
// not checked: four bytes must exist from there on, so the file has to be at least 44 bytes long
// for offset 40.
quint32 le32(const QByteArray &bytes, int offset)
{
    return qFromLittleEndian<quint32>(bytes.constData() + offset);
}

// Reaches past the recorder to the control itself. The result is null when the service gives no
// such control, so callers check it before use.
QMediaContainerControl *containerControl(QAudioRecorder &recorder)
{
    return recorder.mediaObject()->service()->requestControl<QMediaContainerControl *>();
}

} // namespace

class tst_AudioContainerControl : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this before each row of a data-driven test, not just once per function.
    void init();

    void containers();
    void descriptions_data();
    void descriptions();
    void setContainerFormat_data();
    void setContainerFormat();
    void recordingFollowsChoice_data();
    void recordingFollowsChoice();
    void switchDuringRecording_data();
    void switchDuringRecording();
    void containerAndCodec_data();
    void containerAndCodec();
    void clipNumbersPerExtension();
};

void tst_AudioContainerControl::init()
{
    useFiniteRamp();
}

void tst_AudioContainerControl::containers()
{
    QAudioRecorder recorder;
    // Lists compare position by position, so the order of the containers is fixed here along with
    // their names.
    QCOMPARE(recorder.supportedContainers(),
             QStringList({ wav, raw, QStringLiteral("audio/x-flac"), QStringLiteral("audio/ogg"),
                           QStringLiteral("audio/mpeg") }));
    // Nothing has been chosen yet, so this is the starting default.
    QCOMPARE(recorder.containerFormat(), wav);
}

void tst_AudioContainerControl::descriptions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");

    QTest::newRow("wav") << wav << QStringLiteral("WAV file format");
    QTest::newRow("raw") << raw << QStringLiteral("RAW (headerless) file format");
    QTest::newRow("flac") << QStringLiteral("audio/x-flac") << QStringLiteral("FLAC file format");
    QTest::newRow("ogg") << QStringLiteral("audio/ogg")
                         << QStringLiteral("Ogg file format (Opus or Vorbis)");
    QTest::newRow("mpeg") << QStringLiteral("audio/mpeg")
                          << QStringLiteral("MPEG audio file format (MP3)");
    // Identifiers are matched with their exact case. A name that does not match gets an empty
    // description, the same as an unknown one.
    QTest::newRow("upper case") << QStringLiteral("AUDIO/X-WAV") << QString();
    QTest::newRow("unknown") << QStringLiteral("audio/x-ms-wma") << QString();
    QTest::newRow("empty") << QString() << QString();
}

void tst_AudioContainerControl::descriptions()
{
    QFETCH(QString, name);
    QFETCH(QString, description);

    QAudioRecorder recorder;
    QCOMPARE(recorder.containerDescription(name), description);
}

// Each row starts from a container that makes the outcome telling. A refused name keeps the one
// before, so "unknown" starts from raw: ending at raw shows that the name was ignored, where a
// fall back to the default would show WAV.
void tst_AudioContainerControl::setContainerFormat_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");

    QTest::newRow("raw") << wav << raw << raw;
    QTest::newRow("wav") << raw << wav << wav;
    // The empty name is not refused like an unknown one: it moves the choice from raw back to WAV.
    QTest::newRow("empty") << raw << QString() << wav;
    QTest::newRow("upper case raw") << wav << QStringLiteral("AUDIO/X-RAW") << wav;
    QTest::newRow("upper case wav") << raw << QStringLiteral("AUDIO/X-WAV") << raw;
    QTest::newRow("unknown") << raw << QStringLiteral("audio/x-ms-wma") << raw;
    QTest::newRow("flac") << raw << QStringLiteral("audio/x-flac")
                          << QStringLiteral("audio/x-flac");
    // This is the file suffix and not an identifier, so it leaves the choice alone.
    QTest::newRow("extension only") << wav << QStringLiteral("raw") << wav;
}

void tst_AudioContainerControl::setContainerFormat()
{
    QFETCH(QString, before);
    QFETCH(QString, name);
    QFETCH(QString, expected);

    QAudioRecorder recorder;
    QMediaContainerControl *control = containerControl(recorder);
    QVERIFY(control);
    control->setContainerFormat(before);
    // Proves the starting point first. Were it refused, a row that expects no change would be
    // judged against the wrong container.
    QCOMPARE(control->containerFormat(), before);

    control->setContainerFormat(name);
    QCOMPARE(control->containerFormat(), expected);
}

void tst_AudioContainerControl::recordingFollowsChoice_data()
{
    // How the application states its choice. QMediaRecorder::setEncodingSettings() with the
    // audio settings alone also sets the container to "", which is WAV here: only the
    // three-argument form, or a container set afterwards, records raw.
    QTest::addColumn<int>("way");
    QTest::addColumn<QString>("suffix");

    QTest::newRow("default") << 0 << QStringLiteral("wav");
    QTest::newRow("setContainerFormat") << 1 << QStringLiteral("raw");
    QTest::newRow("three-argument setEncodingSettings") << 2 << QStringLiteral("raw");
    QTest::newRow("audio-only setEncodingSettings after raw") << 3 << QStringLiteral("wav");
    QTest::newRow("raw after audio-only setEncodingSettings") << 4 << QStringLiteral("raw");
}

void tst_AudioContainerControl::recordingFollowsChoice()
{
    QFETCH(int, way);
    QFETCH(QString, suffix);

    // Declared before the recorder and so destroyed after it. The expected number 0001 depends on
    // a home that holds no clips yet.
    ScopedHome home;
    QAudioRecorder recorder;
    QAudioEncoderSettings settings;
    settings.setEncodingMode(QMultimedia::ConstantQualityEncoding);
    settings.setQuality(QMultimedia::HighQuality);
    settings.setChannelCount(2);
    // Way 0 matches no case: the settings are filled in but never handed over, so the recorder
    // runs on its defaults.
    switch (way) {
    case 1:
        recorder.setContainerFormat(raw);
        break;
    case 2:
        recorder.setEncodingSettings(settings, QVideoEncoderSettings(), raw);
        break;
    case 3:
        // Raw is set first so that the audio-only call has something to undo. Case 4 makes the
        // same two calls the other way round and keeps raw.
        recorder.setContainerFormat(raw);
        recorder.setEncodingSettings(settings);
        break;
    case 4:
        recorder.setEncodingSettings(settings);
        recorder.setContainerFormat(raw);
        break;
    }
    QVERIFY(recordAll(recorder));

    // No location: a generated clip name with the container's extension.
    const QString path = recorder.actualLocation().toLocalFile();
    QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("clip_0001.") + suffix);
    const QByteArray file = readFile(path);
    const QByteArray stream = rampBytes(0, 0, streamBytes);
    if (suffix == QLatin1String("raw")) {
        // The whole file is compared, so a header or a stray byte at either end would fail.
        QCOMPARE(file, stream);
    } else {
        QCOMPARE(file.left(4), QByteArray("RIFF"));
        // Offset 40 holds the length of the data chunk, the last field of the 44-byte header. It
        // reads 8000 once the file has been closed properly.
        QCOMPARE(le32(file, 40), quint32(streamBytes));
        QCOMPARE(file.mid(44), stream);
    }
}

void tst_AudioContainerControl::switchDuringRecording_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");

    // The reference row: setting the same container again in mid-recording must not stop the
    // header from being completed.
    QTest::newRow("wav kept") << wav << wav;
    QTest::newRow("wav to raw") << wav << raw;
    QTest::newRow("raw to wav") << raw << wav;
}

void tst_AudioContainerControl::switchDuringRecording()
{
    QFETCH(QString, from);
    QFETCH(QString, to);

    ScopedHome home;
    QAudioRecorder recorder;
    recorder.setContainerFormat(from);
    // The location has no suffix, so the extension checked below is one the recorder added.
    QVERIFY(recorder.setOutputLocation(QUrl::fromLocalFile(home.filePath(QStringLiteral("take")))));
    QAudioProbe probe;
    recorder.record();
    // The switch must come after the recording has really begun. Made earlier, it would simply
    // choose the container of this very file.
    QTRY_COMPARE(recorder.status(), QMediaRecorder::RecordingStatus);
    recorder.setContainerFormat(to);
    // The new choice is reported at once, although the file being written does not follow it.
    QCOMPARE(recorder.containerFormat(), to);
    QVERIFY(waitForStream(recorder, probe));
    recorder.stop();

    // The file keeps the layout it was begun with. Its header is patched only while the choice
    // is still WAV: a WAV file switched to raw keeps the "unknown" sizes of a running
    // recording, and a raw file switched to WAV gets no header written into its samples.
    const QString path = recorder.actualLocation().toLocalFile();
    QVERIFY(path.endsWith(from == wav ? QLatin1String(".wav") : QLatin1String(".raw")));
    const QByteArray file = readFile(path);
    const QByteArray stream = rampBytes(0, 0, streamBytes);
    if (from == raw) {
        QCOMPARE(file, stream);
    } else {
        const quint32 unknown = 0xFFFFFFFFu;
        QCOMPARE(file.mid(44), stream);
        // The RIFF size counts everything after its own first 8 bytes: 36 more header bytes and
        // 8000 of samples give 8036, for a file of 8044 bytes. If the choice is raw at the end,
        // both size fields still hold 0xFFFFFFFF, while the samples after the header are complete
        // either way.
        QCOMPARE(le32(file, 4), to == wav ? quint32(36 + streamBytes) : unknown);
        QCOMPARE(le32(file, 40), to == wav ? quint32(streamBytes) : unknown);
    }

    // The next recording starts a file in the new layout.
    QVERIFY(recorder.setOutputLocation(QUrl::fromLocalFile(home.filePath(QStringLiteral("next")))));
    // Nothing is set again here except the location, so the layout comes from the switch made
    // during the first take.
    QVERIFY(recordAll(recorder));
    const QByteArray next = readFile(recorder.actualLocation().toLocalFile());
    QCOMPARE(next.startsWith("RIFF"), to == wav);
    // 8044 bytes for WAV, 8000 for raw.
    QCOMPARE(next.size(), streamBytes + (to == wav ? 44 : 0));
}

void tst_AudioContainerControl::containerAndCodec_data()
{
    // How a client names container and codec: 0 the three-argument setEncodingSettings(),
    // 1 the container first and then setEncodingSettings(audio), which resets it to none,
    // 2 setEncodingSettings(audio) and then the container.
    QTest::addColumn<int>("way");
    // Container and codec are what the client asks for. The two "used" columns are what must be
    // read back after the recording, and the suffix is what must end up on the file name.
    QTest::addColumn<QString>("container");
    QTest::addColumn<QString>("codec");
    QTest::addColumn<QString>("usedContainer");
    QTest::addColumn<QString>("usedCodec");
    QTest::addColumn<QString>("suffix");

    const QString flac = QStringLiteral("audio/x-flac");
    const QString ogg = QStringLiteral("audio/ogg");
    const QString mpeg = QStringLiteral("audio/mpeg");
    const QString pcm = QStringLiteral("audio/pcm");
    const QString opus = QStringLiteral("audio/x-opus");
    const QString vorbis = QStringLiteral("audio/x-vorbis");
    // The same string as the container above: for MP3 one identifier names both, and only the
    // column tells which is meant.
    const QString mp3 = QStringLiteral("audio/mpeg");
    QTest::newRow("flac, no codec") << 0 << flac << QString() << flac << flac << "flac";
    // Ogg has two suffixes, picked by the codec: "opus" for Opus, which is also its default, and
    // "ogg" for Vorbis.
    QTest::newRow("ogg, no codec: opus") << 0 << ogg << QString() << ogg << opus << "opus";
    QTest::newRow("ogg + vorbis") << 0 << ogg << vorbis << ogg << vorbis << "ogg";
    QTest::newRow("ogg + opus") << 0 << ogg << opus << ogg << opus << "opus";
    // When the two do not fit together the container wins and the codec is replaced by that
    // container's own default.
    QTest::newRow("ogg + flac: the container's default")
        << 0 << ogg << flac << ogg << opus << "opus";
    QTest::newRow("mpeg, no codec") << 0 << mpeg << QString() << mpeg << mp3 << "mp3";
    QTest::newRow("flac + mp3: the container's default")
        << 0 << flac << mp3 << flac << flac << "flac";
    QTest::newRow("wav + opus: pcm") << 0 << wav << opus << wav << pcm << "wav";
    QTest::newRow("raw + vorbis: pcm") << 0 << raw << vorbis << raw << pcm << "raw";
    // With no container named, the codec decides it: Opus and Vorbis lead to Ogg, FLAC and MP3 to
    // their own formats. A codec that is not known either leaves WAV with PCM.
    QTest::newRow("no container + opus") << 0 << QString() << opus << ogg << opus << "opus";
    QTest::newRow("no container + vorbis") << 0 << QString() << vorbis << ogg << vorbis << "ogg";
    QTest::newRow("no container + flac") << 0 << QString() << flac << flac << flac << "flac";
    QTest::newRow("no container + mp3") << 0 << QString() << mp3 << mpeg << mp3 << "mp3";
    QTest::newRow("no container, unknown codec: wav")
        << 0 << QString() << QStringLiteral("audio/x-ms-wma") << wav << pcm << "wav";
    QTest::newRow("ogg, unknown codec: opus")
        << 0 << ogg << QStringLiteral("audio/x-ms-wma") << ogg << opus << "opus";
    QTest::newRow("flac reset by setEncodingSettings(audio), pcm")
        << 1 << flac << pcm << wav << pcm << "wav";
    QTest::newRow("flac reset by setEncodingSettings(audio), vorbis")
        << 1 << flac << vorbis << ogg << vorbis << "ogg";
    QTest::newRow("ogg after setEncodingSettings(audio) with vorbis")
        << 2 << ogg << vorbis << ogg << vorbis << "ogg";
    // The codec has already led to the MPEG container, and the unknown name that follows does not
    // disturb it.
    QTest::newRow("unknown container after setEncodingSettings(audio) with mp3: ignored")
        << 2 << QStringLiteral("audio/x-ms-asf") << mp3 << mpeg << mp3 << "mp3";
}

void tst_AudioContainerControl::containerAndCodec()
{
    QFETCH(int, way);
    QFETCH(QString, container);
    QFETCH(QString, codec);
    QFETCH(QString, usedContainer);
    QFETCH(QString, usedCodec);
    QFETCH(QString, suffix);

    ScopedHome home;
    QAudioRecorder recorder;
    QAudioEncoderSettings settings;
    settings.setCodec(codec);
    switch (way) {
    case 0:
        recorder.setEncodingSettings(settings, QVideoEncoderSettings(), container);
        break;
    case 1:
        recorder.setContainerFormat(container);
        recorder.setEncodingSettings(settings);
        break;
    case 2:
        recorder.setEncodingSettings(settings);
        recorder.setContainerFormat(container);
        break;
    }
    QVERIFY(recorder.setOutputLocation(QUrl::fromLocalFile(home.filePath(QStringLiteral("take")))));
    QVERIFY(recordAll(recorder));
    // Read after the take, so these are the resolved values and not the ones asked for: "ogg" with
    // "flac" reads back as Ogg with Opus.
    QCOMPARE(recorder.containerFormat(), usedContainer);
    QCOMPARE(recorder.audioSettings().codec(), usedCodec);
    const QString path = recorder.actualLocation().toLocalFile();
    QCOMPARE(path, home.filePath(QStringLiteral("take.") + suffix));

    // The file is what its name says, from its first bytes.
    const QByteArray file = readFile(path);
    if (usedCodec == QLatin1String("audio/x-flac")) {
        QCOMPARE(file.left(4), QByteArray("fLaC"));
    } else if (usedContainer == QLatin1String("audio/ogg")) {
        QCOMPARE(file.left(4), QByteArray("OggS"));
        // The first page holds the codec's identification packet alone, after a header of 27
        // bytes and one segment.
        const QByteArray id = usedCodec == QLatin1String("audio/x-opus") ? QByteArray("OpusHead")
                                                                         : QByteArray("\x01vorbis");
        // Offset 28 is the 27-byte page header plus its one-entry segment table. The two
        // identifiers differ in length, 8 bytes for Opus and 7 for Vorbis, hence id.size().
        QCOMPARE(file.mid(28, id.size()), id);
    } else if (usedContainer == QLatin1String("audio/mpeg")) {
        // Guards the two at() calls below, which need the bytes to exist.
        QVERIFY(file.size() > 2);
        QCOMPARE(quint8(file.at(0)), quint8(0xff)); // an MPEG audio frame's sync bits
        // The sync word is 11 bits long: the 8 of the first byte and the top 3 of this one, which
        // the mask 0xe0 picks out. The lower bits vary with version and layer.
        QCOMPARE(quint8(file.at(1)) & 0xe0, 0xe0);
    } else if (usedContainer == wav) {
        QCOMPARE(file.left(4), QByteArray("RIFF"));
        QCOMPARE(file.mid(44), rampBytes(0, 0, streamBytes));
    } else {
        QCOMPARE(file, rampBytes(0, 0, streamBytes));
    }
}

void tst_AudioContainerControl::clipNumbersPerExtension()
{
    // Generated names count the clips of the container in use only.
    ScopedHome home;
    // Made by hand because the older clips have to be there before the recorder looks for a free
    // number.
    QVERIFY(QDir(home.path()).mkdir(QStringLiteral("Documents")));
    // Numbering goes on from the highest clip with the same extension and does not fill gaps. FLAC
    // has only 0003 and so continues with 0004, though 0001 and 0002 are free. WAV has 0001 and
    // continues with 0002, untouched by the higher FLAC numbers, and Opus starts at 0001.
    for (const char *name : { "clip_0001.wav", "clip_0003.flac" }) {
        QFile present(home.filePath(QStringLiteral("Documents/") + QLatin1String(name)));
        // Opening for writing creates an empty file, which is enough: the name counts, not the
        // contents.
        QVERIFY(present.open(QIODevice::WriteOnly));
    }
    QAudioRecorder recorder;
    // No output location is set in this test, so each of the three takes has to generate its name
    // anew, even though the same recorder has just used another.
    recorder.setEncodingSettings(QAudioEncoderSettings(), QVideoEncoderSettings(),
                                 QStringLiteral("audio/x-flac"));
    QVERIFY(recordAll(recorder));
    QCOMPARE(QFileInfo(recorder.actualLocation().toLocalFile()).fileName(),
             QStringLiteral("clip_0004.flac"));
    recorder.setEncodingSettings(QAudioEncoderSettings(), QVideoEncoderSettings(),
                                 QStringLiteral("audio/ogg"));
    QVERIFY(recordAll(recorder));
    QCOMPARE(QFileInfo(recorder.actualLocation().toLocalFile()).fileName(),
             QStringLiteral("clip_0001.opus"));
    recorder.setEncodingSettings(QAudioEncoderSettings(), QVideoEncoderSettings(), wav);
    QVERIFY(recordAll(recorder));
    QCOMPARE(QFileInfo(recorder.actualLocation().toLocalFile()).fileName(),
             QStringLiteral("clip_0002.wav"));
}

QTEST_MAIN(tst_AudioContainerControl)

#include "tst_audiocontainercontrol.moc"
