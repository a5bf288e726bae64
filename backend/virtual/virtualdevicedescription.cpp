// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "virtualdevicedescription.h"

#include "virtualaudiolog.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QMutex>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// The devices' description; the older name still works where the new one is not set.
const char EnvironmentVariable[] = "QTAUDIOCAPTURE_VIRTUAL_DEVICES";
const char OldEnvironmentVariable[] = "VIRTUAL_AUDIO_DEVICES";

// Only presence is asked: a new variable that is set but empty still hides the old one, and the
// result is then the test signal.
const char *variableInUse()
{
    return qEnvironmentVariableIsSet(EnvironmentVariable) ? EnvironmentVariable
                                                          : OldEnvironmentVariable;
}

// These lists stand in for those a description leaves out. They hold 48000 Hz, 2 channels and
// 16-bit signed little-endian, so the built-in preference in parseDevice() needs no adjusting when
// no list is given.
const QList<int> DefaultSampleRates { 8000, 11025, 16000, 22050, 44100, 48000, 96000 };
const QList<int> DefaultChannelCounts { 1, 2 };
const QList<int> DefaultSampleSizes { 8, 16, 24, 32 };
const QList<QAudioFormat::SampleType> DefaultSampleTypes { QAudioFormat::SignedInt,
                                                           QAudioFormat::UnSignedInt,
                                                           QAudioFormat::Float };
const QList<QAudioFormat::Endian> DefaultByteOrders { QAudioFormat::LittleEndian };

// One table per enum serves both reading and writing, so that a handle reads back as the device it
// was made from. A new enum value needs its row here, or it is written as an empty string that
// parseDevice() refuses.
template<typename T> struct Names
{
    T value;
    const char *name;
};

const Names<QAudioFormat::SampleType> SampleTypeNames[] = {
    { QAudioFormat::SignedInt, "signed" },
    { QAudioFormat::UnSignedInt, "unsigned" },
    { QAudioFormat::Float, "float" },
};
const Names<QAudioFormat::Endian> ByteOrderNames[] = {
    { QAudioFormat::LittleEndian, "little" },
    { QAudioFormat::BigEndian, "big" },
};
using Source = VirtualDeviceDescription::Source;
using Pacing = VirtualDeviceDescription::Pacing;
using Thread = VirtualDeviceDescription::Thread;
const Names<Source> SourceNames[] = {
    { Source::Sine, "sine" },
    { Source::Silence, "silence" },
    { Source::Ramp, "ramp" },
    { Source::File, "file" },
};
const Names<Pacing> PacingNames[] = { { Pacing::Realtime, "realtime" }, { Pacing::Fast, "fast" } };
const Names<Thread> ThreadNames[] = { { Thread::Input, "input" }, { Thread::Worker, "worker" } };

// The match is exact, case included: "sine" is accepted and "Sine" is not. *out keeps its value
// when nothing matches.
template<typename T, size_t N>
bool enumFromName(const Names<T> (&names)[N], const QJsonValue &value, T *out)
{
    if (!value.isString())
        return false;
    for (const auto &entry : names) {
        if (value.toString() == QLatin1String(entry.name)) {
            *out = entry.value;
            return true;
        }
    }
    return false;
}

template<typename T, size_t N> QString enumName(const Names<T> (&names)[N], T value)
{
    for (const auto &entry : names) {
        if (entry.value == value)
            return QLatin1String(entry.name);
    }
    return QString();
}

// Builds the list of choices for error messages from the table itself, such as "realtime", "fast",
// so that the messages follow the table.
template<typename T, size_t N> QString enumChoices(const Names<T> (&names)[N])
{
    QStringList choices;
    for (const auto &entry : names)
        choices << QLatin1Char('"') + QLatin1String(entry.name) + QLatin1Char('"');
    return choices.join(QLatin1String(", "));
}

