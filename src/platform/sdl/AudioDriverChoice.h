// Which of SDL's sound drivers the program starts.
#pragma once

namespace zivolo {

// Starts SDL's audio with the driver that answers a click soonest: SDL's
// own choice, except where the PulseAudio server is PipeWire's PulseAudio
// layer and the user has named no driver, sink or server, where SDL's
// pipewire driver goes first (SDL tries its pulseaudio driver first, and
// through the layer press to sound is about twice as long). True when SDL's
// audio started with one driver or another.
bool StartSdlAudio();

// A PipeWire server runs in this session: its socket is where its clients
// look for it.
bool PipeWireRuns();

}  // namespace zivolo
