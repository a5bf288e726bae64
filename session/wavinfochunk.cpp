// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "wavinfochunk.h"

#include "wavheader.h"

#include <QtEndian>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Builds the LIST chunk in memory, then adds it to a finished WAV file through its descriptor.
// Sizes are little-endian on any host. build() completes the body before the chunk's size is
// written, and append() first extends the file, then patches the RIFF size, so the order of its
// two writes matters.
void appendSize(QByteArray &out, quint32 size)
{
    char bytes[4];
    qToLittleEndian(size, bytes);
    out.append(bytes, 4);
}

} // namespace

QByteArray WavInfoChunk::build(const QVector<RecordingTags::Field> &fields)
{
    if (fields.isEmpty())
        return QByteArray();
    QByteArray body("INFO");
    for (const RecordingTags::Field &field : fields) {
        const QByteArray text = field.text.toUtf8() + '\0';
        body.append(field.name.left(4).leftJustified(4, ' '));
        // The size counts the NUL but not the pad: "Abba" is stored as size 5 followed by 6 bytes.
        appendSize(body, quint32(text.size()));
        body.append(text);
        if (text.size() % 2)
            body.append('\0');
    }
    QByteArray chunk("LIST");
    appendSize(chunk, quint32(body.size()));
    return chunk + body;
}

bool WavInfoChunk::append(int descriptor, const QByteArray &chunk)
{
    if (chunk.isEmpty())
        return true;
    struct stat info;
    if (::fstat(descriptor, &info) != 0)
        return false;
    const qint64 audioEnd = qint64(info.st_size);
    if (audioEnd < WavHeader::Size)
        return true;
    // The data chunk keeps its odd size; the pad byte after it belongs to the RIFF chunk.
    QByteArray tail;
    if ((audioEnd - WavHeader::Size) % 2)
        tail.append('\0');
    tail.append(chunk);
    const qint64 fileSize = audioEnd + tail.size();
    if (WavHeader::riffSizeFor(fileSize) == WavHeader::UnknownSize
        || WavHeader::dataSizeFor(audioEnd) == WavHeader::UnknownSize)
        return true;
    if (!WavHeader::writeAt(descriptor, tail.constData(), tail.size(), audioEnd)
        || ::fdatasync(descriptor) != 0)
        return false;
    char riffSize[4];
    // With 1001 audio bytes and a 26-byte chunk, the file grows from 1045 to 1072 bytes and the
    // RIFF size becomes 1064; the data size stays 1001.
    qToLittleEndian(WavHeader::riffSizeFor(fileSize), riffSize);
    return WavHeader::writeAt(descriptor, riffSize, 4, 4) && ::fdatasync(descriptor) == 0;
}