// JSON numbers arrive as doubles: 20 and 20.0 pass, while 20.5 and the string "20" are refused.
bool integerFrom(const QJsonValue &value, qint64 min, qint64 max, qint64 *out)
{
    if (!value.isDouble())
        return false;
    const double d = value.toDouble();
    // The range is checked before the conversion, as converting a double that does not fit the
    // integer type is undefined. The comparison is exact while the bounds stay within 2^53, as
    // those of the callers here do.
    if (!std::isfinite(d) || std::floor(d) != d || d < double(min) || d > double(max))
        return false;
    *out = qint64(d);
    return true;
}

// Both bounds are ints, so a value that passed them fits when narrowed.
bool intFrom(const QJsonValue &value, int min, int max, int *out)
{
    qint64 v = 0;
    if (!integerFrom(value, min, max, &v))
        return false;
    *out = int(v);
    return true;
}

bool isValidSampleSize(int size)
{
    return size == 8 || size == 16 || size == 24 || size == 32;
}

// Parses a non-empty list, dropping repeats but keeping the order given: the framework's
// nearest-format search walks the lists in the order the device reports them.
template<typename T, typename Parse>
bool listFrom(const QJsonValue &value, QList<T> *out, Parse parse)
{
    // An empty list is refused because nearestIn() and the calls to first() in parseDevice() need
    // an element.
    if (!value.isArray() || value.toArray().isEmpty())
        return false;
    QList<T> result;
    QSet<qint64> seen; // a list of every rate a sound card knows is still read in linear time
    const QJsonArray array = value.toArray();
    result.reserve(array.size());
    seen.reserve(array.size());
    for (const QJsonValue &element : array) {
        // One bad element fails the whole list, and *out, assigned only at the end, then keeps
        // what it held.
        T item {};
        if (!parse(element, &item))
            return false;
        // The qint64 key lets one set type serve both numbers and enums. [48000, 44100, 48000]
        // becomes 48000, 44100.
        if (!seen.contains(qint64(item))) {
            seen.insert(qint64(item));
            result.append(item);
        }
    }
    *out = result;
    return true;
}

// The list must not be empty. The comparison is strict, so of two equally near values the earlier
// one wins: 16 wanted from [8, 24] gives 8.
template<typename T> T nearestIn(const QList<T> &list, T wanted)
{
    T best = list.first();
    for (T value : list) {
        if (std::abs(qint64(value) - qint64(wanted)) < std::abs(qint64(best) - qint64(wanted)))
            best = value;
    }
    return best;
}

// The framework reads the description several times for one listing and again for every
// device info, input and default-device query: a broken description is told once, and again
// only once it has changed (or was fixed in between and broke again). Any thread.
void warnOnce(const QByteArray &value, const QString &error)
{
    // Shared by every caller in the process, hence the lock.
    static QMutex mutex;
    static QString lastWarned;
    // The key holds the error beside the value, since the value may be a path that stays the same
    // while the fault in its file changes. Success passes an empty error, which clears the key, so
    // that the same fault is told again if it returns.
    const QString key
        = error.isEmpty() ? QString() : QString::fromLocal8Bit(value) + QLatin1Char('\n') + error;
    QMutexLocker lock(&mutex);
    if (key == lastWarned)
        return;
    lastWarned = key;
    if (!error.isEmpty())
        qCWarning(lcVirtualAudio, "%s: %s; no input devices", variableInUse(),
                  qUtf8Printable(error));
}

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QJsonArray intArray(const QList<int> &list)
{
    QJsonArray array;
    for (int value : list)
        array.append(value);
    return array;
}

} // namespace

// The lists are independent of each other, so they also span pairs that are no real format: by
// default both 16-bit and float are listed, yet 16-bit float is refused and only 32-bit float
// passes.
bool VirtualDeviceDescription::supports(const QAudioFormat &format) const
{
    return format.codec() == QLatin1String("audio/pcm") && sampleRates.contains(format.sampleRate())
        && channelCounts.contains(format.channelCount())
        && sampleSizes.contains(format.sampleSize()) && sampleTypes.contains(format.sampleType())
        && byteOrders.contains(format.byteOrder())
        && (format.sampleType() != QAudioFormat::Float || format.sampleSize() == 32);
}

