// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "alsadevice.h"

#include "alsalog.h"
#include "alsapcmopen.h"
#include "backendenvironment.h"
#include "soundserverprobe.h"
#include "uniquedevicenames.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSet>

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

namespace {

QString hintValue(const void *hint, const char *id)
{
    char *value = snd_device_name_get_hint(hint, id);
    if (!value)
        return QString();
    const QString text = QString::fromUtf8(value);
    free(value);
    return text;
}

bool pulseBackendInstalled()
{
    const QStringList paths = QCoreApplication::libraryPaths();
    for (const QString &path : paths) {
        const QDir dir(path);
        if (QFileInfo::exists(dir.filePath(QStringLiteral("audio/libaudiocapturepulse.so")))
            || QFileInfo::exists(dir.filePath(QStringLiteral("audio/libqtmedia_pulse.so"))))
            return true;
    }
    return false;
}

// alsa-plugins' converters and effects, hinted as PCMs but no source of their own: each wraps
// another PCM (`default` unless configured otherwise).
bool isConverter(const QByteArray &pcm)
{
    static const char *const names[] = { "null",  "lavrate",  "samplerate", "speexrate", "speex",
                                         "upmix", "vdownmix", "jack",       "oss" };
    for (const char *name : names) {
        if (pcm == name)
            return true;
    }
    return false;
}

// alsa-plugins' and pipewire-alsa's PCMs that are a sound server's client and nothing else.
bool isServerPcm(const QByteArray &pcm)
{
    return pcm == "pulse" || pcm == "pipewire";
}

bool leadsToServer(const QByteArray &pcm)
{
    return pcm == "default" || pcm == "sysdefault" || isServerPcm(pcm);
}

// Whether `name` is a capture PCM of ALSA's configuration, for a PCM asked for by name. A name
// whose base (before the arguments) ALSA does not define is skipped quietly: it may be another
// backend's device name, and libasound would print its own error for it. One that ALSA defines
// but cannot open for capture is reported once; a busy one is listed (its stream then fails
// to open, as any busy device's does).
bool isCapturePcm(const QByteArray &name)
{
    const int colon = name.indexOf(':');
    const QByteArray base = colon < 0 ? name : name.left(colon);
    snd_config_t *top = nullptr;
    if (snd_config_update_ref(&top) < 0)
        return false;
    snd_config_t *node = nullptr;
    const bool defined = !base.contains('.')
        && snd_config_search(top, QByteArray("pcm." + base).constData(), &node) == 0;
    snd_config_unref(top);
    if (!defined) {
        qCDebug(lcAlsa, "QTAUDIOCAPTURE_ALSA_DEVICES: ALSA defines no PCM %s", base.constData());
        return false;
    }
    snd_pcm_t *pcm = nullptr;
    const int error = AlsaPcmOpen::capture(name, &pcm);
    if (error >= 0) {
        snd_pcm_close(pcm);
        return true;
    }
    // One that does not open in time is listed as a busy one is.
    if (error == -EBUSY || error == -ETIMEDOUT)
        return true;
    static QMutex mutex;
    static QSet<QByteArray> reported;
    const QMutexLocker lock(&mutex);
    if (!reported.contains(name)) {
        reported.insert(name);
        qCWarning(lcAlsa, "QTAUDIOCAPTURE_ALSA_DEVICES: %s cannot capture: %s", name.constData(),
                  snd_strerror(error));
    }
    return false;
}

} // namespace

bool AlsaDevice::soundServerServes()
{
    return pulseBackendInstalled() && SoundServerProbe::serverThere();
}

QList<QByteArray> AlsaDevice::askedPcms()
{
    QList<QByteArray> names;
    const QList<QByteArray> entries
        = BackendEnvironment::value("QTAUDIOCAPTURE_ALSA_DEVICES", "AUDIOCAPTURE_ALSA_DEVICES")
              .split(';');
    for (const QByteArray &entry : entries) {
        const QByteArray name = entry.trimmed();
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    }
    return names;
}

