// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "alsadeviceinfo.h"

#include "alsapcmopen.h"

#include <alsa/asoundlib.h>

#include <algorithm>

namespace {

// The sample formats we record, in the order a natural format is picked from those a device
// takes when its own format says nothing better: 16-bit first, as most capture hardware runs
// it, then the wider integers, the narrower ones, and float last: float is recorded only where
// a client asks for it, or where a device takes nothing else.
const snd_pcm_format_t RecordedFormats[] = {
    SND_PCM_FORMAT_S16_LE,   SND_PCM_FORMAT_S16_BE,  SND_PCM_FORMAT_S32_LE,
    SND_PCM_FORMAT_S32_BE,   SND_PCM_FORMAT_S24_3LE, SND_PCM_FORMAT_S24_3BE,
    SND_PCM_FORMAT_U8,       SND_PCM_FORMAT_S8,      SND_PCM_FORMAT_U16_LE,
    SND_PCM_FORMAT_U16_BE,   SND_PCM_FORMAT_U24_3LE, SND_PCM_FORMAT_U24_3BE,
    SND_PCM_FORMAT_U32_LE,   SND_PCM_FORMAT_U32_BE,  SND_PCM_FORMAT_FLOAT_LE,
    SND_PCM_FORMAT_FLOAT_BE,
};

// A device whose own samples are wider integers than 16 bits is recorded at their width: a
// 32-bit one in 32 bits, a 24-bit one (packed, or in 32 bits as much hardware has it) in 24.
struct Wider
{
    snd_pcm_format_t own;
    snd_pcm_format_t recorded;
};
const Wider WiderFormats[] = {
    { SND_PCM_FORMAT_S32_LE, SND_PCM_FORMAT_S32_LE },
    { SND_PCM_FORMAT_S32_BE, SND_PCM_FORMAT_S32_BE },
    { SND_PCM_FORMAT_S24_3LE, SND_PCM_FORMAT_S24_3LE },
    { SND_PCM_FORMAT_S24_3BE, SND_PCM_FORMAT_S24_3BE },
    { SND_PCM_FORMAT_S24_LE, SND_PCM_FORMAT_S24_3LE },
    { SND_PCM_FORMAT_S24_BE, SND_PCM_FORMAT_S24_3BE },
};

// With these, ALSA's plug PCMs (and `default`, `plughw`) convert nothing: what is left of the
// parameter space is the device's own.
constexpr int OwnSpace
    = SND_PCM_NO_AUTO_RESAMPLE | SND_PCM_NO_AUTO_CHANNELS | SND_PCM_NO_AUTO_FORMAT;

const int Rates[] = { 8000,  11025, 16000, 22050,  32000,  44100, 48000,
                      64000, 88200, 96000, 176400, 192000, 384000 };

// Channel counts beyond this are not listed one by one (a plug PCM allows 10000).
constexpr unsigned MaxChannels = 32;

struct Pcm
{
    snd_pcm_t *pcm = nullptr;
    snd_pcm_hw_params_t *params = nullptr;
    explicit Pcm(const QByteArray &name, int mode = 0)
    {
        if (AlsaPcmOpen::capture(name, &pcm, mode) < 0)
            return;
        snd_pcm_hw_params_malloc(&params);
        if (snd_pcm_hw_params_any(pcm, params) < 0
            || snd_pcm_hw_params_set_access(pcm, params, SND_PCM_ACCESS_RW_INTERLEAVED) < 0) {
            snd_pcm_hw_params_free(params);
            params = nullptr;
        }
    }
    ~Pcm()
    {
        if (params)
            snd_pcm_hw_params_free(params);
        if (pcm)
            snd_pcm_close(pcm);
    }
    Pcm(const Pcm &) = delete;
    Pcm &operator=(const Pcm &) = delete;
};

template<typename T> void addOnce(QList<T> *list, T value)
{
    if (!list->contains(value))
        list->append(value);
}

// What the device itself runs, seen through the PCM opened with no conversion: its rate and
// channels (near `channels` and `rate` where it has a choice), and `sample` replaced by a wider
// integer format where that is the device's own. Left as they are where the PCM cannot be
// opened so.
void ownFormat(const QByteArray &name, snd_pcm_format_t *sample, unsigned *channels, unsigned *rate)
{
    Pcm own(name, OwnSpace);
    if (!own.params)
        return;
    if (snd_pcm_hw_params_test_format(own.pcm, own.params, SND_PCM_FORMAT_S16_LE) < 0
        && snd_pcm_hw_params_test_format(own.pcm, own.params, SND_PCM_FORMAT_S16_BE) < 0) {
        for (const Wider &wider : WiderFormats) {
            if (snd_pcm_hw_params_test_format(own.pcm, own.params, wider.own) == 0) {
                *sample = wider.recorded;
                break;
            }
        }
    }
    unsigned ownChannels = *channels;
    unsigned ownRate = *rate;
    int dir = 0;
    if (snd_pcm_hw_params_set_channels_near(own.pcm, own.params, &ownChannels) == 0
        && snd_pcm_hw_params_set_rate_near(own.pcm, own.params, &ownRate, &dir) == 0) {
        *channels = ownChannels;
        *rate = ownRate;
    }
}

} // namespace

