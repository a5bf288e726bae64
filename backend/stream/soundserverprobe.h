// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef SOUNDSERVERPROBE_H
#define SOUNDSERVERPROBE_H

// Whether a PulseAudio-protocol server (PulseAudio, or PipeWire's pipewire-pulse) may be there,
// without connecting: PULSE_SERVER names one that is not a missing local socket (a list as
// libpulse takes it, "{machine}unix:/path tcp:host ..."), or, with PULSE_SERVER unset, the
// user's socket ($XDG_RUNTIME_DIR/pulse/native, /run/user/<uid>/pulse/native) or the system
// one (/run/pulse/native) exists. A stat per entry; any thread.
namespace SoundServerProbe {

bool serverThere();

// Whether PULSE_SERVER names a server: libpulse then tries those and nothing else.
bool serverNamed();

// False only where PULSE_SERVER names local sockets none of which exist. Without it libpulse may
// still find a server where no stat can tell (client.conf, the X11 root window), so a client
// that connects through libpulse asks this rather than serverThere().
bool serverMayBeThere();

} // namespace SoundServerProbe

#endif // SOUNDSERVERPROBE_H
