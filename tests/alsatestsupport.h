// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef ALSATESTSUPPORT_H
#define ALSATESTSUPPORT_H

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// The ALSA devices the ALSA backend's tests record from, defined in a test-only ALSA
// configuration that replaces the machine's (ALSA_CONFIG_PATH) for the whole process:
//   "ramp"    ALSA's file plugin over the null PCM, reading `counter()` from a file: any format,
//             every byte known ("ALSA ramp")
//   "intonly" the ramp through ALSA's linear plugin, which takes integer formats only
//   "gone"    a PCM whose slave does not exist: listed, but it cannot be opened
//   "default", "pulse"  the ramp under names that lead to a sound server where one runs
//             ("Default ALSA", "Pulse stand-in")
// and PCMs that ALSA's hints do not list, reached by name only:
//   "nohint"  the ramp through a plug PCM
//   "card"    the ramp through a plug PCM that takes arguments as hw and plughw do
//             ("card:1,0", "card:CARD=USB,DEV=0")
//   "broken"  a PCM whose slave does not exist
//   "hwcard"  the first capture device of the first sound card, where the machine has one
//   "own32", "own24", "own24in32", "ownfloat", "own8"  the ramp through a plug PCM whose slave
//             runs one format: S32_LE 44.1 kHz mono, S24_3LE 96 kHz stereo, S24_LE 48 kHz
//             4 channels, FLOAT_LE 48 kHz mono, U8 8 kHz mono
//   "floatonly" the ramp through ALSA's lfloat plugin: float samples only
//   "nowriter" ALSA's file plugin reading `fifoPath()`, a FIFO nobody writes: opening it blocks
//             until a writer comes
// The null PCM is not paced: the ramp arrives as fast as it is read.
namespace AlsaTestSupport {

// Frames of 32 bits holding their own index (little-endian): any loss, repeat or reordering
// shows, whatever format the bytes are recorded in.
QByteArray counter(int frames);

class Devices
{
public:
    explicit Devices(int frames = 96000);
    QString path() const { return dir.path(); }
    QByteArray ramp() const { return data; }
    QString fifoPath() const;

private:
    QTemporaryDir dir;
    QByteArray data;
};

} // namespace AlsaTestSupport

// The first statement of a case that needs the ALSA backend's fault hooks, which a build
// without AUDIOCAPTURE_TEST_HOOKS (a release package's) leaves out.
#ifdef QTAUDIOCAPTURE_TEST_HOOKS
#define ALSA_TEST_HOOKS_NEEDED()                                                                   \
    do {                                                                                           \
    } while (false)
#else
#define ALSA_TEST_HOOKS_NEEDED()                                                                   \
    QSKIP("built without AUDIOCAPTURE_TEST_HOOKS: the ALSA backend has no fault hooks")
#endif

#endif // ALSATESTSUPPORT_H
