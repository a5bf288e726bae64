// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "clipinfo.h"

#include <QFile>
#include <QtEndian>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// 12 bytes of RIFF header, 24 of fmt chunk and 8 of data chunk header. The samples begin right
// after them.
constexpr int wavHeaderBytes = 44;
constexpr quint16 wavTagPcm = 1;
constexpr quint16 wavTagFloat = 3;
// A size field that no longer fits: the writer leaves it at its maximum.
constexpr quint32 saturatedSize = 0xFFFFFFFF;

// Bounded in 64 bits before the cast: a size of exactly 4 GiB gives 0xFFFFFFFF, where a bare cast
// would give 0. A negative size gives 0.
quint32 clampedSize(qint64 size)
{
    return quint32(qBound<qint64>(0, size, saturatedSize));
}

QString channelText(int channels)
{
    switch (channels) {
    case 1:
        return QStringLiteral("mono");
    case 2:
        return QStringLiteral("stereo");
    default:
        return QStringLiteral("%1 channels").arg(channels);
    }
}

// Gives text such as "16-bit signed little-endian". The byte order is left out when not asked for
// and for samples of 8 bits or less, where it has no meaning.
QString sampleText(const QAudioFormat &format, bool withByteOrder)
{
    QString type;
    switch (format.sampleType()) {
    case QAudioFormat::SignedInt:
        type = QStringLiteral("signed");
        break;
    case QAudioFormat::UnSignedInt:
        type = QStringLiteral("unsigned");
        break;
    case QAudioFormat::Float:
        type = QStringLiteral("float");
        break;
    case QAudioFormat::Unknown:
        type = QStringLiteral("unknown");
        break;
    }
    QString text = QStringLiteral("%1-bit %2").arg(format.sampleSize()).arg(type);
    if (withByteOrder && format.sampleSize() > 8)
        text += format.byteOrder() == QAudioFormat::LittleEndian ? QStringLiteral(" little-endian")
                                                                 : QStringLiteral(" big-endian");
    return text;
}

// What a reader calls the file, from libsndfile's major and minor format.
QString encodingName(int format)
{
    // The type mask picks the container and the submask the codec in it. Ogg can hold several
    // codecs, so it needs both. Each branch returns some text, which matters because a non-empty
    // encoding is what marks a clip as encoded.
    switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_FLAC:
        return QStringLiteral("FLAC");
    case SF_FORMAT_OGG:
        switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_OPUS:
            return QStringLiteral("Ogg Opus");
        case SF_FORMAT_VORBIS:
            return QStringLiteral("Ogg Vorbis");
        default:
            return QStringLiteral("Ogg");
        }
    case SF_FORMAT_MPEG:
        return QStringLiteral("MP3");
    default:
        return QStringLiteral("audio");
    }
}

// FLAC keeps whole integer samples of a size; the lossy formats have none.
int flacSampleSize(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
        return 8;
    case SF_FORMAT_PCM_16:
        return 16;
    case SF_FORMAT_PCM_24:
        return 24;
    case SF_FORMAT_PCM_32:
        return 32;
    default:
        // Zero stands for no known size; describe() then leaves the bit depth out.
        return 0;
    }
}

} // namespace

