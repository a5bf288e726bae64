// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

// The virtual backend's devices as the framework reports them: the lists read from
// VIRTUAL_AUDIO_DEVICES, the default device, preferred and nearest formats, and what a broken
// description does.

#include "capturebackendextension.h"
#include "testsupport.h"

#include <QAudioDeviceInfo>
#include <QPluginLoader>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtMultimedia/qaudiosystemplugin.h>
#include <QtTest>

using TestSupport::pcmFormat;

namespace {

// Gives the format in readable form for failure messages. The QDebug object is a temporary, so it
// has written everything into text by the end of its statement, before the return.
QString describe(const QAudioFormat &format)
{
    QString text;
    QDebug(&text) << format;
    return text;
}

// Keeps the order of the listing, so a comparison with the result checks the order of the devices
// as well as their names.
QStringList names(const QList<QAudioDeviceInfo> &devices)
{
    QStringList result;
    for (const QAudioDeviceInfo &device : devices)
        result << device.deviceName();
    return result;
}

// Wraps one JSON object in an array, makes it the current description and lists the inputs. Unless
// exactly one device comes back the result is a null device, so callers check isNull() before they
// use it. The description stays in force after the return, until another one replaces it or
// cleanup() removes it.
QAudioDeviceInfo onlyDevice(const QByteArray &json)
{
    TestSupport::setVirtualDevices('[' + json + ']');
    const QList<QAudioDeviceInfo> devices = QAudioDeviceInfo::availableDevices(QAudio::AudioInput);
    return devices.size() == 1 ? devices.first() : QAudioDeviceInfo();
}

// Collects the backend's warnings while it exists (and lets no other message through).
class WarningCounter
{
public:
    // The list is emptied before the handler goes in, so warnings collected by an earlier counter
    // cannot be counted again. The handler that was active is kept for the destructor.
    WarningCounter()
    {
        s_messages.clear();
        m_previous = qInstallMessageHandler(&WarningCounter::handle);
    }
    // Puts the earlier handler back, also when a failed check leaves the test function early,
    // because the counter is a local object there.
    ~WarningCounter() { qInstallMessageHandler(m_previous); }
    // Returns the warnings collected so far. A test may call it repeatedly while the counter
    // lives, to see the number grow.
    QStringList messages() const { return s_messages; }

private:
    // Has to be static, since Qt takes a plain function pointer as message handler. Keeps a
    // message only if it is a warning and its category is the virtual backend's; the rest is
    // dropped, not passed on to m_previous.
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (type == QtWarningMsg && qstrcmp(context.category, "qtaudiocapture.virtual") == 0)
            s_messages << text;
    }
    // Shared by all counters because the static handler has no object to write to. Two counters
    // alive at once would therefore mix their messages, and the second would clear those of the
    // first.
    static QStringList s_messages;
    QtMessageHandler m_previous;
};
QStringList WarningCounter::s_messages;

// A device with one value in every list, so that any single deviation is unsupported.
const QByteArray NarrowDevice = R"({"name": "narrow", "sampleRates": [22050],
    "channelCounts": [1], "sampleSizes": [16, 32], "sampleTypes": ["signed", "float"],
    "byteOrders": ["big"]})";

} // namespace

// Each test puts a description in place and then asks the framework's QAudioDeviceInfo what it
// sees; only the extension test loads the plugin itself. The descriptions live in environment
// variables, which belong to the whole process, so the tests depend on cleanup() to start without
// each other's devices.
class tst_VirtualAudioDevices : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this after every test function and every data row, passed or failed. Both names
    // have to go: the newer one wins over the older, so a value left in it would hide what a later
    // test describes under the older name.
    void cleanup()
    {
        qunsetenv("VIRTUAL_AUDIO_DEVICES");
        qunsetenv("QTAUDIOCAPTURE_VIRTUAL_DEVICES");
    }

    void unsetGivesOneSineDevice();
    void emptyListGivesNoDevice_data();
    void emptyListGivesNoDevice();
    void malformedDescriptionWarnsAndGivesNoDevice_data();
    void malformedDescriptionWarnsAndGivesNoDevice();
    void brokenDescriptionWarnsOnceUntilItChanges();
    void listsALargeRateList();
    void descriptionFromFile();
    void reportsTheListsItWasGiven();
    void defaultDevice_data();
    void defaultDevice();
    void descriptionIsReadAtEveryListing();
    void listedDeviceOutlivesItsDescription();
    void preferredFormatIsMovedIntoTheLists_data();
    void preferredFormatIsMovedIntoTheLists();
    void isFormatSupportedIsStrict_data();
    void isFormatSupportedIsStrict();
    void nearestFormatIsSupported_data();
    void nearestFormatIsSupported();
    void extensionDescribesTestDevicesAndNotifiesNothing();
    void describedUnderEitherName_data();
    void describedUnderEitherName();
};

