// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "clipinfo.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

namespace {

constexpr int wavHeaderBytes = 44;
constexpr quint16 wavTagPcm = 1;
constexpr quint16 wavTagFloat = 3;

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

} // namespace

bool ClipInfo::readWav(const QString &path, ClipInfo *info)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = file.read(wavHeaderBytes);
    if (header.size() < wavHeaderBytes || !header.startsWith("RIFF")
        || header.mid(8, 8) != "WAVEfmt ")
        return false;
    const auto *h = reinterpret_cast<const uchar *>(header.constData());
    const quint16 tag = qFromLittleEndian<quint16>(h + 20);
    const int bits = qFromLittleEndian<quint16>(h + 34);

    info->wav = true;
    info->format = QAudioFormat();
    info->format.setCodec(QStringLiteral("audio/pcm"));
    info->format.setChannelCount(qFromLittleEndian<quint16>(h + 22));
    info->format.setSampleRate(int(qFromLittleEndian<quint32>(h + 24)));
    info->format.setSampleSize(bits);
    info->format.setByteOrder(QAudioFormat::LittleEndian);
    info->format.setSampleType(tag == wavTagFloat     ? QAudioFormat::Float
                                   : tag != wavTagPcm ? QAudioFormat::Unknown
                                   : bits == 8        ? QAudioFormat::UnSignedInt
                                                      : QAudioFormat::SignedInt);
    // The size field is the file's own claim; a file cut short (or one over 4 GiB, whose
    // field is pinned at its maximum) is measured instead.
    const qint64 claimed = qFromLittleEndian<quint32>(h + 40);
    info->dataBytes = qMin(claimed, file.size() - wavHeaderBytes);
    return true;
}

bool ClipInfo::readRaw(const QString &path, const QAudioFormat &format, ClipInfo *info)
{
    const QFileInfo file(path);
    if (!file.isFile())
        return false;
    info->wav = false;
    info->format = format;
    info->dataBytes = file.size();
    return true;
}

qreal ClipInfo::seconds() const
{
    const qint64 bytesPerSecond
        = qint64(format.sampleRate()) * format.channelCount() * (format.sampleSize() / 8);
    return bytesPerSecond > 0 ? qreal(dataBytes) / bytesPerSecond : 0.0;
}

QString ClipInfo::describe() const
{
    QStringList parts;
    parts << (wav ? QStringLiteral("WAV") : QStringLiteral("raw PCM"));
    if (format.isValid())
        parts << sampleText(format, !wav) << QStringLiteral("%1 Hz").arg(format.sampleRate())
              << channelText(format.channelCount());
    parts << QStringLiteral("%1 s").arg(seconds(), 0, 'f', 2);
    return parts.join(QStringLiteral(", "));
}
