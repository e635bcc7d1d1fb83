// A song's tones as a plain table, for anyone who drives a speaker timer or
// a PWM buzzer from code of their own: one line a tone, in the order they
// sound, after a header line.
//
//   start_tick,length_ticks,timer_divisor,hz
//   0,130,4554,262.007
//
// Ticks are the player's (1193180 / 2048 a second), counted from the first
// tick of the music; a rest is the time between one tone's end and the next
// one's start. The divisor is the timer's (the tone is 1193180 / divisor Hz)
// and Hz that frequency to three decimals, rounded half up. Legato notes of
// one pitch are one tone, as they are heard. Lines end in a line feed.
#pragma once

#include <string>

#include "render/ToneTimeline.h"

namespace zivolo {

inline constexpr const char* kToneTableHeader = "start_tick,length_ticks,timer_divisor,hz\n";

// One line of the table, its line end included.
std::string ToneTableLine(const TimedTone& tone);

}  // namespace zivolo
