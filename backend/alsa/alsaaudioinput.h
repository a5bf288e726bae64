// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef ALSAAUDIOINPUT_H
#define ALSAAUDIOINPUT_H

#include "alsadevice.h"
#include "audiocaptureinput.h"

#include <atomic>
#include <thread>

typedef struct _snd_pcm snd_pcm_t;

// One capture stream from an ALSA PCM. The shared AudioCaptureInput keeps the state machine,
// volume, notify and pull/push plumbing; this class opens the PCM in the stream's format (one
// period of the stream per ALSA period, the stream's buffer as ALSA's buffer), and reads it on
// a capture thread of its own: poll on the PCM's descriptors and an eventfd, snd_pcm_readi a
// period at a time, queueCaptured() once per batch (ALSA's avail_min: up to half the buffer,
// at most 100 ms; two periods by default). The ring holds two seconds (the application's
// slack), and the thread reads only while it has room for a batch, so a reader that falls
// behind further leaves the audio in ALSA's buffer, and only a stall longer than both loses
// audio: an overrun, recovered with snd_pcm_recover, counted and logged in qtaudiocapture.alsa,
// and the recording goes on. A PCM that fails for good (-ENODEV: the device was unplugged) ends
// the input with IOError.
//
// Created by the plugin for the framework's QAudioInput, which owns it; public calls and the
// overrides run on the input's thread, the reading on the capture thread. The PCM is used by
// one of them at a time: pauseCapture() and closeCapture() wake the thread through the
// eventfd and join it before they touch the PCM, so nothing is handed over once they return.
class AlsaAudioInput : public AudioCaptureInput
{
    Q_OBJECT

public:
    explicit AlsaAudioInput(const AlsaDevice &device, QObject *parent = nullptr);
    ~AlsaAudioInput() override;

protected:
    bool openCapture(const QAudioFormat &format) override;
    void startCapture() override;
    void pauseCapture() override;
    void resumeCapture() override;
    void closeCapture() override;
    qint64 ringBytes(const QAudioFormat &format) const override;

private:
    static unsigned long batchFrames(unsigned long period, unsigned long buffer, int rate);
    void startThread(Ending failure);
    void stopThread();
    void readRest();
    void run();
    bool waitForBatch(struct pollfd *wake);
    bool recover(long error);
    void failed(const char *what, long error);

    const AlsaDevice m_device;
    snd_pcm_t *m_pcm = nullptr;
    int m_wakeFd = -1;
    int m_frameBytes = 1;
    int m_rate = 1;
    unsigned long m_periodFrames = 0;
    unsigned long m_batchFrames = 0; // read before the ring and the input's thread get them
    bool m_canPause = false;
    bool m_paused = false; // snd_pcm_pause(1) holds the PCM, rather than a drop
    bool m_failed = false; // the capture ended with an error: nothing more is read
    std::thread m_thread;
    std::atomic<bool> m_stop { false };
    std::atomic<qint64> m_xruns { 0 };
    // The test hooks below are read from the environment only in a build with
    // AUDIOCAPTURE_TEST_HOOKS (the tests' build; release packages leave it off).
    // Test hook (QTAUDIOCAPTURE_ALSA_FAIL_AFTER_BYTES): after this many bytes the PCM is taken
    // as unplugged, as when a USB device goes. -1: never.
    qint64 m_failAfter = -1;
    // Test hook (QTAUDIOCAPTURE_ALSA_OVERRUN_AFTER_BYTES): the first chunk read past this many
    // bytes is lost as in an overrun (-EPIPE), which is then recovered. -1: never.
    qint64 m_overrunAfter = -1;
    // Test hook (QTAUDIOCAPTURE_ALSA_STALL_AFTER_BYTES,
    // QTAUDIOCAPTURE_ALSA_STALL_MS): once this
    // many bytes were read, the capture thread stops reading for that long, as a thread kept
    // off the processor would; a hardware PCM overruns meanwhile (ALSA's pulse PCM does not: its
    // server keeps the audio). -1: never.
    qint64 m_stallAfter = -1;
    int m_stallMs = 0;
    qint64 m_read = 0; // bytes read in this stream, capture thread
};

#endif // ALSAAUDIOINPUT_H