// The counterpart of parseDevice(), which refuses keys it does not know and values out of range. A
// field added here must be read there too, or no handle would parse; one read there but left out
// here would be lost between the listing and the device made from its handle.
QJsonObject VirtualDeviceDescription::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("name"), name);
    object.insert(QStringLiteral("default"), isDefault);
    object.insert(QStringLiteral("sampleRates"), intArray(sampleRates));
    object.insert(QStringLiteral("channelCounts"), intArray(channelCounts));
    object.insert(QStringLiteral("sampleSizes"), intArray(sampleSizes));
    QJsonArray types;
    for (QAudioFormat::SampleType type : sampleTypes)
        types.append(enumName(SampleTypeNames, type));
    object.insert(QStringLiteral("sampleTypes"), types);
    QJsonArray orders;
    for (QAudioFormat::Endian order : byteOrders)
        orders.append(enumName(ByteOrderNames, order));
    object.insert(QStringLiteral("byteOrders"), orders);
    // Written in full although it can be derived. It already lies within the lists, so reading it
    // back changes nothing.
    QJsonObject pref;
    pref.insert(QStringLiteral("sampleRate"), preferred.sampleRate());
    pref.insert(QStringLiteral("channelCount"), preferred.channelCount());
    pref.insert(QStringLiteral("sampleSize"), preferred.sampleSize());
    pref.insert(QStringLiteral("sampleType"), enumName(SampleTypeNames, preferred.sampleType()));
    pref.insert(QStringLiteral("byteOrder"), enumName(ByteOrderNames, preferred.byteOrder()));
    object.insert(QStringLiteral("preferred"), pref);
    object.insert(QStringLiteral("source"), enumName(SourceNames, source));
    object.insert(QStringLiteral("rampStart"), rampStart);
    object.insert(QStringLiteral("frequency"), frequency);
    // Left out for the other sources, where the path may be empty, which parseDevice() would
    // refuse.
    if (source == Source::File)
        object.insert(QStringLiteral("file"), file);
    object.insert(QStringLiteral("pacing"), enumName(PacingNames, pacing));
    object.insert(QStringLiteral("thread"), enumName(ThreadNames, thread));
    object.insert(QStringLiteral("periodMs"), periodMs);
    // 0 stands for a block of one period and is expressed by leaving the key out, as parseDevice()
    // accepts no count below 1.
    if (blockBytes > 0)
        object.insert(QStringLiteral("blockBytes"), blockBytes);
    object.insert(QStringLiteral("failStart"), failStart);
    // A negative count means that the switch is off, and parseDevice() takes no negative numbers.
    // Counts read by it are at most 2^52, which a double holds exactly.
    if (stopAfterBytes >= 0)
        object.insert(QStringLiteral("stopAfterBytes"), double(stopAfterBytes));
    if (idleAfterBytes >= 0)
        object.insert(QStringLiteral("idleAfterBytes"), double(idleAfterBytes));
    object.insert(QStringLiteral("lateStateReports"), lateStateReports);
    return object;
}

// The whole description is the handle, so a device can be rebuilt from it without a table of the
// devices listed earlier.
QByteArray VirtualDeviceDescription::handle() const
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

// Bytes that are not a JSON object give false, as does an object that breaks a rule of
// parseDevice(). A handle therefore passes the same checks as a description from the environment,
// but the reason for a refusal is dropped.
bool VirtualDeviceDescription::fromHandle(const QByteArray &handle, VirtualDeviceDescription *out)
{
    const QJsonDocument document = QJsonDocument::fromJson(handle);
    QString error;
    return document.isObject() && parseDevice(document.object(), out, &error);
}

