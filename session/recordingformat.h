// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef RECORDINGFORMAT_H
#define RECORDINGFORMAT_H

#include <QAudioEncoderSettings>
#include <QAudioFormat>
#include <QList>
#include <QString>

// The one place that decides which format a recording asks its device for; the device then
// gives the supported format nearest to it. A pure function of what the client set and of the
// device that will record, used by the session when a recording starts and by the encoder
// control to report the settings before one does.
namespace RecordingFormat {

// The device that will record, as far as the format goes.
struct Device
{
    QAudioFormat preferred;
    QList<int> sampleRates;
};

// The rules, in order:
// - No encoder settings given: the device's preferred format.
// - PCM (WAV or raw): the quality's preset in the constant-quality mode (8-bit unsigned at
//   8000 or 22050 Hz, 16-bit signed at 44100, 48000 or 96000 Hz); otherwise the channels and
//   rate given, and the sample size the bit rate gives (bit rate / channels / rate, 8 bits
//   unsigned, wider signed), 16-bit signed when one of the three is 0. The device's byte
//   order.
// - A compressed codec (named, or chosen by the container): the channels and rate given, in
//   16-bit signed samples; FLAC keeps the 8, 16 or 24 bits the bit rate gives, else takes the
//   device's sample size.
// - Any count of 0 or below, and an unknown sample type, is the device's preferred one: the
//   framework's nearest-format search divides by the sample size and the rate. A size that
//   is unusable says nothing about the type either, so the type is the device's too.
// - Opus takes 48 kHz where the device offers it; MP3 takes at most two channels.
QAudioFormat toAsk(const QAudioEncoderSettings *settings, const QString &container,
                   const Device &device);

} // namespace RecordingFormat

#endif // RECORDINGFORMAT_H
