// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "pulsesource.h"

#include "pulseconnection.h"
#include "uniquedevicenames.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/sample.h>

namespace {

// What the callbacks below collect for one query, passed to them as userdata. It lives on query's
// stack, and sources points to a local list there, so a failed query never shows a partial listing
// to its caller.
struct Listing
{
    // Each callback signals this connection to wake the query waiting in await.
    PulseConnection *connection;
    QList<PulseSource> *sources;
    // Copies, because the server info and its strings are valid only during the callback.
    QByteArray defaultName;
    QByteArray defaultSink;
    QByteArray defaultMonitor;
};

// The short names `pactl` uses for the source's own sample format.
QByteArray sampleFormatName(pa_sample_format_t format)
{
    // Meant for display: byte order is dropped, and packed 24-bit samples and 24 bits in 32 both
    // read "s24".
    switch (format) {
    case PA_SAMPLE_U8:
        return "u8";
    case PA_SAMPLE_ALAW:
        return "alaw";
    case PA_SAMPLE_ULAW:
        return "ulaw";
    case PA_SAMPLE_S16LE:
    case PA_SAMPLE_S16BE:
        return "s16";
    case PA_SAMPLE_S24LE:
    case PA_SAMPLE_S24BE:
    case PA_SAMPLE_S24_32LE:
    case PA_SAMPLE_S24_32BE:
        return "s24";
    case PA_SAMPLE_S32LE:
    case PA_SAMPLE_S32BE:
        return "s32";
    case PA_SAMPLE_FLOAT32LE:
    case PA_SAMPLE_FLOAT32BE:
        return "f32";
    default:
        return "unknown";
    }
}

// The integer sample format a source of `format` is recorded in by default.
pa_sample_format_t preferredSampleFormat(pa_sample_format_t format)
{
    switch (format) {
    // 24 bits in a 32-bit word become packed 24-bit in the same byte order, since QAudioFormat
    // cannot express the padded layout. No precision is lost.
    case PA_SAMPLE_S24LE:
    case PA_SAMPLE_S24_32LE:
        return PA_SAMPLE_S24LE;
    case PA_SAMPLE_S24BE:
    case PA_SAMPLE_S24_32BE:
        return PA_SAMPLE_S24BE;
    case PA_SAMPLE_S32LE:
    case PA_SAMPLE_S32BE:
        return format;
    case PA_SAMPLE_S16BE:
        return PA_SAMPLE_S16BE;
    // Little-endian 16-bit also takes in u8, a-law, u-law and both float formats; the server
    // converts.
    default:
        return PA_SAMPLE_S16LE;
    }
}

// The format a source's own sample format, rate and channels map to, or an invalid format when the
// server's sample format has no linear-PCM counterpart here (a-law, u-law, 24 bits in 32).
QAudioFormat formatOf(const pa_sample_spec &sample)
{
    QAudioFormat format;
    format.setCodec(QStringLiteral("audio/pcm"));
    format.setSampleRate(int(sample.rate));
    format.setChannelCount(sample.channels);
    QAudioFormat::Endian little = QAudioFormat::LittleEndian, big = QAudioFormat::BigEndian;
    switch (sample.format) {
    case PA_SAMPLE_U8:
        format.setSampleSize(8);
        format.setSampleType(QAudioFormat::UnSignedInt);
        // A single byte has no byte order, so the host's is filled in to keep the format complete.
        format.setByteOrder(QSysInfo::ByteOrder == QSysInfo::LittleEndian ? little : big);
        break;
    case PA_SAMPLE_S16LE:
    case PA_SAMPLE_S16BE:
        format.setSampleSize(16);
        format.setSampleType(QAudioFormat::SignedInt);
        format.setByteOrder(sample.format == PA_SAMPLE_S16LE ? little : big);
        break;
    case PA_SAMPLE_S24LE:
    case PA_SAMPLE_S24BE:
        format.setSampleSize(24);
        format.setSampleType(QAudioFormat::SignedInt);
        format.setByteOrder(sample.format == PA_SAMPLE_S24LE ? little : big);
        break;
    case PA_SAMPLE_S32LE:
    case PA_SAMPLE_S32BE:
        format.setSampleSize(32);
        format.setSampleType(QAudioFormat::SignedInt);
        format.setByteOrder(sample.format == PA_SAMPLE_S32LE ? little : big);
        break;
    case PA_SAMPLE_FLOAT32LE:
    case PA_SAMPLE_FLOAT32BE:
        format.setSampleSize(32);
        format.setSampleType(QAudioFormat::Float);
        format.setByteOrder(sample.format == PA_SAMPLE_FLOAT32LE ? little : big);
        break;
    default:
        // A fresh object, so the rate and channel count set above do not survive in a half-filled
        // format.
        return QAudioFormat();
    }
    return format;
}

void serverInfo(pa_context *, const pa_server_info *info, void *userdata)
{
    auto *listing = static_cast<Listing *>(userdata);
    // A missing name leaves the field empty, which query takes as no default.
    if (info && info->default_source_name)
        listing->defaultName = info->default_source_name;
    if (info && info->default_sink_name)
        listing->defaultSink = info->default_sink_name;
    // Signalled even when info is null, so that a failed request also wakes the waiting query.
    listing->connection->signal();
}

void sinkInfo(pa_context *, const pa_sink_info *info, int eol, void *userdata)
{
    auto *listing = static_cast<Listing *>(userdata);
    // Called once with the sink and again with eol set and no info, so the end marker must not
    // touch the name already stored.
    if (!eol && info && info->monitor_source_name)
        listing->defaultMonitor = info->monitor_source_name;
    listing->connection->signal();
}

void sourceInfo(pa_context *, const pa_source_info *info, int eol, void *userdata)
{
    auto *listing = static_cast<Listing *>(userdata);
    // Called once per source and then with eol set, positive at the end of the list or negative on
    // an error. Only that last call signals, as the list is incomplete before it.
    if (eol || !info) {
        listing->connection->signal();
        return;
    }
    PulseSource source;
    source.name = info->name;
    // The server gives PA_INVALID_INDEX here for a source that is not a sink's monitor.
    source.monitor = info->monitor_of_sink != PA_INVALID_INDEX;
    source.description = QString::fromUtf8(info->description ? info->description : info->name);
    // The description may be empty as well as null; either way users see the server's name rather
    // than a blank entry.
    if (source.description.isEmpty())
        source.description = QString::fromUtf8(info->name);
    // Tells a monitor from a microphone in the list. "Speakers" becomes "Monitor of Speakers",
    // while a description that already starts that way is not prefixed twice.
    if (source.monitor && !source.description.startsWith(QLatin1String("Monitor of ")))
        source.description.prepend(QLatin1String("Monitor of "));
    source.sampleFormat = sampleFormatName(info->sample_spec.format);
    pa_sample_spec preferred = info->sample_spec;
    // Only the sample format changes; rate and channels stay the source's own. A stereo 48000 Hz
    // float source is thus preferred as 16-bit little-endian stereo at 48000 Hz, with sampleFormat
    // still "f32".
    preferred.format = preferredSampleFormat(preferred.format);
    source.format = formatOf(preferred);
    listing->sources->append(source);
}

} // namespace

