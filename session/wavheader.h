// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef WAVHEADER_H
#define WAVHEADER_H

#include <QtGlobal>

class QAudioFormat;
class QFile;

// The canonical 44-byte RIFF/WAVE header: a RIFF chunk holding a 16-byte "fmt " chunk and the
// start of the "data" chunk. The fields are kept in host order and serialised little-endian,
// field by field, so the record reads the same on any host.
//
// While a recording runs both size fields hold 0xFFFFFFFF ("length unknown"), which readers
// take as "read to the end of the file"; a recording cut short by a crash therefore stays
// readable. finalise() writes the true sizes once the file is complete.
struct WavHeader
{
    static constexpr int Size = 44;
    static constexpr quint32 UnknownSize = 0xFFFFFFFFu;
    static constexpr quint16 FormatPcm = 1;
    static constexpr quint16 FormatIeeeFloat = 3;

    char riffId[4]; //  0: "RIFF"
    quint32 riffSize; //  4: file size - 8
    char waveId[4]; //  8: "WAVE"
    char fmtId[4]; // 12: "fmt "
    quint32 fmtSize; // 16: size of the fmt chunk body, 16
    quint16 audioFormat; // 20: 1 integer PCM, 3 IEEE float
    quint16 channelCount; // 22: interleaved channels
    quint32 sampleRate; // 24: frames per second
    quint32 byteRate; // 28: sampleRate * channelCount * bitsPerSample / 8
    quint16 blockAlign; // 32: bytes per frame, all channels
    quint16 bitsPerSample; // 34: bits per sample of one channel
    char dataId[4]; // 36: "data"
    quint32 dataSize; // 40: bytes of sample data = file size - 44

    // Fills every field for a recording in `format`, sizes unknown.
    void fill(const QAudioFormat &format);

    void toBytes(char *out) const;
    void fromBytes(const char *in);

    // Fills the header from `format` and writes it at the start of `file` (open, empty).
    // Returns whether all 44 bytes were accepted by the file.
    bool start(QFile &file, const QAudioFormat &format);

    // Writes this header, with the sizes of the file as it now stands, at the start of the
    // regular file open for writing on `descriptor`; the file offset is left alone. Returns
    // false with errno set when that fails.
    bool finalise(int descriptor);

    // Writes all `len` bytes at `offset` of the file open on `descriptor`, the file offset left
    // alone. Returns false with errno set when that fails.
    static bool writeAt(int descriptor, const char *data, qint64 len, qint64 offset);

    // The two size fields for a file of `fileSize` bytes. A size that does not fit the 32-bit
    // fields becomes 0xFFFFFFFF, as for an unfinished file: a wrapped size would make readers
    // drop everything but the remainder.
    static quint32 riffSizeFor(qint64 fileSize);
    static quint32 dataSizeFor(qint64 fileSize);
};

#endif // WAVHEADER_H