// Starts from the defaults, lets each key present replace its field, checks the rules that span
// several keys, and derives the preferred format last. The work is done on a local copy: on
// failure *out is untouched and *error names the key at fault.
bool VirtualDeviceDescription::parseDevice(const QJsonObject &object, VirtualDeviceDescription *out,
                                           QString *error)
{
    VirtualDeviceDescription d;
    d.sampleRates = DefaultSampleRates;
    d.channelCounts = DefaultChannelCounts;
    d.sampleSizes = DefaultSampleSizes;
    d.sampleTypes = DefaultSampleTypes;
    d.byteOrders = DefaultByteOrders;

    // Returns false so that a check can report and leave in one statement. The text reads like:
    // "periodMs" must be an integer 1..10000.
    const auto fail = [error](const QString &key, const QString &what) {
        *error = quoted(key) + QLatin1Char(' ') + what;
        return false;
    };
    const QString mustBeBool = QStringLiteral("must be true or false");
    const QString mustBeCount = QStringLiteral("must be an integer of at least 0");

    // Read ahead of the loop, which visits only the keys present and so could not notice that this
    // one is missing.
    const QJsonValue name = object.value(QLatin1String("name"));
    if (!name.isString() || name.toString().isEmpty())
        return fail(QStringLiteral("name"), QStringLiteral("must be a non-empty string"));
    d.name = name.toString();

    QJsonObject preferred;
    bool haveFile = false;
    // Walks the keys given rather than those expected, so that a misspelt key is an error and not
    // a setting silently ignored.
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = it.key();
        const QJsonValue value = it.value();
        bool ok = true;
        if (key == QLatin1String("name")) {
            continue;
        } else if (key == QLatin1String("default")) {
            ok = value.isBool();
            d.isDefault = value.toBool();
            if (!ok)
                return fail(key, mustBeBool);
        } else if (key == QLatin1String("sampleRates")) {
            // A given list replaces the default one and is not added to it: [16000] leaves a
            // device with that single rate.
            if (!listFrom(value, &d.sampleRates, [](const QJsonValue &v, int *r) {
                    return intFrom(v, 1, std::numeric_limits<int>::max(), r);
                }))
                return fail(key, QStringLiteral("must be a non-empty array of positive integers"));
        } else if (key == QLatin1String("channelCounts")) {
            if (!listFrom(value, &d.channelCounts,
                          [](const QJsonValue &v, int *r) { return intFrom(v, 1, 256, r); }))
                return fail(key, QStringLiteral("must be a non-empty array of integers 1..256"));
        } else if (key == QLatin1String("sampleSizes")) {
            if (!listFrom(value, &d.sampleSizes, [](const QJsonValue &v, int *r) {
                    // The range alone would let 12 or 20 through, so the size is also checked
                    // against the four allowed.
                    return intFrom(v, 8, 32, r) && isValidSampleSize(*r);
                }))
                return fail(key, QStringLiteral("must be a non-empty array of 8, 16, 24 or 32"));
        } else if (key == QLatin1String("sampleTypes")) {
            if (!listFrom(value, &d.sampleTypes,
                          [](const QJsonValue &v, QAudioFormat::SampleType *r) {
                              return enumFromName(SampleTypeNames, v, r);
                          }))
                return fail(key,
                            QStringLiteral("must be a non-empty array of ")
                                + enumChoices(SampleTypeNames));
        } else if (key == QLatin1String("byteOrders")) {
            if (!listFrom(value, &d.byteOrders, [](const QJsonValue &v, QAudioFormat::Endian *r) {
                    return enumFromName(ByteOrderNames, v, r);
                }))
                return fail(key,
                            QStringLiteral("must be a non-empty array of ")
                                + enumChoices(ByteOrderNames));
        } else if (key == QLatin1String("preferred")) {
            if (!value.isObject())
                return fail(key, QStringLiteral("must be an object"));
            // Only kept for now: it has to be fitted to the device's lists, and those may come in
            // later keys, as "sampleRates" does in sorted order.
            preferred = value.toObject();
        } else if (key == QLatin1String("source")) {
            if (!enumFromName(SourceNames, value, &d.source))
                return fail(key, QStringLiteral("must be one of ") + enumChoices(SourceNames));
        } else if (key == QLatin1String("rampStart")) {
            if (!intFrom(value, 0, 255, &d.rampStart))
                return fail(key, QStringLiteral("must be an integer 0..255"));
        } else if (key == QLatin1String("frequency")) {
            // A value that is no number reads as 0 and is refused below. Storing it before the
            // check does no harm, as `d` is thrown away on failure.
            d.frequency = value.toDouble();
            if (!value.isDouble() || !std::isfinite(d.frequency) || d.frequency <= 0)
                return fail(key, QStringLiteral("must be a positive number"));
        } else if (key == QLatin1String("file")) {
            if (!value.isString() || value.toString().isEmpty())
                return fail(key, QStringLiteral("must be a non-empty path"));
            d.file = value.toString();
            // Noted here and judged after the loop, as "source" may come after "file". The path is
            // not opened at this point.
            haveFile = true;
        } else if (key == QLatin1String("pacing")) {
            if (!enumFromName(PacingNames, value, &d.pacing))
                return fail(key, QStringLiteral("must be one of ") + enumChoices(PacingNames));
        } else if (key == QLatin1String("thread")) {
            if (!enumFromName(ThreadNames, value, &d.thread))
                return fail(key, QStringLiteral("must be one of ") + enumChoices(ThreadNames));
        } else if (key == QLatin1String("periodMs")) {
            if (!intFrom(value, 1, 10000, &d.periodMs))
                return fail(key, QStringLiteral("must be an integer 1..10000"));
        } else if (key == QLatin1String("blockBytes")) {
            // The same ceiling of 64 MiB that VirtualCapturePump::blockBytesFor() puts on a block
            // worked out from the period.
            if (!intFrom(value, 1, 64 * 1024 * 1024, &d.blockBytes))
                return fail(key, QStringLiteral("must be a positive integer"));
        } else if (key == QLatin1String("failStart")) {
            if (!value.isBool())
                return fail(key, mustBeBool);
            d.failStart = value.toBool();
        } else if (key == QLatin1String("lateStateReports")) {
            if (!value.isBool())
                return fail(key, mustBeBool);
            d.lateStateReports = value.toBool();
        } else if (key == QLatin1String("stopAfterBytes")) {
            // 2^52 is well inside the range where a double holds every integer, so the count
            // survives the trip through a handle. 0 is valid and differs from leaving the key out,
            // which sets no limit.
            if (!integerFrom(value, 0, qint64(1) << 52, &d.stopAfterBytes))
                return fail(key, mustBeCount);
        } else if (key == QLatin1String("idleAfterBytes")) {
            if (!integerFrom(value, 0, qint64(1) << 52, &d.idleAfterBytes))
                return fail(key, mustBeCount);
        } else {
            return fail(key, QStringLiteral("is not a device key"));
        }
    }
    if (d.source == Source::File && !haveFile)
        return fail(QStringLiteral("file"), QStringLiteral("is required with source \"file\""));

    // The preferred format: named fields first, the built-in preference for the rest, each
    // field then moved into the device's lists so the preferred format is always supported.
    int rate = 48000;
    int channels = 2;
    int size = 16;
    QAudioFormat::SampleType type = QAudioFormat::SignedInt;
    QAudioFormat::Endian order = QAudioFormat::LittleEndian;
    // Fields that are not named keep the built-in preference above. The prefix on the key tells
    // "preferred.sampleRate" apart from a key of the device itself in messages.
    for (auto it = preferred.begin(); it != preferred.end(); ++it) {
        const QString key = QStringLiteral("preferred.") + it.key();
        const QJsonValue value = it.value();
        if (it.key() == QLatin1String("sampleRate")) {
            if (!intFrom(value, 1, std::numeric_limits<int>::max(), &rate))
                return fail(key, QStringLiteral("must be a positive integer"));
        } else if (it.key() == QLatin1String("channelCount")) {
            if (!intFrom(value, 1, 256, &channels))
                return fail(key, QStringLiteral("must be an integer 1..256"));
        } else if (it.key() == QLatin1String("sampleSize")) {
            if (!intFrom(value, 8, 32, &size) || !isValidSampleSize(size))
                return fail(key, QStringLiteral("must be 8, 16, 24 or 32"));
        } else if (it.key() == QLatin1String("sampleType")) {
            if (!enumFromName(SampleTypeNames, value, &type))
                return fail(key, QStringLiteral("must be one of ") + enumChoices(SampleTypeNames));
        } else if (it.key() == QLatin1String("byteOrder")) {
            if (!enumFromName(ByteOrderNames, value, &order))
                return fail(key, QStringLiteral("must be one of ") + enumChoices(ByteOrderNames));
        } else {
            return fail(key, QStringLiteral("is not a format key"));
        }
    }
    // With rates [8000, 16000] the built-in 48000 becomes 16000, and with channels [1] the 2
    // becomes 1. A preference the user named is moved in the same way, without an error.
    rate = nearestIn(d.sampleRates, rate);
    channels = nearestIn(d.channelCounts, channels);
    size = nearestIn(d.sampleSizes, size);
    // Types and byte orders have no nearest value, so the first one listed takes the place of one
    // not offered.
    if (!d.sampleTypes.contains(type))
        type = d.sampleTypes.first();
    if (!d.byteOrders.contains(order))
        order = d.byteOrders.first();
    // The fields were fitted one by one, which can pair float with another size, and supports()
    // would refuse that. Naming only "sampleType" as "float" does so, as the size is still 16: it
    // becomes 32 where the list has it.
    if (type == QAudioFormat::Float && size != 32) {
        if (d.sampleSizes.contains(32)) {
            size = 32;
        } else {
            // Without 32 among the sizes the type gives way instead: types [float, signed] with
            // sizes [16] prefer 16-bit signed. If float is the only type, no format at all could
            // be supported, so the device is refused.
            const auto integer
                = std::find_if(d.sampleTypes.cbegin(), d.sampleTypes.cend(),
                               [](QAudioFormat::SampleType t) { return t != QAudioFormat::Float; });
            if (integer == d.sampleTypes.cend())
                return fail(QStringLiteral("sampleTypes"),
                            QStringLiteral("offers only float samples, which are 32-bit, but "
                                           "\"sampleSizes\" has no 32"));
            type = *integer;
        }
    }
    // supports() compares the codec as well, so the preferred format would fail its own device's
    // check without this.
    d.preferred.setCodec(QStringLiteral("audio/pcm"));
    d.preferred.setSampleRate(rate);
    d.preferred.setChannelCount(channels);
    d.preferred.setSampleSize(size);
    d.preferred.setSampleType(type);
    d.preferred.setByteOrder(order);

    *out = d;
    return true;
}

