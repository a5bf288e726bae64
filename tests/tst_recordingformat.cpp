// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "recordingformat.h"
#include "testsupport.h"

#include <QtTest>

#include <limits>

using TestSupport::pcmFormat;

namespace {

// What a row asks: the encoder settings (none given when `given` is false) and the container.
struct Request
{
    // When this is false, toAsk() passes a null settings pointer, so the container is the one
    // field that still reaches the call.
    bool given = true;
    QString codec;
    QString container;
    QMultimedia::EncodingMode mode = QMultimedia::ConstantBitRateEncoding;
    QMultimedia::EncodingQuality quality = QMultimedia::NormalQuality;
    // -1 means not set, here and in the two fields below: the rows then expect the device's value.
    // For the bit rate, 0 is a different case and gives 16 bits.
    int bitRate = -1;
    int channels = -1;
    int rate = -1;
};

// Dividing this by -1 gives 2147483648, one more than an int holds, which is undefined behaviour
// in C++. Two rows below lead the bit-rate division there.
constexpr int intMin = std::numeric_limits<int>::min();
const auto signedInt = QAudioFormat::SignedInt;
const auto unsignedInt = QAudioFormat::UnSignedInt;

// QAudioFormat's comparison includes the codec, so a row whose codec is carried through must name
// it in the expected format as well.
QAudioFormat withCodec(QAudioFormat format, const QString &codec)
{
    format.setCodec(codec);
    return format;
}

QAudioFormat bigEndian(QAudioFormat format)
{
    format.setByteOrder(QAudioFormat::BigEndian);
    return format;
}

} // namespace

// Column values travel as QVariant, so a custom type has to be registered before addColumn() and
// QFETCH can use it. The macro specialises a Qt template and must stand at global scope.
Q_DECLARE_METATYPE(Request)
Q_DECLARE_METATYPE(RecordingFormat::Device)

// Every rule that decides the format a recording asks its device for, in one table.
class tst_RecordingFormat : public QObject
{
    Q_OBJECT

private slots:
    void toAsk_data();
    void toAsk();
};

