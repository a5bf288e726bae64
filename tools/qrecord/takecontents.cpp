// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "takecontents.h"

#include "clipinfo.h"
#include "durationspec.h"
#include "takefile.h"

namespace {

// What a reader calls a file of a compressed type, for a stream that cannot be read back.
QString encodingName(const FileType &type)
{
    switch (type.kind) {
    case FileType::Flac:
        return QStringLiteral("FLAC");
    case FileType::Opus:
        return QStringLiteral("Ogg Opus");
    case FileType::Vorbis:
        return QStringLiteral("Ogg Vorbis");
    case FileType::Mp3:
        return QStringLiteral("MP3");
    case FileType::Wav:
    case FileType::Raw:
        break;
    }
    return QString();
}

} // namespace

TakeContents::TakeContents(FileType::Kind type, double seconds)
    : type(FileType::of(type))
    , seconds(seconds)
{
}

bool TakeContents::describe(const TakeFile &take, const QString &path, const Capture &capture,
                            ClipInfo *info, QString *problem) const
{
    QAudioFormat format = capture.format;
    if (!format.isValid()) {
        // Nothing was captured; the recorder's settings are the best description left.
        const QAudioEncoderSettings &settings = capture.settings;
        format.setCodec(QStringLiteral("audio/pcm"));
        format.setChannelCount(settings.channelCount());
        format.setSampleRate(settings.sampleRate());
        const int perSecond = settings.channelCount() * settings.sampleRate();
        format.setSampleSize(perSecond > 0 ? settings.bitRate() / perSecond : 0);
        format.setSampleType(format.sampleSize() == 8 ? QAudioFormat::UnSignedInt
                                                      : QAudioFormat::SignedInt);
        format.setByteOrder(QAudioFormat::LittleEndian);
    }

    // A FIFO, a pipe or a device is never opened again: reading a FIFO back would wait for a
    // writer for ever, and /dev/null holds nothing. What went into it is what the relay
    // counted; for a compressed stream, what the recorder's clock or the probe counted.
    const int fd = take.descriptor();
    if (fd < 0 && !ClipInfo::isRegularFile(path)) {
        if (!type.isEncoded() && take.streamBytes() >= 0) {
            ClipInfo sized = ClipInfo::fromCapture(type.kind == FileType::Wav, format, 0);
            const int frameBytes = qMax(1, sized.frameBytes());
            const qint64 header = sized.dataOffset;
            *info
                = ClipInfo::fromCapture(type.kind == FileType::Wav, format,
                                        qMax<qint64>(0, take.streamBytes() - header) / frameBytes);
            return true;
        }
        const qint64 clocked
            = format.sampleRate() > 0 ? (capture.durationMs * format.sampleRate() + 500) / 1000 : 0;
        const qint64 frames = qMax(capture.frames, clocked);
        *info = type.isEncoded()
            ? ClipInfo::fromEncodedCapture(encodingName(type), format, frames)
            : ClipInfo::fromCapture(type.kind == FileType::Wav, format, frames);
        return true;
    }
    const bool readable = fd >= 0
        && (type.kind == FileType::Raw       ? ClipInfo::readRaw(fd, format, info)
                : type.kind == FileType::Wav ? ClipInfo::readWav(fd, info)
                                             : ClipInfo::readEncoded(fd, info));
    if (!readable) {
        *problem = QStringLiteral("the recording left no readable file");
        return false;
    }
    // A compressed stream cannot be cut without encoding it again (a second loss for the lossy
    // codecs, and for every one a second pass over the whole take): it ends with the block
    // that completed the duration, as a pipe does.
    if (seconds > 0 && !type.isEncoded()) {
        // Frame-exact durations. qrecord records through the public API only, so it cannot cut
        // the stream while the plugin writes it, and the input delivers whole blocks (20 ms, or
        // whatever the device's period is). It stops once the probe, or the recorder's clock,
        // shows that enough audio was captured; the stop finalises the file, which is then
        // qrecord's alone, and is cut to exactly the asked number of frames here, through the
        // descriptor opened when the recording began (a name may mean another file by now),
        // its WAV sizes rewritten. The alternative, a pipe of its own between the plugin and
        // the file to forward only the asked bytes, would put a second copy and a thread into
        // every recording. A FIFO or a pipe cannot be cut afterwards: there the take ends with
        // the block that completed the duration.
        const qint64 frames = DurationSpec::frames(seconds, info->format.sampleRate());
        QString error;
        if (!info->trim(fd, frames, &error)) {
            *problem
                = QStringLiteral("cannot cut the file to %1 frames: %2").arg(frames).arg(error);
            return false;
        }
    }
    return true;
}