// Takes either a bare array or an object with the single key "devices". It is all or nothing: one
// bad device fails the list, and *devices is assigned only when every entry has passed.
bool VirtualDeviceDescription::parseList(const QByteArray &json,
                                         QList<VirtualDeviceDescription> *devices, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (document.isNull()) {
        *error = QStringLiteral("not valid JSON (%1 at offset %2)")
                     .arg(parseError.errorString())
                     .arg(parseError.offset);
        return false;
    }
    QJsonArray array;
    if (document.isArray()) {
        array = document.array();
    } else {
        const QJsonObject top = document.object();
        if (!top.value(QLatin1String("devices")).isArray() || top.size() != 1) {
            *error = QStringLiteral("an object at the top must hold exactly one key, "
                                    "\"devices\", an array");
            return false;
        }
        array = top.value(QLatin1String("devices")).toArray();
    }

    QList<VirtualDeviceDescription> result;
    QSet<QString> names;
    bool haveDefault = false;
    for (int i = 0; i < array.size(); ++i) {
        // Counted from 0, so "device 1: " is the second entry.
        const QString where = QStringLiteral("device %1: ").arg(i);
        if (!array.at(i).isObject()) {
            *error = where + QStringLiteral("not an object");
            return false;
        }
        VirtualDeviceDescription device;
        QString deviceError;
        if (!parseDevice(array.at(i).toObject(), &device, &deviceError)) {
            *error = where + deviceError;
            return false;
        }
        // A repeated name is refused rather than altered, so the names listed are just those
        // written in the description.
        if (names.contains(device.name)) {
            *error = where
                + QStringLiteral("the name %1 is taken by an earlier device")
                      .arg(quoted(device.name));
            return false;
        }
        if (device.isDefault && haveDefault) {
            *error = where + QStringLiteral("a second device marked \"default\"");
            return false;
        }
        names.insert(device.name);
        haveDefault = haveDefault || device.isDefault;
        result.append(device);
    }
    // Ensures that a list with devices has exactly one default, which the plugin's defaultDevice()
    // looks for. An empty array stays empty and is no error: it describes a system without virtual
    // inputs, and the test signal does not step in.
    if (!haveDefault && !result.isEmpty())
        result.first().isDefault = true;
    *devices = result;
    return true;
}