namespace {

// What a listing depends on besides the PCMs asked for: ALSA's configuration tree (a new one
// whenever a file of it changed), the device nodes of the cards (/dev/snd changes whenever a
// card comes or goes), and whether a sound server serves the machine.
struct ListingKey
{
    snd_config_t *config = nullptr; // a reference is held while the key is kept
    bool nodes = false;
    timespec nodesChanged {};
    timespec nodesModified {};
    bool server = false;
    bool served = false;
    QList<QByteArray> asked;

    bool operator==(const ListingKey &other) const
    {
        return config == other.config && nodes == other.nodes
            && nodesChanged.tv_sec == other.nodesChanged.tv_sec
            && nodesChanged.tv_nsec == other.nodesChanged.tv_nsec
            && nodesModified.tv_sec == other.nodesModified.tv_sec
            && nodesModified.tv_nsec == other.nodesModified.tv_nsec && server == other.server
            && served == other.served && asked == other.asked;
    }
};

QList<AlsaDevice> listNow(const QList<QByteArray> &asked, bool server, bool served);

} // namespace

// The framework asks for the listing and the default several times while a recorder starts
// (each control of the media service, each device query), and ALSA's hints walk the whole
// configuration and open every card's control each time: that was a quarter of a short
// recording's CPU. The listing is kept for as long as nothing it depends on has changed; a card
// plugged in, a configuration file edited or a server started is seen by the next call. Any
// thread: the framework may list from any of them.
QList<AlsaDevice> AlsaDevice::list()
{
    ListingKey key;
    key.asked = askedPcms();
    key.server = SoundServerProbe::serverThere();
    key.served = key.server && pulseBackendInstalled();
    if (snd_config_update_ref(&key.config) < 0)
        return listNow(key.asked, key.server, key.served);
    struct stat nodes = {};
    key.nodes = ::stat("/dev/snd", &nodes) == 0;
    if (key.nodes) {
        key.nodesChanged = nodes.st_ctim;
        key.nodesModified = nodes.st_mtim;
    }

    static QMutex mutex;
    static ListingKey cachedKey;
    static QList<AlsaDevice> cached;
    const QMutexLocker lock(&mutex);
    if (cachedKey.config && cachedKey == key) {
        snd_config_unref(key.config);
        return cached;
    }
    cached = listNow(key.asked, key.server, key.served);
    // The tree listed from stays referenced, so that no later tree can take its address and
    // pass for it.
    if (cachedKey.config)
        snd_config_unref(cachedKey.config);
    cachedKey = key;
    return cached;
}

namespace {

QList<AlsaDevice> listNow(const QList<QByteArray> &asked, bool server, bool served)
{
    QList<AlsaDevice> found;
    void **hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) < 0)
        hints = nullptr;
    for (void **hint = hints; hint && *hint; ++hint) {
        const QString io = hintValue(*hint, "IOID");
        if (!io.isEmpty() && io != QLatin1String("Input"))
            continue;
        AlsaDevice device;
        device.pcm = hintValue(*hint, "NAME").toUtf8();
        // A PCM asked for by name is listed whatever the rules below say.
        if (device.pcm.isEmpty()
            || (!asked.contains(device.pcm)
                && (isConverter(device.pcm) || (served && leadsToServer(device.pcm))
                    || (!server && isServerPcm(device.pcm)))))
            continue;
        device.description = hintValue(*hint, "DESC").simplified();
        if (device.description.isEmpty())
            device.description = QString::fromUtf8(device.pcm);
        if (device.pcm == "default")
            found.prepend(device);
        else
            found.append(device);
    }
    if (hints)
        snd_device_name_free_hint(hints);

    // Cards repeat their descriptions across their hw, plughw, dsnoop... PCMs; ALSA's name
    // tells them apart.
    makeDeviceNamesUnique(found, &AlsaDevice::description, &AlsaDevice::pcm);

    // A PCM asked for by name is listed under that name as given: a hinted one in its place,
    // any other after the hinted ones. Any other name that happens to be the same gives way.
    for (const QByteArray &name : asked) {
        const QString description = QString::fromUtf8(name);
        auto same = std::find_if(found.begin(), found.end(),
                                 [&](const AlsaDevice &device) { return device.pcm == name; });
        if (same == found.end()) {
            if (!isCapturePcm(name))
                continue;
            found.append(AlsaDevice { name, description });
            same = found.end() - 1;
        }
        same->description = description;
        for (auto other = found.begin(); other != found.end(); ++other) {
            while (other != same && other->description == description)
                other->description += QLatin1Char('\'');
        }
    }
    return found;
}

} // namespace

