// The player tick on a sound device's sample clock. The timer's clock and
// the tick's length in it are the song language's (music/SongLanguage.h).
#pragma once

#include <cstdint>

#include "music/SongLanguage.h"

namespace zivolo {

// The first tick heard at or after sample `frame` at `sampleRateHz`: tick k
// is heard from sample floor(k * 2048 * rate / 1193180), so this is the
// smallest k with k * 2048 * rate >= frame * 1193180. Every rate the program
// runs at has more than one sample a tick, so the tick is unique.
constexpr uint64_t FirstTickAtOrAfter(uint64_t frame, int sampleRateHz) {
  const uint64_t perTick = uint64_t{kClocksPerTick} * static_cast<uint64_t>(sampleRateHz);
  return (frame * kClockHz + perTick - 1) / perTick;
}

}  // namespace zivolo