void tst_RecordingFormat::toAsk_data()
{
    // Each row streams its values in the order of these columns, and QFETCH finds them again by
    // name and type.
    QTest::addColumn<Request>("request");
    QTest::addColumn<RecordingFormat::Device>("device");
    QTest::addColumn<QAudioFormat>("expected");

    // A device whose preferred values all differ from what the rows ask, so each one taken from
    // it shows; it offers 48 kHz.
    const RecordingFormat::Device mono24 { pcmFormat(16000, 1, 24, signedInt),
                                           { 16000, 44100, 48000 } };
    // The float type shows whether sample size and sample type are taken together: rows that fall
    // back to this device's 32 bits expect Float, rows with a fixed 16 bits expect SignedInt.
    const RecordingFormat::Device stereoFloat { pcmFormat(44100, 2, 32, QAudioFormat::Float),
                                                { 44100 } };
    const RecordingFormat::Device big { bigEndian(pcmFormat(48000, 2, 16, signedInt)), { 48000 } };
    const RecordingFormat::Device surround { pcmFormat(48000, 6, 16, signedInt), { 48000 } };
    const QString pcm = QStringLiteral("audio/pcm");
    // A codec that is neither PCM nor one of the compressed ones below, so it shows which rule
    // ran: a preset replaces it with PCM, the bit-rate rule keeps it.
    const QString other = QStringLiteral("audio/x-other");
    const QString flac = QStringLiteral("audio/x-flac");
    const QString opus = QStringLiteral("audio/x-opus");
    const QString vorbis = QStringLiteral("audio/x-vorbis");
    const QString mp3 = QStringLiteral("audio/mpeg");
    const auto cq = QMultimedia::ConstantQualityEncoding;
    const auto abr = QMultimedia::AverageBitRateEncoding;
    // Everything but the quality and channels is a decoy. With 2 channels the bit rate is 790080,
    // which the bit-rate rule would turn into 32 bits at 12345 Hz, a format no preset gives.
    const auto preset = [&](QMultimedia::EncodingQuality quality, int channels) {
        Request r;
        r.codec = other; // the preset decides codec, rate and sample size, whatever was asked
        r.mode = cq;
        r.quality = quality;
        r.channels = channels;
        r.rate = 12345;
        r.bitRate = channels * 32 * 12345;
        return r;
    };
    // The mode stays at constant bit rate. If the quality were consulted all the same, the result
    // would show the 96000 Hz of the very high preset.
    const auto bitRate = [&](int bits, int channels, int rate, const QString &codec = QString()) {
        Request r;
        r.codec = codec.isEmpty() ? other : codec;
        r.bitRate = bits;
        r.channels = channels;
        r.rate = rate;
        r.quality = QMultimedia::VeryHighQuality; // ignored outside constant quality
        return r;
    };
    Request none;
    none.given = false;

    // The chosen device's preferred format when no settings were given, whatever it is.
    QTest::newRow("no settings: the device's format") << none << mono24 << mono24.preferred;
    QTest::newRow("no settings: a float device") << none << stereoFloat << stereoFloat.preferred;
    // The codec set here never reaches the call, since the settings are null. Only the rate moves,
    // from 16000 to 48000; the 24 bits stay, unlike in the Opus rows with settings, which expect
    // 16.
    Request noneOpus = none;
    noneOpus.container = QStringLiteral("audio/ogg");
    noneOpus.codec = opus;
    noneOpus.given = false; // Opus from the container, which takes 48 kHz where offered
    QTest::newRow("no settings, Ogg") << noneOpus << mono24 << pcmFormat(48000, 1, 24, signedInt);
    Request noneMp3 = none;
    noneMp3.container = QStringLiteral("audio/mpeg");
    QTest::newRow("no settings, MP3 from a 6-channel device")
        << noneMp3 << surround << pcmFormat(48000, 2, 16, signedInt);

    // PCM presets in the constant-quality mode.
    QTest::newRow("preset very low")
        << preset(QMultimedia::VeryLowQuality, 2) << mono24 << pcmFormat(8000, 2, 8, unsignedInt);
    // 22050 is not among the rates mono24 offers, nor are the 8000 and 96000 of other presets: a
    // preset's rate is asked for without checking the device's list.
    QTest::newRow("preset low") << preset(QMultimedia::LowQuality, 2) << mono24
                                << pcmFormat(22050, 2, 8, unsignedInt);
    QTest::newRow("preset normal")
        << preset(QMultimedia::NormalQuality, 2) << mono24 << pcmFormat(44100, 2, 16, signedInt);
    QTest::newRow("preset high") << preset(QMultimedia::HighQuality, 2) << mono24
                                 << pcmFormat(48000, 2, 16, signedInt);
    QTest::newRow("preset very high")
        << preset(QMultimedia::VeryHighQuality, 2) << mono24 << pcmFormat(96000, 2, 16, signedInt);
    // 5 to 7 fit the enum without naming a preset; a value beyond would be undefined.
    QTest::newRow("preset out of range") << preset(QMultimedia::EncodingQuality(7), 2) << mono24
                                         << pcmFormat(44100, 2, 16, signedInt);
    QTest::newRow("preset, mono kept")
        << preset(QMultimedia::LowQuality, 1) << mono24 << pcmFormat(22050, 1, 8, unsignedInt);
    QTest::newRow("preset, channels not set: the device's")
        << preset(QMultimedia::HighQuality, -1) << mono24 << pcmFormat(48000, 1, 16, signedInt);
    QTest::newRow("preset, 0 channels: the device's")
        << preset(QMultimedia::VeryLowQuality, 0) << mono24 << pcmFormat(8000, 1, 8, unsignedInt);

    // The bit-rate rule: bit rate / channels / rate bits, 8 unsigned, wider signed.
    QTest::newRow("8 bit") << bitRate(2 * 8 * 44100, 2, 44100) << mono24
                           << withCodec(pcmFormat(44100, 2, 8, unsignedInt), other);
    QTest::newRow("16 bit") << bitRate(2 * 16 * 44100, 2, 44100) << mono24
                            << withCodec(pcmFormat(44100, 2, 16, signedInt), other);
    QTest::newRow("32 bit") << bitRate(32 * 48000, 1, 48000) << mono24
                            << withCodec(pcmFormat(48000, 1, 32, signedInt), other);
    // 1000 / 3 is 333 and 333 / 7 is 47, both rounded down. The odd size is passed on as it is,
    // not moved to a common one.
    QTest::newRow("truncated") << bitRate(1000, 3, 7) << mono24
                               << withCodec(pcmFormat(7, 3, 47, signedInt), other);
    Request average = bitRate(8 * 8000, 1, 8000);
    average.mode = abr;
    QTest::newRow("average bit rate mode")
        << average << mono24 << withCodec(pcmFormat(8000, 1, 8, unsignedInt), other);
    // Zero is not treated like a bit rate that is too low: it gives 16 bits here, where a quotient
    // of 0 from a positive bit rate gives the device's 24.
    QTest::newRow("zero bit rate: 16 bit")
        << bitRate(0, 2, 44100) << mono24 << withCodec(pcmFormat(44100, 2, 16, signedInt), other);
    // A zero here would be a division by zero, so the size is 16 without dividing, and the channel
    // count falls back to the device's 1.
    QTest::newRow("zero channels: 16 bit, the device's channels")
        << bitRate(705600, 0, 44100) << mono24
        << withCodec(pcmFormat(44100, 1, 16, signedInt), other);
    QTest::newRow("zero rate: 16 bit, the device's rate")
        << bitRate(705600, 2, 0) << mono24 << withCodec(pcmFormat(16000, 2, 16, signedInt), other);
    // 64000 / 2 / 44100 is 0 bits: the size and its type are the device's.
    QTest::newRow("too low a bit rate: the device's size")
        << bitRate(64000, 2, 44100, pcm) << mono24 << pcmFormat(44100, 2, 24, signedInt);
    QTest::newRow("too low a bit rate, float device: its size and type")
        << bitRate(64000, 2, 44100, pcm) << stereoFloat
        << pcmFormat(44100, 2, 32, QAudioFormat::Float);
    // -705600 / 2 / 44100 is -8, and a size below 1 falls back to the device's 24 bits. Negative
    // channels or a negative rate lead to the same -8 in the rows below.
    QTest::newRow("negative bit rate: the device's size")
        << bitRate(-705600, 2, 44100) << mono24
        << withCodec(pcmFormat(44100, 2, 24, signedInt), other);
    QTest::newRow("negative channels: the device's channels and size")
        << bitRate(705600, -2, 44100) << mono24
        << withCodec(pcmFormat(44100, 1, 24, signedInt), other);
    QTest::newRow("negative rate")
        << bitRate(705600, 2, -44100, pcm) << mono24 << pcmFormat(16000, 2, 24, signedInt);
    // -1 / -1 / -1 is -1, again no usable size, so nothing but the codec comes from the settings.
    QTest::newRow("all not set: the device's")
        << bitRate(-1, -1, -1) << mono24 << withCodec(pcmFormat(16000, 1, 24, signedInt), other);
    // The overflow comes in the first division here and in the second in the next row. Both expect
    // the device's size, while a positive rate or channel count is still kept.
    QTest::newRow("most negative by -1 channels")
        << bitRate(intMin, -1, 1) << mono24 << withCodec(pcmFormat(1, 1, 24, signedInt), other);
    QTest::newRow("most negative by -1 rate")
        << bitRate(intMin, 1, -1) << mono24 << withCodec(pcmFormat(16000, 1, 24, signedInt), other);
    QTest::newRow("the device's byte order")
        << bitRate(2 * 16 * 48000, 2, 48000, pcm) << big << big.preferred;
    QTest::newRow("the device's byte order, preset")
        << preset(QMultimedia::NormalQuality, 2) << big
        << bigEndian(pcmFormat(44100, 2, 16, signedInt));

    // Compressed codecs: the channels and rate given, 16-bit signed, the bit rate and quality
    // are the encoder's; FLAC keeps 8 to 24 bits.
    QTest::newRow("vorbis") << bitRate(128000, 2, 44100, vorbis) << mono24
                            << pcmFormat(44100, 2, 16, signedInt);
    // The 48 kHz rule looks at the list of offered rates, not the preferred one: mono24 prefers
    // 16000 but lists 48000, so 44100 gives way. The next device lists only 44100 and keeps it.
    QTest::newRow("opus takes 48 kHz where the device offers it")
        << bitRate(64000, 2, 44100, opus) << mono24 << pcmFormat(48000, 2, 16, signedInt);
    QTest::newRow("opus on a device without 48 kHz")
        << bitRate(64000, 2, 44100, opus) << stereoFloat << pcmFormat(44100, 2, 16, signedInt);
    QTest::newRow("mp3 takes two channels at most")
        << bitRate(128000, 6, 48000, mp3) << surround << pcmFormat(48000, 2, 16, signedInt);
    // The device prefers 24 bits too, so this row alone cannot tell the asked size from a
    // fallback; the 8-bit and 16-bit rows after it can.
    QTest::newRow("flac keeps 24 bits")
        << bitRate(2 * 24 * 96000, 2, 96000, flac) << mono24 << pcmFormat(96000, 2, 24, signedInt);
    QTest::newRow("flac keeps 8 bits")
        << bitRate(8 * 8000, 1, 8000, flac) << mono24 << pcmFormat(8000, 1, 8, unsignedInt);
    QTest::newRow("flac keeps 16 bits")
        << bitRate(2 * 16 * 44100, 2, 44100, flac) << mono24 << pcmFormat(44100, 2, 16, signedInt);
    QTest::newRow("flac, 32 bits asked: the device's size")
        << bitRate(2 * 32 * 48000, 2, 48000, flac) << mono24 << pcmFormat(48000, 2, 24, signedInt);
    // FLAC takes no preset: the rate stays 12345 instead of 48000. The decoy bit rate works out at
    // 32 bits, above FLAC's 24, so the size is the device's.
    Request flacQuality = preset(QMultimedia::HighQuality, 2);
    flacQuality.codec = flac;
    QTest::newRow("flac, a quality: the device's size, the rate given")
        << flacQuality << mono24 << pcmFormat(12345, 2, 24, signedInt);
    // The container outranks the PCM codec, so the low preset (22050 Hz, 8 bits) must not apply.
    // The device does not offer 48 kHz, which leaves the given 12345 in place.
    Request chosen = preset(QMultimedia::LowQuality, 2);
    chosen.codec = pcm;
    chosen.container = QStringLiteral("audio/ogg");
    QTest::newRow("codec from the container: no preset")
        << chosen << stereoFloat << pcmFormat(12345, 2, 16, signedInt);
    QTest::newRow("compressed, nothing set: the device's")
        << bitRate(-1, -1, -1, vorbis) << mono24 << pcmFormat(16000, 1, 16, signedInt);
}

void tst_RecordingFormat::toAsk()
{
    QFETCH(Request, request);
    QFETCH(RecordingFormat::Device, device);
    QFETCH(QAudioFormat, expected);

    QAudioEncoderSettings settings;
    settings.setCodec(request.codec);
    settings.setEncodingMode(request.mode);
    settings.setQuality(request.quality);
    settings.setBitRate(request.bitRate);
    settings.setChannelCount(request.channels);
    settings.setSampleRate(request.rate);
    // The settings are built for every row, but null is what tells toAsk() that none were given;
    // default settings would be a different request.
    const QAudioFormat asked
        = RecordingFormat::toAsk(request.given ? &settings : nullptr, request.container, device);
    QCOMPARE(asked, expected);
}

QTEST_GUILESS_MAIN(tst_RecordingFormat)
#include "tst_recordingformat.moc"
