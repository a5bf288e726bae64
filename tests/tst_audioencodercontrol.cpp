// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

// Encoder settings: the one codec, the sample rates of all inputs, the format a client's
// settings turn into (quality presets and the bit-rate rule), and the settings read back from
// the format in use, before and after a recording has negotiated it.

#include "audiocapturesession.h"
#include "audioencodercontrol.h"
#include "testsupport.h"

#include <QAudioRecorder>
#include <QtTest>

#include <limits>

using namespace TestSupport;

namespace {

// Checks both directions of the encoder control: client settings turned into the audio format a
// session asks of its device, and a format turned back into settings. QAudioRecorder is used where
// the framework's view is the subject, EncoderFixture where the built QAudioFormat must be seen.
// init() installs one default ramp device before each row, and tests that depend on a device's
// abilities replace it. Whether they do so before or after creating the session matters, because
// some values are read at construction and others when settings are applied. Two tests also record
// and hold the WAV header against the negotiated format.
constexpr int intMin = std::numeric_limits<int>::min();

// A session with its encoder control, driven directly, so the whole format the control builds
// can be seen (the framework's settings show neither sample size nor type).
struct EncoderFixture
{
    AudioCaptureSession session;
    // Members are initialised in the order they are declared, so the session must stay above the
    // control, which is built from its address.
    AudioEncoderControl *control = new AudioEncoderControl(&session);
};

} // namespace

class tst_AudioEncoderControl : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void codecs_data();
    void codecs();
    void sampleRates_data();
    void sampleRates();
    void byteOrderFromDefaultDevice_data();
    void byteOrderFromDefaultDevice();
    void audioSettingsFromFormat_data();
    void audioSettingsFromFormat();
    void audioSettingsAfterConstruction();
    void audioSettingsAfterRecording();
    void unusableFieldsFallBack_data();
    void unusableFieldsFallBack();
    void compressedSettings_data();
    void compressedSettings();
};

void tst_AudioEncoderControl::init()
{
    // The device is marked as the default one because the control takes missing values from the
    // default device.
    setVirtualDevices("[" + rampDevice(QStringLiteral("ramp"), 0, "\"default\":true") + "]");
}

void tst_AudioEncoderControl::codecs_data()
{
    QTest::addColumn<QString>("codec");
    QTest::addColumn<QString>("description");

    QTest::newRow("pcm") << QStringLiteral("audio/pcm") << QStringLiteral("Linear PCM audio data");
    QTest::newRow("flac") << QStringLiteral("audio/x-flac")
                          << QStringLiteral("FLAC lossless audio");
    QTest::newRow("opus") << QStringLiteral("audio/x-opus") << QStringLiteral("Opus audio");
    QTest::newRow("vorbis") << QStringLiteral("audio/x-vorbis") << QStringLiteral("Vorbis audio");
    QTest::newRow("mp3") << QStringLiteral("audio/mpeg")
                         << QStringLiteral("MPEG-1 Audio Layer III (MP3)");
    // The codec name must match in case too. Anything else gets an empty description.
    QTest::newRow("upper case") << QStringLiteral("AUDIO/PCM") << QString();
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("unknown") << QStringLiteral("audio/x-ms-wma") << QString();
}

void tst_AudioEncoderControl::codecs()
{
    QFETCH(QString, codec);
    QFETCH(QString, description);

    QAudioRecorder recorder;
    // Compared position by position, so PCM has to stay first. The list does not depend on the
    // row.
    QCOMPARE(recorder.supportedAudioCodecs(),
             QStringList({ QStringLiteral("audio/pcm"), QStringLiteral("audio/x-flac"),
                           QStringLiteral("audio/x-opus"), QStringLiteral("audio/x-vorbis"),
                           QStringLiteral("audio/mpeg") }));
    QCOMPARE(recorder.audioCodecDescription(codec), description);
}

