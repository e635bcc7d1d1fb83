// Real-time scheduling for the thread that calls back for the device's
// buffers, where the system grants it. On a busy machine an ordinary thread
// waits behind every other for its turn, and a callback that comes too late
// for the sound server's deadline is sound lost; a real-time thread runs as
// soon as its buffer is due.
//
// SDL starts its audio thread at the highest ordinary priority it may (nice
// -20 where the system lets it, directly or through RTKit); the pipewire
// driver's callback runs on PipeWire's own loop thread. Neither is made
// real-time by SDL unless asked for it before the thread starts, and asked so
// it gives up that nice value when real time is refused. This asks afterwards,
// and changes nothing when it is refused.
#pragma once

namespace zivolo {

// Below PulseAudio's own threads (5 unless configured), so the server the
// callback feeds is not held up by it; any real-time priority runs before
// every ordinary thread, which is what a busy machine needs.
inline constexpr int kCallbackRealtimePriority = 4;

// Makes thread `tid` (of this process) real-time, first-in first-out, at
// kCallbackRealtimePriority: directly where the process may (CAP_SYS_NICE, or
// an RLIMIT_RTPRIO of that, or lower, at its limit), else through RTKit over
// the system bus (SDL's way to it). True when the thread is real-time
// afterwards; otherwise its scheduling is as it was. May block while RTKit
// answers: call it where nothing waits on the caller.
bool MakeCallbackRealtime(int tid);

}  // namespace zivolo