// Asks the same question as fromEnvironment() does before it falls back to the test signal, so the
// two agree; a value of blanks only counts as none. Broken text does count as a description, and
// so yields no devices rather than the test signal.
bool VirtualDeviceDescription::described()
{
    return !qgetenv(variableInUse()).trimmed().isEmpty();
}

QList<VirtualDeviceDescription> VirtualDeviceDescription::fromEnvironment()
{
    const QByteArray value = qgetenv(variableInUse());
    QList<VirtualDeviceDescription> devices;
    if (value.trimmed().isEmpty()) {
        // The test signal is built from a name alone, so it gets its lists and preferred format by
        // the same path as a described device: 48000 Hz, stereo, 16-bit signed. With only a valid
        // name and the default lists there is nothing for parseDevice() to refuse.
        VirtualDeviceDescription device;
        QString error;
        QJsonObject object;
        object.insert(QStringLiteral("name"), QStringLiteral("Virtual Audio Input"));
        parseDevice(object, &device, &error);
        // Set by hand, as this device does not pass through parseList(), which would mark the
        // first one.
        device.isDefault = true;
        devices.append(device);
        // Having no description is not a fault, so the last warning is forgotten here too.
        warnOnce(QByteArray(), QString());
        return devices;
    }

    QByteArray json = value;
    QString error;
    const QByteArray trimmed = value.trimmed();
    // The first character that is not blank decides: a bracket or brace means JSON in the variable
    // itself, anything else a path to a file that holds it. A file whose relative path starts with
    // either needs "./" in front.
    if (!trimmed.startsWith('[') && !trimmed.startsWith('{')) {
        // The path is taken from the value as it stands, not from the trimmed copy, so blanks
        // around it belong to the file name.
        QFile file(QFile::decodeName(value));
        if (!file.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("cannot read %1: %2").arg(file.fileName(), file.errorString());
            json.clear();
        } else {
            json = file.readAll();
        }
    }
    // A file that could not be read skips the parser, so the warning gives the read error and not
    // a complaint about empty JSON.
    if (error.isEmpty() && parseList(json, &devices, &error)) {
        warnOnce(QByteArray(), QString());
        return devices;
    }

    // Reached by an unreadable file and by a refused description alike; neither yields a partial
    // list.
    warnOnce(value, error);
    return {};
}
