// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef ALSAPCMOPEN_H
#define ALSAPCMOPEN_H

#include <QByteArray>

typedef struct _snd_pcm snd_pcm_t;

// Opens a capture PCM (non-blocking) within a bound. snd_pcm_open itself can block for ever:
// ALSA's file plugin opens its infile, and a FIFO with no writer holds open(2) until one comes.
// The open runs on a short-lived thread of its own; when it has not returned in time, the
// caller gets -ETIMEDOUT and the thread is left to finish (it closes what it opened then), and
// until it has, further opens of that PCM fail at once instead of piling up threads. Where no
// thread can be made (a process limit), the PCM is opened on the caller's thread. Any thread.
namespace AlsaPcmOpen {

// How long an open may take: a sound server's PCM connects to it, which takes milliseconds.
constexpr int TimeoutMs = 1500;

// snd_pcm_open's result, or -ETIMEDOUT. `mode` is added to SND_PCM_NONBLOCK.
int capture(const QByteArray &name, snd_pcm_t **pcm, int mode = 0, int timeoutMs = TimeoutMs);

} // namespace AlsaPcmOpen

#endif // ALSAPCMOPEN_H