QByteArray AlsaDevice::handle() const
{
    QJsonObject object;
    object.insert(QStringLiteral("pcm"), QString::fromUtf8(pcm));
    object.insert(QStringLiteral("description"), description);
    return "alsa:" + QJsonDocument(object).toJson(QJsonDocument::Compact);
}

bool AlsaDevice::fromHandle(const QByteArray &handle, AlsaDevice *device)
{
    if (!handle.startsWith("alsa:"))
        return false;
    const QJsonObject object = QJsonDocument::fromJson(handle.mid(5)).object();
    device->pcm = object.value(QStringLiteral("pcm")).toString().toUtf8();
    device->description = object.value(QStringLiteral("description")).toString();
    return !device->pcm.isEmpty();
}

int AlsaDevice::alsaFormat(const QAudioFormat &format)
{
    if (format.codec() != QLatin1String("audio/pcm"))
        return -1;
    const bool little = format.byteOrder() == QAudioFormat::LittleEndian;
    switch (format.sampleType()) {
    case QAudioFormat::SignedInt:
        switch (format.sampleSize()) {
        case 8:
            return SND_PCM_FORMAT_S8;
        case 16:
            return little ? SND_PCM_FORMAT_S16_LE : SND_PCM_FORMAT_S16_BE;
        case 24:
            return little ? SND_PCM_FORMAT_S24_3LE : SND_PCM_FORMAT_S24_3BE;
        case 32:
            return little ? SND_PCM_FORMAT_S32_LE : SND_PCM_FORMAT_S32_BE;
        default:
            return -1;
        }
    case QAudioFormat::UnSignedInt:
        switch (format.sampleSize()) {
        case 8:
            return SND_PCM_FORMAT_U8;
        case 16:
            return little ? SND_PCM_FORMAT_U16_LE : SND_PCM_FORMAT_U16_BE;
        case 24:
            return little ? SND_PCM_FORMAT_U24_3LE : SND_PCM_FORMAT_U24_3BE;
        case 32:
            return little ? SND_PCM_FORMAT_U32_LE : SND_PCM_FORMAT_U32_BE;
        default:
            return -1;
        }
    case QAudioFormat::Float:
        if (format.sampleSize() != 32)
            return -1;
        return little ? SND_PCM_FORMAT_FLOAT_LE : SND_PCM_FORMAT_FLOAT_BE;
    default:
        return -1;
    }
}

QAudioFormat AlsaDevice::audioFormat(int alsaFormat, int rate, int channels)
{
    QAudioFormat format;
    const auto sample = snd_pcm_format_t(alsaFormat);
    // Our samples are packed: 24 bits in three bytes (S24_3), never 24 in 32.
    if (snd_pcm_format_linear(sample) != 1 && snd_pcm_format_float(sample) != 1)
        return format;
    const int width = snd_pcm_format_physical_width(sample);
    if (width != snd_pcm_format_width(sample)
        || (width != 8 && width != 16 && width != 24 && width != 32))
        return format;
    if (snd_pcm_format_float(sample) == 1 && width != 32)
        return format;
    format.setCodec(QStringLiteral("audio/pcm"));
    format.setSampleRate(rate);
    format.setChannelCount(channels);
    format.setSampleSize(width);
    format.setSampleType(snd_pcm_format_float(sample) == 1        ? QAudioFormat::Float
                             : snd_pcm_format_signed(sample) == 1 ? QAudioFormat::SignedInt
                                                                  : QAudioFormat::UnSignedInt);
    format.setByteOrder(snd_pcm_format_big_endian(sample) == 1 ? QAudioFormat::BigEndian
                                                               : QAudioFormat::LittleEndian);
    return format;
}
