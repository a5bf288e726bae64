// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "alsatestsupport.h"

#include <QFile>
#include <QtEndian>

#include <sys/stat.h>

namespace AlsaTestSupport {

// Sets up a private ALSA world in a temporary directory: a raw file of counting frames, a FIFO and
// a configuration whose PCMs read them. The constructor creates all three, then points ALSA at the
// configuration through the environment. The same bytes stay in memory, so a test can compare what
// it recorded with what the devices delivered.
QByteArray counter(int frames)
{
    QByteArray data(frames * 4, Qt::Uninitialized);
    // The loop writes all four bytes of each frame, so the uninitialised buffer is fully covered;
    // frame 258 becomes 02 01 00 00.
    for (int i = 0; i < frames; ++i)
        qToLittleEndian<quint32>(quint32(i), data.data() + 4 * i);
    return data;
}

// The default 96000 frames give 384000 bytes.
Devices::Devices(int frames)
    : data(counter(frames))
{
    const QString rampPath = dir.filePath(QStringLiteral("ramp.raw"));
    QFile ramp(rampPath);
    if (ramp.open(QIODevice::WriteOnly))
        ramp.write(data);
    // Only the FIFO's name is made here; no descriptor is kept open, as a held write end would let
    // a reader's open return at once.
    mkfifo(QFile::encodeName(fifoPath()).constData(), 0600);
    const QString config = dir.filePath(QStringLiteral("asoundrc"));
    QFile file(config);
    if (file.open(QIODevice::WriteOnly)) {
        // Both paths go into one arg() call, which replaces %1 and %2 in a single pass, so a
        // percent sign in the first path is not taken for a placeholder.
        file.write(
            QStringLiteral(
                "pcm.ramp { type file; slave.pcm { type null }; file \"/dev/null\";\n"
                "  infile \"%1\"; format \"raw\"; hint { description \"ALSA ramp\" } }\n"
                "pcm.intonly { type linear; slave { pcm \"ramp\"; format S16_LE };\n"
                "  hint { description \"Integers only\" } }\n"
                "pcm.gone { type plug; slave.pcm \"nosuchpcm\"; hint { description "
                "\"Gone\" } }\n"
                "pcm.default { type plug; slave.pcm \"ramp\"; hint { description "
                "\"Default ALSA\" } }\n"
                "pcm.pulse { type plug; slave.pcm \"ramp\"; hint { description "
                "\"Pulse stand-in\" } }\n"
                "pcm.nohint { type plug; slave.pcm \"ramp\" }\n"
                "pcm.card { @args [ CARD DEV ]; @args.CARD { type string; default "
                "\"0\" }\n  @args.DEV { type integer; default 0 }; type plug; "
                "slave.pcm \"ramp\" }\n"
                "pcm.broken { type plug; slave.pcm \"nosuchpcm\" }\n"
                "pcm.hwcard { type hw; card 0; device 0; subdevice 0 }\n"
                "pcm.own32 { type plug; slave { pcm \"ramp\"; format S32_LE; rate 44100; channels "
                "1 } }\n"
                "pcm.own24 { type plug; slave { pcm \"ramp\"; format S24_3LE; rate 96000; channels "
                "2 } }\n"
                "pcm.own24in32 { type plug; slave { pcm \"ramp\"; format S24_LE; rate 48000; "
                "channels 4 } }\n"
                "pcm.ownfloat { type plug; slave { pcm \"ramp\"; format FLOAT_LE; rate 48000; "
                "channels 1 } }\n"
                "pcm.own8 { type plug; slave { pcm \"ramp\"; format U8; rate 8000; channels 1 } }\n"
                "pcm.floatonly { type lfloat; slave { pcm \"ramp\"; format S32_LE } }\n"
                "pcm.nowriter { type file; slave.pcm { type null }; file \"/dev/null\";\n"
                "  infile \"%2\"; format \"raw\" }\n")
                .arg(rampPath, fifoPath())
                .toUtf8());
    }
    file.close();
    // The variable is not put back, and the directory goes with this object, so it has to outlive
    // the ALSA calls that depend on its devices.
    qputenv("ALSA_CONFIG_PATH", config.toUtf8());
}

QString Devices::fifoPath() const
{
    return dir.filePath(QStringLiteral("nowriter.fifo"));
}

} // namespace AlsaTestSupport
