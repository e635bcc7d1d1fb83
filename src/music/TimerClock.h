// The PC's timer: its input clock, which sets the speaker's pitch through a
// divisor, and the player tick, one period of its 2048-clock channel.
#pragma once

#include <cstdint>

namespace zivolo {

inline constexpr uint32_t kClockHz = 1193180;
inline constexpr uint32_t kClocksPerTick = 2048;

}  // namespace zivolo