QByteArray PulseSource::handle() const
{
    // The keys and the integer values of the enums must match what fromHandle reads. As the
    // description is part of it, a renamed source gets a different handle.
    QJsonObject object;
    object.insert(QStringLiteral("name"), QString::fromUtf8(name));
    object.insert(QStringLiteral("description"), description);
    object.insert(QStringLiteral("monitor"), monitor);
    object.insert(QStringLiteral("own"), QString::fromLatin1(sampleFormat));
    object.insert(QStringLiteral("rate"), format.sampleRate());
    object.insert(QStringLiteral("channels"), format.channelCount());
    object.insert(QStringLiteral("size"), format.sampleSize());
    object.insert(QStringLiteral("type"), int(format.sampleType()));
    object.insert(QStringLiteral("order"), int(format.byteOrder()));
    return "pulse:" + QJsonDocument(object).toJson(QJsonDocument::Compact);
}

bool PulseSource::fromHandle(const QByteArray &handle, PulseSource *source)
{
    if (!handle.startsWith("pulse:"))
        return false;
    // Skips the 6 characters of "pulse:". Text that is not a JSON object parses to an empty object
    // and is refused below.
    const QJsonObject object = QJsonDocument::fromJson(handle.mid(6)).object();
    if (object.isEmpty())
        return false;
    // Missing or mistyped values turn into empty, false or 0 instead of failing, and only the name
    // is required. The fields are written before that test, so a caller must not use *source when
    // this returns false.
    source->name = object.value(QStringLiteral("name")).toString().toUtf8();
    source->description = object.value(QStringLiteral("description")).toString();
    source->monitor = object.value(QStringLiteral("monitor")).toBool();
    source->sampleFormat = object.value(QStringLiteral("own")).toString().toLatin1();
    QAudioFormat format;
    format.setCodec(QStringLiteral("audio/pcm"));
    format.setSampleRate(object.value(QStringLiteral("rate")).toInt());
    format.setChannelCount(object.value(QStringLiteral("channels")).toInt());
    format.setSampleSize(object.value(QStringLiteral("size")).toInt());
    format.setSampleType(QAudioFormat::SampleType(object.value(QStringLiteral("type")).toInt()));
    format.setByteOrder(QAudioFormat::Endian(object.value(QStringLiteral("order")).toInt()));
    source->format = format;
    return !source->name.isEmpty();
}