void tst_VirtualAudioDevices::unsetGivesOneSineDevice()
{
    // cleanup() runs only after a test, so a value inherited from the caller's environment would
    // still be set when this one, the first, begins.
    qunsetenv("VIRTUAL_AUDIO_DEVICES");
    const QList<QAudioDeviceInfo> devices = QAudioDeviceInfo::availableDevices(QAudio::AudioInput);
    QCOMPARE(names(devices), QStringList { QStringLiteral("Virtual Audio Input") });
    // first() is reached only with a device in the list, since a failed QCOMPARE above returns
    // from the function.
    QCOMPARE(devices.first().preferredFormat(), pcmFormat(48000, 2, 16));
    QCOMPARE(devices.first().supportedCodecs(), QStringList { QStringLiteral("audio/pcm") });
    QCOMPARE(QAudioDeviceInfo::defaultInputDevice(), devices.first());
    // The virtual devices are inputs; asking for outputs must give nothing, even while an input is
    // present.
    QVERIFY(QAudioDeviceInfo::availableDevices(QAudio::AudioOutput).isEmpty());
}

void tst_VirtualAudioDevices::emptyListGivesNoDevice_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("empty array") << QByteArray("[]");
    QTest::newRow("empty devices") << QByteArray(R"({"devices": []})");
    // A value may also be the path of a file, so this row makes sure that leading blanks and a
    // line break do not get JSON taken for a path.
    QTest::newRow("whitespace first") << QByteArray("  \n[]");
}

void tst_VirtualAudioDevices::emptyListGivesNoDevice()
{
    QFETCH(QByteArray, json);
    TestSupport::setVirtualDevices(json);
    QVERIFY(QAudioDeviceInfo::availableDevices(QAudio::AudioInput).isEmpty());
    QVERIFY(QAudioDeviceInfo::defaultInputDevice().isNull());
}

// Each row pairs a faulty value with a fragment its warning must contain: the offending key, or
// the device's position counted from 0. The test escapes the fragment before building its pattern,
// so the quotes, dots and slashes here are literal text.
void tst_VirtualAudioDevices::malformedDescriptionWarnsAndGivesNoDevice_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("reason");
    QTest::newRow("not JSON") << QByteArray(R"([{"name": )") << "not valid JSON";
    QTest::newRow("object without devices")
        << QByteArray(R"({"name": "a"})") << "exactly one key, \"devices\"";
    QTest::newRow("device not an object") << QByteArray(R"(["a"])") << "device 0: not an object";
    QTest::newRow("no name") << QByteArray(R"([{"rampStart": 1}])") << "device 0: \"name\"";
    QTest::newRow("misspelt key") << QByteArray(R"([{"name": "a", "sampleRate": [8000]}])")
                                  << "\"sampleRate\" is not a device key";
    QTest::newRow("empty rate list")
        << QByteArray(R"([{"name": "a", "sampleRates": []}])") << "\"sampleRates\"";
    QTest::newRow("odd sample size")
        << QByteArray(R"([{"name": "a", "sampleSizes": [12]}])") << "\"sampleSizes\"";
    QTest::newRow("unknown sample type")
        << QByteArray(R"([{"name": "a", "sampleTypes": ["double"]}])") << "\"sampleTypes\"";
    // Both values are valid by themselves, but float goes only with 32 bits. A device listing only
    // float and only 16 bits would be left without a single usable format.
    QTest::newRow("float without 32 bits")
        << QByteArray(R"([{"name": "a", "sampleTypes": ["float"], "sampleSizes": [16]}])")
        << "only float";
    // 256 is the first value beyond the accepted range, so this row pins the upper limit at 255.
    QTest::newRow("ramp start past 255")
        << QByteArray(R"([{"name": "a", "rampStart": 256}])") << "\"rampStart\"";
    QTest::newRow("fractional count")
        << QByteArray(R"([{"name": "a", "stopAfterBytes": 1.5}])") << "\"stopAfterBytes\"";
    QTest::newRow("file source without file")
        << QByteArray(R"([{"name": "a", "source": "file"}])") << "\"file\" is required";
    // A key inside the nested object is reported with its parent in front, as preferred.rate, so
    // the reader can tell it from a device key.
    QTest::newRow("unknown preferred key")
        << QByteArray(R"([{"name": "a", "preferred": {"rate": 8000}}])") << "\"preferred.rate\"";
    // The second device is the one reported, hence device 1: the mark on device 0 is fine until
    // another appears.
    QTest::newRow("two defaults") << QByteArray(
        R"([{"name": "a", "default": true}, {"name": "b", "default": true}])")
                                  << "device 1: a second device marked \"default\"";
    QTest::newRow("same name twice")
        << QByteArray(R"([{"name": "a"}, {"name": "a"}])") << "device 1: the name \"a\"";
    // The value does not start like JSON, so it is read as a file path, and the warning has to
    // name the path that could not be opened.
    QTest::newRow("missing file") << QByteArray("/nonexistent/devices.json")
                                  << "cannot read /nonexistent/devices.json";
}