// stat() follows symbolic links, so a link to a regular file counts as one. A path that cannot be
// examined gives false.
bool ClipInfo::isRegularFile(const QString &path)
{
    struct stat st = {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool ClipInfo::readWav(const QString &path, ClipInfo *info)
{
    QFile file(path);
    // The file is opened before its handle is used, and closes by itself on return.
    return file.open(QIODevice::ReadOnly) && readWav(file.handle(), info);
}

// Reads the fixed 44-byte layout, fmt chunk first and data chunk right behind it. *info is not
// touched until the checks have passed, so a refused file leaves it as it was.
bool ClipInfo::readWav(int fd, ClipInfo *info)
{
    QByteArray header(wavHeaderBytes, Qt::Uninitialized);
    // pread() leaves the descriptor's own position alone, so a caller in the middle of reading or
    // writing is not disturbed.
    const ssize_t got = ::pread(fd, header.data(), size_t(header.size()), 0);
    struct stat st = {};
    if (got < 0 || ::fstat(fd, &st) != 0)
        return false;
    // A file shorter than the header is no read error: the buffer shrinks to what was read, and
    // the length check below refuses it.
    header.resize(int(got));
    if (header.size() < wavHeaderBytes || !header.startsWith("RIFF")
        || header.mid(8, 8) != "WAVEfmt ")
        return false;
    const auto *h = reinterpret_cast<const uchar *>(header.constData());
    // Offsets in the header: 20 is the format tag, 22 the channels, 24 the sample rate, 34 the
    // bits per sample and 40 the size of the data.
    const quint16 tag = qFromLittleEndian<quint16>(h + 20);
    const int bits = qFromLittleEndian<quint16>(h + 34);

    info->wav = true;
    info->format = QAudioFormat();
    info->format.setCodec(QStringLiteral("audio/pcm"));
    info->format.setChannelCount(qFromLittleEndian<quint16>(h + 22));
    info->format.setSampleRate(int(qFromLittleEndian<quint32>(h + 24)));
    info->format.setSampleSize(bits);
    info->format.setByteOrder(QAudioFormat::LittleEndian);
    // WAV has no flag for signedness: 8-bit PCM is unsigned by convention and wider PCM signed.
    // Any other tag gives Unknown, which makes the format invalid, so describe() leaves its
    // details out.
    info->format.setSampleType(tag == wavTagFloat     ? QAudioFormat::Float
                                   : tag != wavTagPcm ? QAudioFormat::Unknown
                                   : bits == 8        ? QAudioFormat::UnSignedInt
                                                      : QAudioFormat::SignedInt);
    // The size field is the file's own claim; a file cut short is measured instead, and so is
    // one whose field is pinned at its maximum (over 4 GiB, or never finalised).
    info->dataOffset = wavHeaderBytes;
    const qint64 claimed = qFromLittleEndian<quint32>(h + 40);
    const qint64 present = qint64(st.st_size) - wavHeaderBytes;
    // With 1000 bytes claimed in a file of 544, the 500 present are counted. With 1000 claimed and
    // more present, the claim holds, so bytes after the data chunk are not taken for samples.
    info->dataBytes = claimed == saturatedSize ? present : qMin(claimed, present);
    return true;
}

// Raw samples carry no description of themselves: the caller supplies the format, and the whole
// file counts as data. Only regular files are accepted, since st_size gives no such length for a
// pipe or a device.
bool ClipInfo::readRaw(int fd, const QAudioFormat &format, ClipInfo *info)
{
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    info->wav = false;
    info->format = format;
    info->dataOffset = 0;
    info->dataBytes = st.st_size;
    return true;
}

// Describes a finished capture from its frame count alone, without opening the file. The result
// has to agree with what readWav() would find there, hence the changes to the format.
ClipInfo ClipInfo::fromCapture(bool wav, const QAudioFormat &captured, qint64 frames)
{
    ClipInfo info;
    info.wav = wav;
    info.format = captured;
    if (wav && captured.isValid()) {
        // The file's writer stores what a WAV header can say: little-endian, 8-bit unsigned,
        // wider integers signed.
        info.format.setByteOrder(QAudioFormat::LittleEndian);
        if (captured.sampleType() != QAudioFormat::Float)
            info.format.setSampleType(captured.sampleSize() == 8 ? QAudioFormat::UnSignedInt
                                                                 : QAudioFormat::SignedInt);
        info.dataOffset = wavHeaderBytes;
    }
    // Comes after the format is settled. The changes above leave the sample size alone, so 48000
    // frames of 16-bit stereo are 192000 bytes either way.
    info.dataBytes = frames * info.frameBytes();
    return info;
}

// Takes the facts from libsndfile without decoding the stream. Unlike readWav() it moves the
// descriptor's position. On failure *info is left as it was.
bool ClipInfo::readEncoded(int fd, ClipInfo *info)
{
    SF_INFO sf = {};
    struct stat st = {};
    // libsndfile reads from the descriptor's offset on.
    if (::lseek(fd, 0, SEEK_SET) != 0 || ::fstat(fd, &st) != 0)
        return false;
    // SF_FALSE leaves the descriptor with the caller: sf_close() below frees only libsndfile's own
    // state. The details are in sf once the file has been opened.
    SNDFILE *file = sf_open_fd(fd, SFM_READ, &sf, SF_FALSE);
    if (!file)
        return false;
    sf_close(file);
    *info = ClipInfo();
    info->encoding = encodingName(sf.format);
    info->format.setSampleRate(sf.samplerate);
    info->format.setChannelCount(sf.channels);
    // For the lossy formats the sample size stays unset, and describe() then shows no bit depth.
    if ((sf.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC) {
        info->format.setSampleSize(flacSampleSize(sf.format));
        info->format.setSampleType(QAudioFormat::SignedInt);
    }
    info->encodedFrames = sf.frames;
    info->fileBytes = st.st_size;
    return true;
}

ClipInfo ClipInfo::fromEncodedCapture(const QString &encoding, const QAudioFormat &captured,
                                      qint64 frames)
{
    ClipInfo info;
    info.encoding = encoding;
    info.format.setSampleRate(captured.sampleRate());
    info.format.setChannelCount(captured.channelCount());
    // Must be spelled as in encodingName(), so that a fresh capture and the same file read back
    // are described alike.
    if (encoding == QLatin1String("FLAC")) {
        info.format.setSampleSize(captured.sampleSize());
        info.format.setSampleType(QAudioFormat::SignedInt);
    }
    info.encodedFrames = frames;
    return info;
}

// 24-bit stereo gives 2 * 3 = 6. A format whose sample size was never set gives 0, so callers
// check the result before dividing by it.
int ClipInfo::frameBytes() const
{
    return format.channelCount() * (format.sampleSize() / 8);
}

// A partial frame at the end is not counted: 10 bytes of 4-byte frames are 2 frames.
qint64 ClipInfo::frames() const
{
    if (!encoding.isEmpty())
        return encodedFrames;
    const int bytes = frameBytes();
    return bytes > 0 ? dataBytes / bytes : 0;
}

// Cuts the clip to at most the given number of frames, in the file and in this object. A clip that
// is already short enough is a success and the file is not touched. When false is returned, *error
// holds the reason and dataBytes keeps its old value.
bool ClipInfo::trim(int fd, qint64 frames, QString *error)
{
    if (!encoding.isEmpty()) {
        // A compressed stream cannot be cut without encoding it again.
        if (encodedFrames <= frames)
            return true;
        *error = QStringLiteral("a compressed file cannot be cut");
        return false;
    }
    const qint64 keep = frames * frameBytes();
    if (frameBytes() <= 0 || dataBytes <= keep)
        return true;
    // Only the plain header this project writes is rewritten: its data chunk begins at 36.
    char chunk[4];
    // Checked before anything is cut, so a file with another layout is refused unchanged. Raw
    // files have no header and skip this.
    if (wav && (::pread(fd, chunk, 4, 36) != 4 || std::memcmp(chunk, "data", 4) != 0)) {
        *error = QStringLiteral("the WAV header is not the one qrecord knows");
        return false;
    }
    // Keeping 48000 frames of 16-bit stereo from a WAV gives 44 + 192000 = 192044 bytes. The RIFF
    // size at 4 is then 192036 and the data size at 40 is 192000.
    const qint64 size = dataOffset + keep;
    bool ok = ::ftruncate(fd, off_t(size)) == 0;
    if (ok && wav) {
        uchar field[4];
        qToLittleEndian<quint32>(clampedSize(size - 8), field);
        ok = ::pwrite(fd, field, 4, 4) == 4;
        qToLittleEndian<quint32>(clampedSize(keep), field);
        // Skipped once a step has failed, so that errno still tells of the first failure when the
        // message is made below.
        ok = ok && ::pwrite(fd, field, 4, 40) == 4;
    }
    // The cut is reported as done only after the data and the new length have been handed to the
    // disk.
    if (!ok || ::fdatasync(fd) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    dataBytes = keep;
    return true;
}

qreal ClipInfo::seconds() const
{
    if (!encoding.isEmpty())
        return format.sampleRate() > 0 ? qreal(encodedFrames) / format.sampleRate() : 0.0;
    // Widened before the multiplication, because the rate and channel count may come straight from
    // a file's header and their product can exceed an int.
    const qint64 bytesPerSecond = qint64(format.sampleRate()) * frameBytes();
    return bytesPerSecond > 0 ? qreal(dataBytes) / bytesPerSecond : 0.0;
}

// Builds one line for the user, such as "WAV, 16-bit signed, 48000 Hz, stereo, 2.00 s". Parts that
// are not known are left out, but the length is given in every case.
QString ClipInfo::describe() const
{
    QStringList parts;
    if (!encoding.isEmpty()) {
        parts << encoding;
        if (format.sampleSize() > 0)
            parts << QStringLiteral("%1-bit").arg(format.sampleSize());
        const qreal length = seconds();
        // The average over the whole file, container included: 240000 bytes in 10 s make 192
        // kbit/s. Without a file size or a length there is nothing to divide, and the part is left
        // out.
        if (fileBytes > 0 && length > 0)
            parts << QStringLiteral("%1 kbit/s").arg(std::lround(fileBytes * 8 / length / 1000));
        if (format.sampleRate() > 0)
            parts << QStringLiteral("%1 Hz").arg(format.sampleRate());
        if (format.channelCount() > 0)
            parts << channelText(format.channelCount());
        parts << QStringLiteral("%1 s").arg(length, 0, 'f', 2);
        return parts.join(QStringLiteral(", "));
    }
    parts << (wav ? QStringLiteral("WAV") : QStringLiteral("raw PCM"));
    // The byte order is named for raw data only, as the WAV formats set up here are little-endian.
    if (format.isValid())
        parts << sampleText(format, !wav) << QStringLiteral("%1 Hz").arg(format.sampleRate())
              << channelText(format.channelCount());
    parts << QStringLiteral("%1 s").arg(seconds(), 0, 'f', 2);
    return parts.join(QStringLiteral(", "));
}