void tst_AudioEncoderControl::sampleRates_data()
{
    QTest::addColumn<QString>("codec");
    QTest::addColumn<QList<int>>("rates");

    // The expected union of the two devices set up in the test: sorted upwards, with 44100 listed
    // once although both offer it.
    const QList<int> all { 8000, 44100, 48000 };
    QTest::newRow("pcm") << QStringLiteral("audio/pcm") << all;
    // No codec at all counts as a supported one and gets the full list, whereas a name that is not
    // recognised gets an empty list.
    QTest::newRow("empty codec") << QString() << all;
    QTest::newRow("opus") << QStringLiteral("audio/x-opus") << all;
    QTest::newRow("other codec") << QStringLiteral("audio/x-ms-wma") << QList<int>();
    QTest::newRow("upper case codec") << QStringLiteral("AUDIO/PCM") << QList<int>();
}

void tst_AudioEncoderControl::sampleRates()
{
    QFETCH(QString, codec);
    QFETCH(QList<int>, rates);

    // Has to come before the recorder and the fixture, which take their lists when they are made.
    // The rates are given in falling order and overlap, so sorting and the removal of duplicates
    // both show.
    setVirtualDevices(
        "[" + rampDevice(QStringLiteral("first"), 0, "\"sampleRates\":[48000,44100]") + ","
        + rampDevice(QStringLiteral("second"), 0, "\"sampleRates\":[44100,8000]") + "]");
    QAudioRecorder recorder;
    // Created while the two devices are still installed. The 96000 of the late device would appear
    // in the list if the rates were looked up on each call.
    EncoderFixture fixture;
    // Devices that turn up later do not count: the list is taken when the service is made.
    setVirtualDevices("[" + rampDevice(QStringLiteral("late"), 0, "\"sampleRates\":[96000]") + "]");

    QAudioEncoderSettings settings;
    settings.setCodec(codec);
    settings.setSampleRate(12345); // only the codec matters
    QCOMPARE(recorder.supportedAudioSampleRates(settings), rates);
    // The framework clears the flag itself before it asks, so the control is asked directly.
    bool continuous = true;
    // The flag goes in as true, so false afterwards shows that the control wrote it: the rates are
    // separate values and not a range.
    QCOMPARE(fixture.control->supportedSampleRates(settings, &continuous), rates);
    QCOMPARE(continuous, false);
    // The flag may be left out, and the list is the same.
    QCOMPARE(fixture.control->supportedSampleRates(settings), rates);
}

void tst_AudioEncoderControl::byteOrderFromDefaultDevice_data()
{
    QTest::addColumn<QByteArray>("order");
    QTest::addColumn<QMultimedia::EncodingMode>("mode");
    QTest::addColumn<QAudioFormat::Endian>("expected");

    QTest::newRow("little, quality") << QByteArray("little") << QMultimedia::ConstantQualityEncoding
                                     << QAudioFormat::LittleEndian;
    QTest::newRow("big, quality") << QByteArray("big") << QMultimedia::ConstantQualityEncoding
                                  << QAudioFormat::BigEndian;
    // The bit-rate mode builds its format by another rule than the presets, so the byte order is
    // checked there as well.
    QTest::newRow("big, bit rate")
        << QByteArray("big") << QMultimedia::ConstantBitRateEncoding << QAudioFormat::BigEndian;
}

void tst_AudioEncoderControl::byteOrderFromDefaultDevice()
{
    QFETCH(QByteArray, order);
    QFETCH(QMultimedia::EncodingMode, mode);
    QFETCH(QAudioFormat::Endian, expected);

    // The byte order is the default device's preference, read when the settings are set: a
    // session that made its format first must not decide it.
    EncoderFixture fixture;
    // Replaces the device from init() after the session exists. Both byte orders are offered and
    // only the preference differs, so the result shows which device was consulted and when.
    setVirtualDevices("["
                      + rampDevice(QStringLiteral("ramp"), 0,
                                   "\"default\":true,\"byteOrders\":[\"little\",\"big\"],"
                                   "\"preferred\":{\"byteOrder\":\""
                                       + order + "\"}")
                      + "]");
    QAudioEncoderSettings settings;
    settings.setEncodingMode(mode);
    settings.setChannelCount(2);
    settings.setSampleRate(48000);
    fixture.control->setAudioSettings(settings);

    QCOMPARE(fixture.session.format().byteOrder(), expected);
}

