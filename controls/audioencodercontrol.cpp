// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "audioencodercontrol.h"

#include "audiocapturesession.h"
#include "audiofileencoder.h"
#include "audioformats.h"
#include "capturedevicewatch.h"

#include <QAudioDeviceInfo>
#include <QAudioFormat>

#include <algorithm>

namespace {

// Reports the codecs and sample rates on offer and passes the client's encoder settings to the
// session. Reading the settings back builds them afresh from the session's format and layout, so
// they can differ from what was set. The list of rates is kept here and is refilled when the
// devices change.
int wrappingProduct(int a, int b)
{
    // Unsigned multiplication wraps on overflow, where a signed one would be undefined behaviour.
    return int(unsigned(a) * unsigned(b));
}

} // namespace

AudioEncoderControl::AudioEncoderControl(QObject *parent)
    : QAudioEncoderSettingsControl(parent)
    , session(qobject_cast<AudioCaptureSession *>(parent))
{
    listSampleRates();
    connect(new CaptureDeviceWatch(this), &CaptureDeviceWatch::devicesChanged, this,
            &AudioEncoderControl::listSampleRates);
}

void AudioEncoderControl::listSampleRates()
{
    // Starting from empty drops the rates that only a removed device offered.
    sampleRates.clear();
    const QList<QAudioDeviceInfo> devices = QAudioDeviceInfo::availableDevices(QAudio::AudioInput);
    for (const QAudioDeviceInfo &device : devices) {
        const QList<int> rates = device.supportedSampleRates();
        for (int rate : rates) {
            if (!sampleRates.contains(rate))
                sampleRates.append(rate);
        }
    }
    // Devices offering 48000 and 96000, then 44100 and 48000, leave 44100, 48000, 96000.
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
    // The pointer is optional; false tells the caller that the rates are single values, not a
    // range.
    if (continuous)
        *continuous = false;
    // Only the codec in the settings matters: none or a known one gets the full list, an unknown
    // one gets an empty list.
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
        // lame may resample: the rate is the one the file holds.
        const EncoderSettings encoder { layout.kind, format, settings, {} };
        settings.setSampleRate(AudioFileEncoder::fileSampleRate(encoder));
        settings.setBitRate(AudioFileEncoder::bitRateFor(encoder, format.channelCount()));
        return settings;
    }
    // For PCM the settings start blank, so a quality or encoding mode the client asked for is not
    // reported back.
    QAudioEncoderSettings settings;
    settings.setCodec(format.codec());
    settings.setChannelCount(format.channelCount());
    settings.setSampleRate(format.sampleRate());
    settings.setEncodingMode(QMultimedia::ConstantBitRateEncoding);
    // Channels times bits times rate: 2 * 16 * 48000 gives 1536000 bits per second.
    settings.setBitRate(wrappingProduct(wrappingProduct(format.channelCount(), format.sampleSize()),
                                        format.sampleRate()));
    return settings;
}

void AudioEncoderControl::setAudioSettings(const QAudioEncoderSettings &settings)
{
    // The session decides the format from them when a recording starts (RecordingFormat).
    session->setEncoderSettings(settings);
}