bool PulseSource::query(PulseConnection *connection, const QDeadlineTimer &deadline,
                        QList<PulseSource> *sources, QByteArray *defaultName, QString *why,
                        QByteArray *defaultMonitor)
{
    // Cleared first, so every failure leaves an empty list and no default name. *defaultMonitor is
    // written only on success.
    sources->clear();
    defaultName->clear();
    QList<PulseSource> found;
    Listing listing { connection, &found, QByteArray(), QByteArray(), QByteArray() };
    {
        // The callbacks fill listing on the mainloop thread, so the lock is held from the first
        // request until the last answer or error text has been read. Making names unique needs no
        // connection and happens after the release.
        PulseLocker locker(connection);
        pa_context *context = connection->context();
        // One request at a time, each sent only when the one before was answered. All of them
        // share the same deadline, so a slow first answer leaves less time for the rest.
        bool answered
            = connection->await(pa_context_get_server_info(context, serverInfo, &listing), deadline)
            && connection->await(pa_context_get_source_info_list(context, sourceInfo, &listing),
                                 deadline);
        // A default sink that went meanwhile only leaves the monitor unknown.
        if (answered && defaultMonitor && !listing.defaultSink.isEmpty()) {
            connection->await(pa_context_get_sink_info_by_name(
                                  context, listing.defaultSink.constData(), sinkInfo, &listing),
                              deadline);
            // The await result is ignored on purpose: a sink that is gone is no failure, but
            // running out of time here fails the whole listing, sources included.
            answered = !connection->timedOut();
        }
        if (!answered) {
            *why = connection->timedOut() ? QStringLiteral("the server did not answer in time")
                                          : connection->errorText();
            return false;
        }
    }
    // The outputs are filled only from here on, once all needed answers are in.
    if (defaultMonitor)
        *defaultMonitor = listing.defaultMonitor;

    // Two sources may share a description; the server's unique name tells them apart.
    makeDeviceNamesUnique(found, &PulseSource::description, &PulseSource::name);
    *sources = found;
    *defaultName = listing.defaultName;
    return true;
}

bool PulseSource::toServerFormat(const QAudioFormat &format, pa_sample_spec *sample)
{
    // Must come before the casts, which would otherwise wrap: 300 channels would turn into 44 in a
    // uint8_t.
    if (!isSupported(format))
        return false;
    const bool little = format.byteOrder() == QAudioFormat::LittleEndian;
    sample->rate = uint32_t(format.sampleRate());
    sample->channels = uint8_t(format.channelCount());
    switch (format.sampleSize()) {
    // Byte order has no meaning for single bytes, and isSupported lets only unsigned samples
    // through at this size.
    case 8:
        sample->format = PA_SAMPLE_U8;
        break;
    case 16:
        sample->format = little ? PA_SAMPLE_S16LE : PA_SAMPLE_S16BE;
        break;
    case 24:
        sample->format = little ? PA_SAMPLE_S24LE : PA_SAMPLE_S24BE;
        break;
    // Only 32 bits get here, as isSupported refuses sizes other than 8, 16, 24 and 32. It is also
    // the one size where the sample type decides between two server formats.
    default:
        if (format.sampleType() == QAudioFormat::Float)
            sample->format = little ? PA_SAMPLE_FLOAT32LE : PA_SAMPLE_FLOAT32BE;
        else
            sample->format = little ? PA_SAMPLE_S32LE : PA_SAMPLE_S32BE;
        break;
    }
    return pa_sample_spec_valid(sample) != 0;
}

bool PulseSource::isSupported(const QAudioFormat &format)
{
    if (format.codec() != QLatin1String("audio/pcm"))
        return false;
    // 8000 Hz is this backend's own lower limit and PA_RATE_MAX the server library's upper one.
    // PulseDeviceInfo::formats applies the same bounds to a source's own rate, so change them
    // together.
    if (format.sampleRate() < 8000 || format.sampleRate() > int(PA_RATE_MAX))
        return false;
    if (format.channelCount() < 1 || format.channelCount() > int(PA_CHANNELS_MAX))
        return false;
    if (format.byteOrder() != QAudioFormat::LittleEndian
        && format.byteOrder() != QAudioFormat::BigEndian)
        return false;
    // Each size allows just the sample types that toServerFormat can map: the server knows 8-bit
    // linear samples only as unsigned, 16 and 24 bits only as signed, and 32 bits as signed or
    // float. An unknown sample type fails at every size.
    switch (format.sampleSize()) {
    case 8:
        return format.sampleType() == QAudioFormat::UnSignedInt;
    case 16:
    case 24:
        return format.sampleType() == QAudioFormat::SignedInt;
    case 32:
        return format.sampleType() == QAudioFormat::SignedInt
            || format.sampleType() == QAudioFormat::Float;
    default:
        return false;
    }
}
