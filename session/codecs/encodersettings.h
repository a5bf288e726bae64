// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef ENCODERSETTINGS_H
#define ENCODERSETTINGS_H

#include "audioformats.h"
#include "recordingtags.h"

#include <QAudioEncoderSettings>
#include <QAudioFormat>

// Everything a recording's encoder is built from: the codec, the samples it gets, the
// client's choices of quality, mode and bit rate, and the tags its headers carry. Filled by the
// session when a recording starts; each codec reads what it needs of it.
struct EncoderSettings
{
    AudioFormats::Codec codec = AudioFormats::Codec::Pcm;
    QAudioFormat input;
    QAudioEncoderSettings client;
    RecordingTags tags;

    // The quality as an index into each codec's table, very low (0) to very high (4); an
    // out-of-range value counts as normal.
    int qualityIndex() const
    {
        const int index = int(client.quality());
        return index >= 0 && index <= 4 ? index : 2;
    }
    // A bit rate was asked for in a mode that keeps to one.
    bool fixedRate() const
    {
        const QMultimedia::EncodingMode mode = client.encodingMode();
        return (mode == QMultimedia::ConstantBitRateEncoding
                || mode == QMultimedia::AverageBitRateEncoding
                || mode == QMultimedia::TwoPassEncoding)
            && client.bitRate() > 0;
    }
    bool constantRate() const
    {
        return client.encodingMode() == QMultimedia::ConstantBitRateEncoding
            && client.bitRate() > 0;
    }
};

#endif // ENCODERSETTINGS_H
