// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "audioencodercontrol.h"

#include "audiocapturesession.h"
#include "audiofileencoder.h"
#include "audioformats.h"

#include <QAudioDeviceInfo>
#include <QAudioFormat>

#include <algorithm>
#include <limits>

namespace {

const QLatin1String pcmCodec("audio/pcm");

struct QualityFormat
{
    int sampleSize;
    int sampleRate;
    QAudioFormat::SampleType sampleType;
};

QualityFormat formatForQuality(QMultimedia::EncodingQuality quality)
{
    switch (quality) {
    case QMultimedia::VeryLowQuality:
        return { 8, 8000, QAudioFormat::UnSignedInt };
    case QMultimedia::LowQuality:
        return { 8, 22050, QAudioFormat::UnSignedInt };
    case QMultimedia::NormalQuality:
        return { 16, 44100, QAudioFormat::SignedInt };
    case QMultimedia::HighQuality:
        return { 16, 48000, QAudioFormat::SignedInt };
    case QMultimedia::VeryHighQuality:
        return { 16, 96000, QAudioFormat::SignedInt };
    }
    return { 16, 44100, QAudioFormat::SignedInt };
}

// Truncating division in signed 32 bits; the one quotient that does not fit (the most
// negative value divided by -1) stays the most negative value instead of trapping.
int divide(int dividend, int divisor)
{
    if (dividend == std::numeric_limits<int>::min() && divisor == -1)
        return dividend;
    return dividend / divisor;
}

int wrappingProduct(int a, int b)
{
    return int(unsigned(a) * unsigned(b));
}

} // namespace

AudioEncoderControl::AudioEncoderControl(QObject *parent)
    : QAudioEncoderSettingsControl(parent)
    , session(qobject_cast<AudioCaptureSession *>(parent))
{
    const QList<QAudioDeviceInfo> devices = QAudioDeviceInfo::availableDevices(QAudio::AudioInput);
    for (const QAudioDeviceInfo &device : devices) {
        const QList<int> rates = device.supportedSampleRates();
        for (int rate : rates) {
            if (!sampleRates.contains(rate))
                sampleRates.append(rate);
        }
    }
    std::sort(sampleRates.begin(), sampleRates.end());
}

AudioEncoderControl::~AudioEncoderControl() = default;

QStringList AudioEncoderControl::supportedAudioCodecs() const
{
    return AudioFormats::codecs();
}

QString AudioEncoderControl::codecDescription(const QString &codecName) const
{
    return AudioFormats::codecDescription(codecName);
}

QList<int> AudioEncoderControl::supportedSampleRates(const QAudioEncoderSettings &settings,
                                                     bool *continuous) const
{
    if (continuous)
        *continuous = false;
    if (settings.codec().isEmpty() || AudioFormats::codecs().contains(settings.codec()))
        return sampleRates;
    return QList<int>();
}

QAudioEncoderSettings AudioEncoderControl::audioSettings() const
{
    const QAudioFormat format = session->format();
    const AudioFormats::Layout layout = session->layout();
    if (layout.kind != AudioFormats::Codec::Pcm) {
        // What was asked, with the codec and the format the recording gets.
        QAudioEncoderSettings settings = session->encoderSettings();
        settings.setCodec(layout.codec);
        settings.setChannelCount(format.channelCount());
        settings.setSampleRate(format.sampleRate());
        settings.setBitRate(AudioFileEncoder::bitRateFor({ layout.kind, format, settings, {} },
                                                         format.channelCount()));
        return settings;
    }
    QAudioEncoderSettings settings;
    settings.setCodec(format.codec());
    settings.setChannelCount(format.channelCount());
    settings.setSampleRate(format.sampleRate());
    settings.setEncodingMode(QMultimedia::ConstantBitRateEncoding);
    settings.setBitRate(wrappingProduct(wrappingProduct(format.channelCount(), format.sampleSize()),
                                        format.sampleRate()));
    return settings;
}

void AudioEncoderControl::setAudioSettings(const QAudioEncoderSettings &settings)
{
    session->setEncoderSettings(settings);
    QAudioFormat format;
    format.setCodec(settings.codec());
    format.setChannelCount(settings.channelCount());
    format.setSampleRate(settings.sampleRate());

    const int bitRate = settings.bitRate();
    const int channels = settings.channelCount();
    const int rate = settings.sampleRate();
    // A compressed codec takes the device's samples as they come, 16 bits unless the device
    // offers only others; its quality and bit rate are the encoder's (AudioFileEncoder).
    if (AudioFormats::isCompressed(settings.codec())) {
        format.setCodec(pcmCodec);
        format.setSampleSize(16);
        format.setSampleType(QAudioFormat::SignedInt);
        format.setByteOrder(QAudioDeviceInfo::defaultInputDevice().preferredFormat().byteOrder());
        session->setFormat(format);
        return;
    }
    if (bitRate != 0 && channels != 0 && rate != 0) {
        const int sampleSize = divide(divide(bitRate, channels), rate);
        format.setSampleSize(sampleSize);
        format.setSampleType(sampleSize == 8 ? QAudioFormat::UnSignedInt : QAudioFormat::SignedInt);
    } else {
        format.setSampleSize(16);
        format.setSampleType(QAudioFormat::SignedInt);
    }

    format.setByteOrder(QAudioDeviceInfo::defaultInputDevice().preferredFormat().byteOrder());

    if (settings.encodingMode() == QMultimedia::ConstantQualityEncoding) {
        const QualityFormat quality = formatForQuality(settings.quality());
        format.setCodec(pcmCodec);
        format.setSampleSize(quality.sampleSize);
        format.setSampleRate(quality.sampleRate);
        format.setSampleType(quality.sampleType);
    }

    session->setFormat(format);
}
