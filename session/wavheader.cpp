// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "wavheader.h"

#include <QAudioFormat>
#include <QFile>
#include <QtEndian>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

template<typename T> void put(char *&out, T value)
{
    qToLittleEndian(value, out);
    out += sizeof(T);
}

void putId(char *&out, const char (&id)[4])
{
    std::memcpy(out, id, 4);
    out += 4;
}

template<typename T> void get(const char *&in, T &value)
{
    value = qFromLittleEndian<T>(in);
    in += sizeof(T);
}

void getId(const char *&in, char (&id)[4])
{
    std::memcpy(id, in, 4);
    in += 4;
}

void setId(char (&id)[4], const char *text)
{
    std::memcpy(id, text, 4);
}

quint32 clampedSize(qint64 size)
{
    if (size < 0 || size > qint64(WavHeader::UnknownSize))
        return WavHeader::UnknownSize;
    return quint32(size);
}

} // namespace

void WavHeader::fill(const QAudioFormat &format)
{
    // byteRate and blockAlign are products of signed 32-bit values; a nonsense format must
    // give a nonsense header, not undefined behaviour, so the products wrap explicitly.
    const qint32 channels = format.channelCount();
    const qint32 rate = format.sampleRate();
    const qint32 bits = format.sampleSize();
    const auto product = [](qint32 a, qint32 b) {
        return qint32(quint32(a) * quint32(b));
    };

    setId(riffId, "RIFF");
    riffSize = UnknownSize;
    setId(waveId, "WAVE");
    setId(fmtId, "fmt ");
    fmtSize = 16;
    audioFormat = format.sampleType() == QAudioFormat::Float ? FormatIeeeFloat : FormatPcm;
    channelCount = quint16(channels);
    sampleRate = quint32(rate);
    byteRate = quint32(product(product(rate, channels), bits) / 8);
    blockAlign = quint16(product(channels, bits) / 8);
    bitsPerSample = quint16(bits);
    setId(dataId, "data");
    dataSize = UnknownSize;
}

void WavHeader::toBytes(char *out) const
{
    putId(out, riffId);
    put(out, riffSize);
    putId(out, waveId);
    putId(out, fmtId);
    put(out, fmtSize);
    put(out, audioFormat);
    put(out, channelCount);
    put(out, sampleRate);
    put(out, byteRate);
    put(out, blockAlign);
    put(out, bitsPerSample);
    putId(out, dataId);
    put(out, dataSize);
}

void WavHeader::fromBytes(const char *in)
{
    getId(in, riffId);
    get(in, riffSize);
    getId(in, waveId);
    getId(in, fmtId);
    get(in, fmtSize);
    get(in, audioFormat);
    get(in, channelCount);
    get(in, sampleRate);
    get(in, byteRate);
    get(in, blockAlign);
    get(in, bitsPerSample);
    getId(in, dataId);
    get(in, dataSize);
}

bool WavHeader::start(QFile &file, const QAudioFormat &format)
{
    fill(format);
    char bytes[Size];
    toBytes(bytes);
    return file.write(bytes, Size) == Size;
}

bool WavHeader::finalise(int descriptor)
{
    // Through the descriptor the recording was written with, never by name: the file may have
    // been moved, and another one may have its old name.
    struct stat info;
    if (::fstat(descriptor, &info) != 0)
        return false;
    // A file shorter than the header lost its header write; once the header is rewritten
    // the file holds the header and no data, and the sizes say exactly that.
    const qint64 finalSize = qMax<qint64>(qint64(info.st_size), Size);
    riffSize = riffSizeFor(finalSize);
    dataSize = dataSizeFor(finalSize);
    char bytes[Size];
    toBytes(bytes);
    return writeAt(descriptor, bytes, Size, 0);
}

bool WavHeader::writeAt(int descriptor, const char *data, qint64 len, qint64 offset)
{
    qint64 done = 0;
    while (done < len) {
        const ssize_t n
            = ::pwrite(descriptor, data + done, size_t(len - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += n;
    }
    return true;
}

quint32 WavHeader::riffSizeFor(qint64 fileSize)
{
    return clampedSize(fileSize - 8);
}

quint32 WavHeader::dataSizeFor(qint64 fileSize)
{
    return clampedSize(fileSize - Size);
}