// Reads the description three times, through two listings and one query for the default device,
// and expects no device and a single warning. The warning must start with the variable's name,
// contain the row's fragment and end by saying that there are no input devices.
void tst_VirtualAudioDevices::malformedDescriptionWarnsAndGivesNoDevice()
{
    QFETCH(QByteArray, value);
    QFETCH(QString, reason);
    TestSupport::setVirtualDevices(value);
    // One warning, however often the description is read.
    const QRegularExpression warning(QStringLiteral("^VIRTUAL_AUDIO_DEVICES: .*")
                                     + QRegularExpression::escape(reason)
                                     + QStringLiteral(".*; no input devices$"));
    const WarningCounter counter;
    QVERIFY(QAudioDeviceInfo::availableDevices(QAudio::AudioInput).isEmpty());
    QVERIFY(QAudioDeviceInfo::defaultInputDevice().isNull());
    QVERIFY(QAudioDeviceInfo::availableDevices(QAudio::AudioInput).isEmpty());
    // Checked before the text, because first() needs a list that is not empty.
    QCOMPARE(counter.messages().size(), 1);
    QVERIFY2(warning.match(counter.messages().first()).hasMatch(),
             qPrintable(counter.messages().first()));
}

// Follows the count of warnings through a series of descriptions: the misspelt one gives 1 however
// often it is read, a different fault makes it 2, a valid description adds none, and the misspelt
// one again makes it 3. A text is therefore silenced only while it stays the current one, not for
// good.
void tst_VirtualAudioDevices::brokenDescriptionWarnsOnceUntilItChanges()
{
    const QByteArray misspelt = R"([{"name": "a", "sampleRate": [8000]}])";
    const WarningCounter counter;
    // Reads the description by both routes, the listing and the default device, so one call would
    // already show a warning repeated per query. The returned size tells whether the description
    // was accepted.
    const auto readEverything = [] {
        const QList<QAudioDeviceInfo> devices
            = QAudioDeviceInfo::availableDevices(QAudio::AudioInput);
        QAudioDeviceInfo::defaultInputDevice();
        return devices.size();
    };
    TestSupport::setVirtualDevices(misspelt);
    QCOMPARE(readEverything(), 0);
    QCOMPARE(readEverything(), 0);
    QCOMPARE(counter.messages().size(), 1);
    TestSupport::setVirtualDevices(R"([{"name": "a", "rampStart": 300}])");
    QCOMPARE(readEverything(), 0);
    QCOMPARE(counter.messages().size(), 2);
    TestSupport::setVirtualDevices(R"([{"name": "a"}])");
    QCOMPARE(readEverything(), 1);
    // The same bytes as at the start, but a valid description has been read in between, so the
    // warning is due again.
    TestSupport::setVirtualDevices(misspelt);
    QCOMPARE(readEverything(), 0);
    QCOMPARE(counter.messages().size(), 3);
    QVERIFY(counter.messages().at(1).contains(QLatin1String("\"rampStart\"")));
    QVERIFY(counter.messages().at(2).contains(QLatin1String("\"sampleRate\"")));
}