void tst_AudioEncoderControl::audioSettingsFromFormat_data()
{
    QTest::addColumn<QAudioFormat>("format");
    QTest::addColumn<int>("bitRate");

    // Bit rate is channels times sample size times sample rate: 2 x 16 x 48000 = 1536000.
    QTest::newRow("stereo 16 bit") << pcmFormat(48000, 2, 16, QAudioFormat::SignedInt) << 1536000;
    QTest::newRow("mono 8 bit") << pcmFormat(8000, 1, 8, QAudioFormat::UnSignedInt) << 64000;
    // 1000 x 32 x 192000 = 6 144 000 000, which wraps in 32 bits.
    QTest::newRow("product wraps")
        << pcmFormat(192000, 1000, 32, QAudioFormat::SignedInt) << int(6144000000LL - 4294967296LL);
    // An unset QAudioFormat has -1 for channels, size and rate, and the product of the three is -1
    // again, which is also the value for "not set" in the settings.
    QTest::newRow("not set") << QAudioFormat() << -1;
}

void tst_AudioEncoderControl::audioSettingsFromFormat()
{
    QFETCH(QAudioFormat, format);
    QFETCH(int, bitRate);

    EncoderFixture fixture;
    // Puts the format in place directly, so the read-back is tested apart from the rules that
    // build a format from settings.
    fixture.session.setFormat(format);

    QAudioEncoderSettings expected;
    expected.setCodec(format.codec());
    expected.setChannelCount(format.channelCount());
    expected.setSampleRate(format.sampleRate());
    // A PCM format does not record which mode the client asked for, so it is reported as a
    // constant bit rate.
    expected.setEncodingMode(QMultimedia::ConstantBitRateEncoding);
    expected.setBitRate(bitRate);
    // The comparison also covers quality and encoding options. The expected object leaves them at
    // their defaults, so the control has to do the same.
    QCOMPARE(fixture.control->audioSettings(), expected);
}

void tst_AudioEncoderControl::audioSettingsAfterConstruction()
{
    // The default device stands second and prefers another rate than the first, so taking the
    // first in the list would report 8000 instead of 22050.
    setVirtualDevices("["
                      + rampDevice(QStringLiteral("other"), 0,
                                   "\"preferred\":{\"sampleRate\":8000,\"channelCount\":1}")
                      + ","
                      + rampDevice(QStringLiteral("default"), 0,
                                   "\"default\":true,\"sampleRates\":[22050,48000],"
                                   "\"preferred\":{\"sampleRate\":22050,\"channelCount\":1}")
                      + "]");
    QAudioRecorder recorder;

    QAudioEncoderSettings expected;
    expected.setCodec(QStringLiteral("audio/pcm"));
    expected.setChannelCount(1);
    expected.setSampleRate(22050);
    expected.setEncodingMode(QMultimedia::ConstantBitRateEncoding);
    // 352800 bit/s. The 16 bits are not in the device's list of preferences above; they come from
    // the ramp device's own defaults.
    expected.setBitRate(1 * 16 * 22050);
    QCOMPARE(recorder.audioSettings(), expected);
}