AlsaDeviceInfo::AlsaDeviceInfo(const AlsaDevice &device)
    : CaptureDeviceInfo(device.description)
    , m_device(device)
{
}

CaptureDeviceInfo::Formats AlsaDeviceInfo::formats() const
{
    Formats lists;
    Pcm pcm(m_device.pcm);
    if (!pcm.params)
        return lists;
    snd_pcm_format_t natural = SND_PCM_FORMAT_UNKNOWN;
    for (snd_pcm_format_t sample : RecordedFormats) {
        if (snd_pcm_hw_params_test_format(pcm.pcm, pcm.params, sample) < 0)
            continue;
        const QAudioFormat format = AlsaDevice::audioFormat(sample, 0, 0);
        addOnce(&lists.sampleSizes, format.sampleSize());
        addOnce(&lists.sampleTypes, format.sampleType());
        addOnce(&lists.byteOrders, format.byteOrder());
        if (natural == SND_PCM_FORMAT_UNKNOWN)
            natural = sample;
    }
    std::sort(lists.sampleSizes.begin(), lists.sampleSizes.end());
    for (unsigned count = 1; count <= MaxChannels; ++count) {
        if (snd_pcm_hw_params_test_channels(pcm.pcm, pcm.params, count) == 0)
            lists.channelCounts.append(int(count));
    }
    for (int rate : Rates) {
        if (snd_pcm_hw_params_test_rate(pcm.pcm, pcm.params, unsigned(rate), 0) == 0)
            lists.sampleRates.append(rate);
    }
    if (natural == SND_PCM_FORMAT_UNKNOWN || lists.channelCounts.isEmpty())
        return lists;

    // The natural format: the device's own rate and channels (two channels and 48 kHz where
    // it has a choice), in 16 bits unless its own samples are wider integers.
    unsigned channels = lists.channelCounts.contains(2) ? 2 : unsigned(lists.channelCounts.first());
    unsigned rate = 48000;
    snd_pcm_format_t sample = natural;
    ownFormat(m_device.pcm, &sample, &channels, &rate);
    if (snd_pcm_hw_params_set_format(pcm.pcm, pcm.params, sample) < 0) {
        sample = natural;
        snd_pcm_hw_params_set_format(pcm.pcm, pcm.params, sample);
    }
    snd_pcm_hw_params_set_channels_near(pcm.pcm, pcm.params, &channels);
    int dir = 0;
    snd_pcm_hw_params_set_rate_near(pcm.pcm, pcm.params, &rate, &dir);
    addOnce(&lists.sampleRates, int(rate));
    std::sort(lists.sampleRates.begin(), lists.sampleRates.end());
    lists.preferred = AlsaDevice::audioFormat(sample, int(rate), int(channels));
    return lists;
}

bool AlsaDeviceInfo::canCapture(const QByteArray &name, const QAudioFormat &format)
{
    const int sample = AlsaDevice::alsaFormat(format);
    if (sample < 0 || format.sampleRate() <= 0 || format.channelCount() <= 0)
        return false;
    Pcm pcm(name);
    return pcm.params
        && snd_pcm_hw_params_set_format(pcm.pcm, pcm.params, snd_pcm_format_t(sample)) == 0
        && snd_pcm_hw_params_set_channels(pcm.pcm, pcm.params, unsigned(format.channelCount())) == 0
        && snd_pcm_hw_params_set_rate(pcm.pcm, pcm.params, unsigned(format.sampleRate()), 0) == 0;
}

bool AlsaDeviceInfo::isFormatSupported(const QAudioFormat &format) const
{
    return canCapture(m_device.pcm, format);
}