// Sound cards that list every rate they can clock exist; the listing stays exact (and, see
// the benchmark, linear in the list's length).
void tst_VirtualAudioDevices::listsALargeRateList()
{
    QList<int> rates;
    QByteArray list;
    // Counts down so that the expected list is in descending order; a backend that sorted the
    // rates would fail the comparison below.
    for (int rate = 40000; rate >= 1; --rate) {
        rates << rate;
        list += QByteArray::number(rate) + ',';
    }
    // Follows the comma left by the loop and repeats the first, the last and a middle rate. The
    // description now holds 40003 entries, while the device must report the 40000 different ones.
    list += "40000, 1, 20000";
    const QAudioDeviceInfo device
        = onlyDevice(R"({"name": "every rate", "sampleRates": [)" + list + "]}");
    QVERIFY(!device.isNull());
    QCOMPARE(device.supportedSampleRates(), rates);
    QVERIFY(device.isFormatSupported(pcmFormat(1, 2, 16)));
    QVERIFY(!device.isFormatSupported(pcmFormat(40001, 2, 16)));
    // With no preferred format given, the starting rate is 48000, which is not listed; the nearest
    // listed rate is 40000. A wanted rate that is listed, such as 39999 below, is kept.
    QCOMPARE(device.preferredFormat().sampleRate(), 40000);
    QCOMPARE(device.nearestFormat(pcmFormat(39999, 2, 16)).sampleRate(), 39999);
}

void tst_VirtualAudioDevices::descriptionFromFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("devices.json")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({"devices": [{"name": "from file"}, {"name": "second"}]})");
    // Closing writes out the buffered text; without it the backend could find an empty file. The
    // temporary directory has to exist until the listing is done.
    file.close();
    TestSupport::setVirtualDevices(QFile::encodeName(file.fileName()));
    QCOMPARE(names(QAudioDeviceInfo::availableDevices(QAudio::AudioInput)),
             (QStringList { QStringLiteral("from file"), QStringLiteral("second") }));
}

// The first device shows that lists keep the given order and lose repeats: 44100, 8000, 44100 is
// reported as 44100, 8000. The second gives only a name and so shows the default of every list.
void tst_VirtualAudioDevices::reportsTheListsItWasGiven()
{
    TestSupport::setVirtualDevices(R"([{"name": "listed", "sampleRates": [44100, 8000, 44100],
        "channelCounts": [2, 1], "sampleSizes": [24], "sampleTypes": ["unsigned"],
        "byteOrders": ["big", "little"]}, {"name": "defaults"}])");
    const QList<QAudioDeviceInfo> devices = QAudioDeviceInfo::availableDevices(QAudio::AudioInput);
    QCOMPARE(devices.size(), 2);
    QAudioDeviceInfo listed = devices.at(0);
    QCOMPARE(listed.supportedSampleRates(), (QList<int> { 44100, 8000 }));
    QCOMPARE(listed.supportedChannelCounts(), (QList<int> { 2, 1 }));
    QCOMPARE(listed.supportedSampleSizes(), QList<int> { 24 });
    QCOMPARE(listed.supportedSampleTypes(),
             QList<QAudioFormat::SampleType> { QAudioFormat::UnSignedInt });
    QCOMPARE(listed.supportedByteOrders(),
             (QList<QAudioFormat::Endian> { QAudioFormat::BigEndian, QAudioFormat::LittleEndian }));

    QAudioDeviceInfo defaults = devices.at(1);
    QCOMPARE(defaults.supportedSampleRates(),
             (QList<int> { 8000, 11025, 16000, 22050, 44100, 48000, 96000 }));
    QCOMPARE(defaults.supportedChannelCounts(), (QList<int> { 1, 2 }));
    QCOMPARE(defaults.supportedSampleSizes(), (QList<int> { 8, 16, 24, 32 }));
    QCOMPARE(defaults.supportedSampleTypes(),
             (QList<QAudioFormat::SampleType> { QAudioFormat::SignedInt, QAudioFormat::UnSignedInt,
                                                QAudioFormat::Float }));
    QCOMPARE(defaults.supportedByteOrders(),
             QList<QAudioFormat::Endian> { QAudioFormat::LittleEndian });
    QCOMPARE(defaults.preferredFormat(), pcmFormat(48000, 2, 16));
}