void tst_AudioEncoderControl::audioSettingsAfterRecording()
{
    // The device offers one format only, so whatever is asked, that one is negotiated.
    ScopedHome home;
    // Must be in place before the recorder is made. None of the asked values can be met: mono,
    // 8000 Hz and 8 bits against stereo, 44100 Hz and 16 bits.
    setVirtualDevices("["
                      + rampDevice(QStringLiteral("ramp"), 0,
                                   "\"sampleRates\":[44100],\"channelCounts\":[2],"
                                   "\"sampleSizes\":[16],\"sampleTypes\":[\"signed\"],"
                                   "\"preferred\":{\"sampleRate\":44100},\"pacing\":\"fast\","
                                   "\"idleAfterBytes\":4000")
                      + "]");
    QAudioRecorder recorder;
    QAudioEncoderSettings asked;
    asked.setEncodingMode(QMultimedia::ConstantQualityEncoding);
    asked.setQuality(QMultimedia::VeryLowQuality);
    asked.setChannelCount(1);
    recorder.setEncodingSettings(asked);
    // Until a recording starts, the settings show what was asked for, even though this device
    // cannot deliver it: the very low preset gives 8000 Hz and 8 bits, so 64000 bit/s in mono.
    QCOMPARE(recorder.audioSettings().sampleRate(), 8000);
    QCOMPARE(recorder.audioSettings().bitRate(), 1 * 8 * 8000);

    QVERIFY(recorder.setOutputLocation(QUrl::fromLocalFile(home.filePath(QStringLiteral("a")))));
    recorder.record();
    // The format is negotiated when the recording starts, so the status must be reached before
    // stopping. The amount of data does not matter here.
    QTRY_COMPARE(recorder.status(), QMediaRecorder::RecordingStatus);
    recorder.stop();

    QAudioEncoderSettings negotiated;
    negotiated.setCodec(QStringLiteral("audio/pcm"));
    negotiated.setChannelCount(2);
    negotiated.setSampleRate(44100);
    negotiated.setEncodingMode(QMultimedia::ConstantBitRateEncoding);
    // 1411200 bit/s, against the 64000 reported before the recording.
    negotiated.setBitRate(2 * 16 * 44100);
    // The negotiated values stay after stop() and replace the ones asked for, the quality mode
    // included.
    QCOMPARE(recorder.audioSettings(), negotiated);

    // The file says the same: 2 channels, 44100 Hz, 16 bits.
    const QByteArray header = readFile(recorder.actualLocation().toLocalFile()).left(44);
    // The fields are read through raw pointers, so the full 44 bytes must be there first.
    QCOMPARE(header.size(), 44);
    // In this header layout the channel count is at offset 22, the sample rate at 24 and the bits
    // per sample at 34.
    QCOMPARE(qFromLittleEndian<quint16>(header.constData() + 22), quint16(2));
    QCOMPARE(qFromLittleEndian<quint32>(header.constData() + 24), quint32(44100));
    QCOMPARE(qFromLittleEndian<quint16>(header.constData() + 34), quint16(16));
}