void tst_VirtualAudioDevices::defaultDevice_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("expected");
    QTest::newRow("none marked") << QByteArray(R"([{"name": "a"}, {"name": "b"}])") << "a";
    QTest::newRow("second marked")
        << QByteArray(R"([{"name": "a"}, {"name": "b", "default": true}])") << "b";
    // An explicit false counts as no mark, so the choice falls back to the first device, as when
    // no device is marked.
    QTest::newRow("first marked false")
        << QByteArray(R"([{"name": "a", "default": false}, {"name": "b"}])") << "a";
}

void tst_VirtualAudioDevices::defaultDevice()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, expected);
    TestSupport::setVirtualDevices(json);
    const QAudioDeviceInfo device = QAudioDeviceInfo::defaultInputDevice();
    QCOMPARE(device.deviceName(), expected);
    // The default device must also compare equal to one of the listed devices, not merely carry
    // the same name.
    QVERIFY(QAudioDeviceInfo::availableDevices(QAudio::AudioInput).contains(device));
}

// Only the description changes between the queries; no reload is asked for. The default device
// must follow the change too, here to the second entry because of its mark.
void tst_VirtualAudioDevices::descriptionIsReadAtEveryListing()
{
    TestSupport::setVirtualDevices(R"([{"name": "first"}])");
    QCOMPARE(names(QAudioDeviceInfo::availableDevices(QAudio::AudioInput)),
             QStringList { QStringLiteral("first") });
    TestSupport::setVirtualDevices(R"([{"name": "x"}, {"name": "y", "default": true}])");
    QCOMPARE(names(QAudioDeviceInfo::availableDevices(QAudio::AudioInput)),
             (QStringList { QStringLiteral("x"), QStringLiteral("y") }));
    QCOMPARE(QAudioDeviceInfo::defaultInputDevice().deviceName(), QStringLiteral("y"));
}

// A device already handed out keeps the name and lists it was created with. The new description
// offers 8000 only, so answers taken from it would fail the checks on 16000.
void tst_VirtualAudioDevices::listedDeviceOutlivesItsDescription()
{
    const QAudioDeviceInfo device = onlyDevice(R"({"name": "kept", "sampleRates": [16000]})");
    QVERIFY(!device.isNull());
    TestSupport::setVirtualDevices(R"([{"name": "other", "sampleRates": [8000]}])");
    QCOMPARE(device.deviceName(), QStringLiteral("kept"));
    QCOMPARE(device.supportedSampleRates(), QList<int> { 16000 });
    QVERIFY(device.isFormatSupported(pcmFormat(16000, 2, 16)));
}

void tst_VirtualAudioDevices::preferredFormatIsMovedIntoTheLists_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QAudioFormat>("expected");
    QTest::newRow("given in full")
        << QByteArray(R"({"name": "a", "preferred": {"sampleRate": 8000, "channelCount": 1,
            "sampleSize": 8, "sampleType": "unsigned", "byteOrder": "little"}})")
        << pcmFormat(8000, 1, 8, QAudioFormat::UnSignedInt);
    // Keys left out come from the usual 48000 Hz, 2 channels and 16 bits, so only the rate
    // changes.
    QTest::newRow("given in part")
        << QByteArray(R"({"name": "a", "preferred": {"sampleRate": 22050}})")
        << pcmFormat(22050, 2, 16);
    // Starts from 48000, 2 and 16. 44100 is 3900 away and 8000 is 40000 away, so 44100 is taken; 1
    // channel is nearer than 6. Sizes 8 and 24 are both 8 away from 16, and the first listed, 8,
    // wins. Type and byte order have one choice each.
    QTest::newRow("nearest listed values, first on a tie")
        << QByteArray(R"({"name": "a", "sampleRates": [8000, 44100], "channelCounts": [1, 6],
            "sampleSizes": [8, 24], "sampleTypes": ["unsigned"], "byteOrders": ["big"]})")
        << pcmFormat(44100, 1, 8, QAudioFormat::UnSignedInt, QAudioFormat::BigEndian);
    // The usual 16 bits are listed, but float exists only with 32, so the type given in the
    // description decides the size.
    QTest::newRow("float takes 32 bits")
        << QByteArray(R"({"name": "a", "preferred": {"sampleType": "float"}})")
        << pcmFormat(48000, 2, 32, QAudioFormat::Float);
    // Here the size list has no 32, so float cannot be kept and the type gives way to signed at 16
    // bits.
    QTest::newRow("float without 32 bits falls back")
        << QByteArray(R"({"name": "a", "sampleSizes": [16], "preferred": {"sampleType": "float"}})")
        << pcmFormat(48000, 2, 16, QAudioFormat::SignedInt);
}

void tst_VirtualAudioDevices::preferredFormatIsMovedIntoTheLists()
{
    QFETCH(QByteArray, json);
    QFETCH(QAudioFormat, expected);
    const QAudioDeviceInfo device = onlyDevice(json);
    QVERIFY(!device.isNull());
    QCOMPARE(device.preferredFormat(), expected);
    // A preferred format is of use only if the device also accepts it, so each expected value is
    // checked against the device's lists as well.
    QVERIFY(device.isFormatSupported(expected));
}

void tst_VirtualAudioDevices::isFormatSupportedIsStrict_data()
{
    QTest::addColumn<QAudioFormat>("format");
    QTest::addColumn<bool>("supported");
    // The base of the rows below. Each one starts again from this copy and changes a single field,
    // so a refusal can be traced to that field.
    const QAudioFormat good
        = pcmFormat(22050, 1, 16, QAudioFormat::SignedInt, QAudioFormat::BigEndian);
    QTest::newRow("listed") << good << true;
    QTest::newRow("float 32") << pcmFormat(22050, 1, 32, QAudioFormat::Float,
                                           QAudioFormat::BigEndian)
                              << true;
    QAudioFormat f = good;
    f.setSampleRate(22051);
    QTest::newRow("rate") << f << false;
    f = good;
    f.setChannelCount(2);
    QTest::newRow("channels") << f << false;
    f = good;
    f.setSampleSize(24);
    QTest::newRow("size") << f << false;
    f = good;
    f.setSampleType(QAudioFormat::UnSignedInt);
    QTest::newRow("type") << f << false;
    f = good;
    f.setByteOrder(QAudioFormat::LittleEndian);
    QTest::newRow("byte order") << f << false;
    f = good;
    f.setCodec(QStringLiteral("audio/x-raw"));
    QTest::newRow("codec") << f << false;
    // Float and 16 bits are both in the device's lists, yet the pair is refused: being listed
    // singly is not enough.
    f = good;
    f.setSampleType(QAudioFormat::Float);
    QTest::newRow("float 16") << f << false;
    QTest::newRow("invalid") << QAudioFormat() << false;
}

void tst_VirtualAudioDevices::isFormatSupportedIsStrict()
{
    QFETCH(QAudioFormat, format);
    QFETCH(bool, supported);
    const QAudioDeviceInfo device = onlyDevice(NarrowDevice);
    QVERIFY(!device.isNull());
    QCOMPARE(device.isFormatSupported(format), supported);
}

void tst_VirtualAudioDevices::nearestFormatIsSupported_data()
{
    QTest::addColumn<QAudioFormat>("wanted");
    QTest::newRow("supported") << pcmFormat(22050, 1, 16, QAudioFormat::SignedInt,
                                            QAudioFormat::BigEndian);
    // Every field lies outside the narrow device's lists, so all of them have to be moved: the
    // rate to 22050, the channels to 1, the byte order to big.
    QTest::newRow("all off") << pcmFormat(48000, 2, 8, QAudioFormat::UnSignedInt);
    QTest::newRow("float") << pcmFormat(44100, 2, 32, QAudioFormat::Float);
    QTest::newRow("invalid") << QAudioFormat();
}

// The result must be supported whatever was wanted, even an invalid format. A wanted format that
// is supported comes back unchanged, and float stays float, which this device can offer at 32
// bits.
void tst_VirtualAudioDevices::nearestFormatIsSupported()
{
    QFETCH(QAudioFormat, wanted);
    const QAudioDeviceInfo device = onlyDevice(NarrowDevice);
    QVERIFY(!device.isNull());
    const QAudioFormat nearest = device.nearestFormat(wanted);
    QVERIFY2(device.isFormatSupported(nearest), qPrintable(describe(nearest)));
    if (device.isFormatSupported(wanted))
        QCOMPARE(nearest, wanted);
    if (wanted.sampleType() == QAudioFormat::Float)
        QCOMPARE(nearest.sampleType(), QAudioFormat::Float);
}