// In the bit-rate modes the sample size is worked out as bit rate / channels / sample rate in
// whole numbers. Zero and negative fields end differently: a zero among the three gives 16 bits,
// while a negative one, or a quotient of 0, gives the 24 bits the device prefers. A channel count
// or sample rate that cannot be used is itself replaced by the device's 1 or 16000.
void tst_AudioEncoderControl::unusableFieldsFallBack_data()
{
    QTest::addColumn<QMultimedia::EncodingMode>("mode");
    QTest::addColumn<QMultimedia::EncodingQuality>("quality");
    QTest::addColumn<int>("bitRate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("rate");
    QTest::addColumn<QAudioFormat>("recorded");

    // The device prefers 16 kHz mono 24-bit signed, so every value taken from it shows.
    const auto cbr = QMultimedia::ConstantBitRateEncoding;
    const auto cq = QMultimedia::ConstantQualityEncoding;
    const auto normal = QMultimedia::NormalQuality;
    const auto signedInt = QAudioFormat::SignedInt;
    const auto unsignedInt = QAudioFormat::UnSignedInt;
    // 64000 / 2 / 44100 is 0 bits: the size and its type are the device's.
    QTest::newRow("64 kbit/s at 44.1 kHz stereo")
        << cbr << normal << 64000 << 2 << 44100 << pcmFormat(44100, 2, 24, signedInt);
    // 1 / 2 is already 0, so this ends like the row above, with the device's size.
    QTest::newRow("bit rate 1") << cbr << normal << 1 << 2 << 44100
                                << pcmFormat(44100, 2, 24, signedInt);
    QTest::newRow("bit rate 0") << cbr << normal << 0 << 2 << 44100
                                << pcmFormat(44100, 2, 16, signedInt);
    // -705600 / 2 / 44100 is -8, which is no sample size either.
    QTest::newRow("negative bit rate")
        << cbr << normal << -705600 << 2 << 44100 << pcmFormat(44100, 2, 24, signedInt);
    QTest::newRow("sample rate 0")
        << cbr << normal << 705600 << 2 << 0 << pcmFormat(16000, 2, 16, signedInt);
    QTest::newRow("negative sample rate")
        << cbr << normal << 705600 << 2 << -44100 << pcmFormat(16000, 2, 24, signedInt);
    QTest::newRow("0 channels") << cbr << normal << 705600 << 0 << 44100
                                << pcmFormat(44100, 1, 16, signedInt);
    QTest::newRow("negative channels")
        << cbr << normal << 705600 << -2 << 44100 << pcmFormat(44100, 1, 24, signedInt);
    // All three are -1 and so is the quotient, so the whole format is the device's own.
    QTest::newRow("nothing set") << cbr << normal << -1 << -1 << -1
                                 << pcmFormat(16000, 1, 24, signedInt);
    // Divided by -1 channels this would be 2147483648, one more than an int can hold, so the field
    // has to be dealt with before any such division in 32 bits.
    QTest::newRow("most negative bit rate")
        << cbr << normal << intMin << -1 << -1 << pcmFormat(16000, 1, 24, signedInt);
    // The average mode follows the same rule as the constant one.
    QTest::newRow("average bit rate, 64 kbit/s")
        << QMultimedia::AverageBitRateEncoding << normal << 64000 << 2 << 44100
        << pcmFormat(44100, 2, 24, signedInt);
    // The preset sets rate and size; only the channel count can be unusable.
    QTest::newRow("quality, 0 channels")
        << cq << QMultimedia::VeryLowQuality << 0 << 0 << 0 << pcmFormat(8000, 1, 8, unsignedInt);
    QTest::newRow("quality, channels not set")
        << cq << QMultimedia::HighQuality << -1 << -1 << -1 << pcmFormat(48000, 1, 16, signedInt);
    // Neither the 64000 nor the 44100 is used: the low preset gives 22050 Hz and 8 bits.
    QTest::newRow("quality, negative channels") << cq << QMultimedia::LowQuality << 64000 << -3
                                                << 44100 << pcmFormat(22050, 1, 8, unsignedInt);
}

void tst_AudioEncoderControl::unusableFieldsFallBack()
{
    QFETCH(QMultimedia::EncodingMode, mode);
    QFETCH(QMultimedia::EncodingQuality, quality);
    QFETCH(int, bitRate);
    QFETCH(int, channels);
    QFETCH(int, rate);
    QFETCH(QAudioFormat, recorded);

    // The framework's nearest-format search divides by the sample size and the rate, so a field
    // of 0 or below must never reach it: it takes the device's preferred value instead, and the
    // recording starts in the supported format nearest to the result.
    ScopedHome home;
    // 4800 bytes make a whole number of frames in each of the expected formats, for example 800 of
    // 6 bytes in 24-bit stereo or 1600 of 3 bytes in 24-bit mono, so the file can hold exactly the
    // bytes delivered.
    setVirtualDevices("["
                      + rampDevice(QStringLiteral("ramp"), 0,
                                   "\"default\":true,\"pacing\":\"fast\",\"idleAfterBytes\":4800,"
                                   "\"preferred\":{\"sampleRate\":16000,\"channelCount\":1,"
                                   "\"sampleSize\":24}")
                      + "]");
    // Created after the device list is set, so the session sees the 16 kHz device from the start.
    EncoderFixture fixture;
    QAudioEncoderSettings settings;
    settings.setEncodingMode(mode);
    settings.setQuality(quality);
    settings.setCodec(QStringLiteral("audio/pcm"));
    settings.setBitRate(bitRate);
    settings.setChannelCount(channels);
    settings.setSampleRate(rate);
    fixture.control->setAudioSettings(settings);
    QVERIFY(fixture.session.setOutputLocation(
        QUrl::fromLocalFile(home.filePath(QStringLiteral("take.wav")))));

    fixture.session.setState(QMediaRecorder::RecordingState);
    QTRY_COMPARE(fixture.session.status(), QMediaRecorder::RecordingStatus);
    // Checked while recording: this is the format in which the device was opened, not merely the
    // one the settings led to.
    QCOMPARE(fixture.session.format(), recorded);
    // position() is in milliseconds and durationForBytes() in microseconds, hence the division. In
    // 24-bit stereo at 44.1 kHz, 4800 bytes are 800 frames or about 18 ms. Stopping before that
    // would leave the file short and fail the size check below.
    QTRY_VERIFY(fixture.session.position() >= recorded.durationForBytes(4800) / 1000);
    fixture.session.setState(QMediaRecorder::StoppedState);
    // Stopping must not reset the format, since the settings are read back from it.
    QCOMPARE(fixture.session.format(), recorded);

    // What is read back is what was recorded, and the file says the same.
    QAudioEncoderSettings reported;
    reported.setCodec(QStringLiteral("audio/pcm"));
    reported.setChannelCount(recorded.channelCount());
    reported.setSampleRate(recorded.sampleRate());
    reported.setEncodingMode(QMultimedia::ConstantBitRateEncoding);
    // For the first row 2 x 24 x 44100 = 2116800, far from the 64000 asked for.
    reported.setBitRate(recorded.channelCount() * recorded.sampleSize() * recorded.sampleRate());
    QCOMPARE(fixture.control->audioSettings(), reported);
    const QByteArray file = readFile(home.filePath(QStringLiteral("take.wav")));
    // 4844 bytes. This also makes sure that the header fields read below exist.
    QCOMPARE(file.size(), 44 + 4800);
    QCOMPARE(qFromLittleEndian<quint16>(file.constData() + 22), quint16(recorded.channelCount()));
    QCOMPARE(qFromLittleEndian<quint32>(file.constData() + 24), quint32(recorded.sampleRate()));
    QCOMPARE(qFromLittleEndian<quint16>(file.constData() + 34), quint16(recorded.sampleSize()));
}

void tst_AudioEncoderControl::compressedSettings_data()
{
    QTest::addColumn<QString>("codec");
    QTest::addColumn<QMultimedia::EncodingMode>("mode");
    QTest::addColumn<QMultimedia::EncodingQuality>("quality");
    QTest::addColumn<int>("bitRate");
    QTest::addColumn<int>("channels");
    // What comes back and what the device is asked for are separate here. The reported bit rate
    // belongs to the encoder, while askedRate and askedSize describe the PCM that feeds it.
    QTest::addColumn<int>("reportedBitRate");
    QTest::addColumn<int>("askedRate");
    QTest::addColumn<int>("askedSize");
    QTest::addColumn<int>("fileRate"); // lame may resample

    const QString opus = QStringLiteral("audio/x-opus");
    const QString vorbis = QStringLiteral("audio/x-vorbis");
    const QString mp3 = QStringLiteral("audio/mpeg");
    const auto cq = QMultimedia::ConstantQualityEncoding;
    const auto cbr = QMultimedia::ConstantBitRateEncoding;
    const auto abr = QMultimedia::AverageBitRateEncoding;
    const auto normal = QMultimedia::NormalQuality;
    // Opus records at 48 kHz where the device offers it, FLAC in the 8 bits the bit rate gives.
    // The quality's nominal rate where the mode is quality or no rate was given; the client's
    // rate in the rate modes. The PCM bit-rate rule and presets play no part.
    QTest::newRow("opus, normal, stereo")
        << opus << cq << normal << -1 << 2 << 96000 << 48000 << 16 << 48000;
    // Mono at very high quality has the same nominal rate as stereo at normal quality, so the
    // channel count plays a part in it.
    QTest::newRow("opus, very high, mono")
        << opus << cq << QMultimedia::VeryHighQuality << -1 << 1 << 96000 << 48000 << 16 << 48000;
    // The client's 256000 is ignored in quality mode. Only the preset and the channels give the
    // 24000.
    QTest::newRow("opus, very low, stereo") << opus << cq << QMultimedia::VeryLowQuality << 256000
                                            << 2 << 24000 << 48000 << 16 << 48000;
    QTest::newRow("opus, 64 kbit/s constant")
        << opus << cbr << normal << 64000 << 2 << 64000 << 48000 << 16 << 48000;
    // A rate mode without a rate falls back on the quality, which is normal here, and so reports
    // the same 96000 as the first row.
    QTest::newRow("opus, constant without a rate")
        << opus << cbr << normal << -1 << 2 << 96000 << 48000 << 16 << 48000;
    // A rate that is too low is raised to 6000 and not refused, and the raised value is reported.
    QTest::newRow("opus, 1 kbit/s: the codec's least")
        << opus << cbr << normal << 1000 << 2 << 6000 << 48000 << 16 << 48000;
    QTest::newRow("vorbis, high, stereo")
        << vorbis << cq << QMultimedia::HighQuality << -1 << 2 << 192000 << 44100 << 16 << 44100;
    QTest::newRow("vorbis, 96 kbit/s average")
        << vorbis << abr << normal << 96000 << 2 << 96000 << 44100 << 16 << 44100;
    // The device is still asked for 44100 Hz, but at this low rate the file will have 32000, and
    // that is what the settings report.
    QTest::newRow("mp3, low") << mp3 << cq << QMultimedia::LowQuality << -1 << 2 << 100000 << 44100
                              << 16 << 32000;
    QTest::newRow("mp3, 128 kbit/s constant")
        << mp3 << cbr << normal << 128000 << 2 << 128000 << 44100 << 16 << 44100;
    // 705600 / 2 / 44100 = 8 bits, so the PCM is unsigned 8-bit. FLAC has no rate to promise and
    // reports 0.
    QTest::newRow("flac, 705600 bit/s asked") << QStringLiteral("audio/x-flac") << cbr << normal
                                              << 705600 << 2 << 0 << 44100 << 8 << 44100;
}

void tst_AudioEncoderControl::compressedSettings()
{
    QFETCH(QString, codec);
    QFETCH(QMultimedia::EncodingMode, mode);
    QFETCH(QMultimedia::EncodingQuality, quality);
    QFETCH(int, bitRate);
    QFETCH(int, channels);
    QFETCH(int, reportedBitRate);
    QFETCH(int, askedRate);
    QFETCH(int, askedSize);
    QFETCH(int, fileRate);

    EncoderFixture fixture;
    QAudioEncoderSettings settings;
    settings.setCodec(codec);
    settings.setEncodingMode(mode);
    settings.setQuality(quality);
    settings.setBitRate(bitRate);
    settings.setChannelCount(channels);
    // The same in each row, so an askedRate of 48000 is the control's own doing for Opus, while
    // the other codecs keep the 44100.
    settings.setSampleRate(44100);
    fixture.control->setAudioSettings(settings);

    // The device is asked for the channels given (see tst_RecordingFormat for every rule).
    QCOMPARE(fixture.session.format(),
             pcmFormat(askedRate, channels, askedSize,
                       askedSize == 8 ? QAudioFormat::UnSignedInt : QAudioFormat::SignedInt));
    // Starts as a copy, so codec, mode, quality and channels must come back just as they were
    // given. That differs from PCM, which is reported as a constant bit rate whatever was asked.
    QAudioEncoderSettings reported = settings;
    reported.setSampleRate(fileRate);
    reported.setBitRate(reportedBitRate);
    // No recording has been made, so the file's rate and the bit rate are already known from the
    // settings alone.
    QCOMPARE(fixture.control->audioSettings(), reported);
}

QTEST_MAIN(tst_AudioEncoderControl)

#include "tst_audioencodercontrol.moc"