// A listing shows each device as a test signal with its own format; the lists stay as built,
// so there is no notifier, and there are no names beside the shown ones.
void tst_VirtualAudioDevices::extensionDescribesTestDevicesAndNotifiesNothing()
{
    // Loads the plugin by its path, since the extension interface is not reachable through
    // QAudioDeviceInfo. The build directory comes from the environment, so that variable must be
    // set.
    QPluginLoader loader(qEnvironmentVariable("AUDIOCAPTURE_BUILD_DIR")
                         + QStringLiteral("/plugins/audio/libvirtualaudio.so"));
    QObject *plugin = loader.instance();
    auto *backend = qobject_cast<CaptureBackendExtension *>(plugin);
    auto *factory = qobject_cast<QAudioSystemFactoryInterface *>(plugin);
    // One check covers every failure: instance() returns null if the plugin does not load, and
    // qobject_cast gives null both for that and for an interface the plugin lacks.
    QVERIFY(backend && factory);
    QVERIFY(!backend->deviceNotifier());
    qputenv("VIRTUAL_AUDIO_DEVICES", "[" + NarrowDevice + "]");
    const QList<QByteArray> handles = factory->availableDevices(QAudio::AudioInput);
    QCOMPARE(handles.size(), 1);
    // The narrow device names no preferred format, so the usual 48000, 2 and 16 are moved into its
    // lists, giving 22050, 1 and 16. The sample format reads s16 although the device is big-endian
    // only.
    QCOMPARE(backend->deviceProperties(QAudio::AudioInput, handles.first()),
             QVariantMap({ { QStringLiteral("name"), QStringLiteral("narrow") },
                           { QStringLiteral("kind"), QStringLiteral("test") },
                           { QStringLiteral("sampleRate"), 22050 },
                           { QStringLiteral("channelCount"), 1 },
                           { QStringLiteral("sampleFormat"), QStringLiteral("s16") } }));
    // A handle that is not one of this backend's gives an empty map, not the properties of some
    // other device.
    QVERIFY(backend->deviceProperties(QAudio::AudioInput, "alsa:{}").isEmpty());
    QVERIFY(backend->resolveDeviceName(QAudio::AudioInput, QStringLiteral("narrow")).isEmpty());
}

void tst_VirtualAudioDevices::describedUnderEitherName_data()
{
    QTest::addColumn<QByteArray>("current");
    QTest::addColumn<QByteArray>("older");
    QTest::addColumn<QStringList>("names");
    const QByteArray mic = R"([{"name": "Mic"}])";
    const QByteArray line = R"([{"name": "Line"}])";
    QTest::newRow("QTAUDIOCAPTURE_VIRTUAL_DEVICES")
        << mic << QByteArray() << QStringList { QStringLiteral("Mic") };
    QTest::newRow("the older VIRTUAL_AUDIO_DEVICES")
        << QByteArray() << mic << QStringList { QStringLiteral("Mic") };
    QTest::newRow("both: the current name wins")
        << mic << line << QStringList { QStringLiteral("Mic") };
    // The value is a blank, not an empty array, because the test sets no variable for an empty
    // one. Blank but set, the current name still wins over the older and leads to the default
    // device, not to Line.
    QTest::newRow("the current name empty: no devices described, the test signal")
        << QByteArray(" ") << line << QStringList { QStringLiteral("Virtual Audio Input") };
}

// Tests and users that describe their devices by the older name keep them.
void tst_VirtualAudioDevices::describedUnderEitherName()
{
    QFETCH(QByteArray, current);
    QFETCH(QByteArray, older);
    QFETCH(QStringList, names);
    // An empty column means that the variable stays unset, which holds only because cleanup()
    // removed the value of the row before.
    if (!current.isEmpty())
        qputenv("QTAUDIOCAPTURE_VIRTUAL_DEVICES", current);
    if (!older.isEmpty())
        qputenv("VIRTUAL_AUDIO_DEVICES", older);
    // The local names fetched from the data table hides the helper function, so the call needs the
    // leading colons.
    QCOMPARE(::names(QAudioDeviceInfo::availableDevices(QAudio::AudioInput)), names);
}

QTEST_GUILESS_MAIN(tst_VirtualAudioDevices)
#include "tst_virtualaudiodevices.moc"
