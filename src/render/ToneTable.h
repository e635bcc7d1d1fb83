// A song's tones as text for anyone who drives a speaker timer or a buzzer
// from code of their own, written as the tones come.
//
// The table (.csv): a header line, then one line a tone or silence in the
// order they sound:
//
//   start_tick,length_ticks,timer_divisor,hz,start_ms,length_ms
//   0,130,4554,262.007,0,223
//   130,18,0,0.000,223,31
//
// Ticks are the player's (1193180 / 2048 a second), counted from the first
// tick of the music; a silence (a rest, or the gap the articulation leaves
// between notes) is a line of divisor 0 and 0 Hz. The divisor is the
// timer's (the tone is 1193180 / divisor Hz) and Hz that frequency to three
// decimals, rounded half up. Milliseconds are of the same clock, each start
// rounded to the nearest and each length the distance to the next start,
// so they add up to the song's time. The first four columns are the ones
// the table has always had. Legato notes of one pitch are one tone, as they
// are heard. Lines end in a line feed. Tick 0 is the first tick of the
// music, which a sound file renders one tick later (the speaker's latency),
// so every start here is one tick ahead of the same tone in a WAV.
//
// The C header (.h): the same tones and silences as a C99 array of Hz and
// milliseconds, no allocation, for a microcontroller's tone() call:
//
//   static const struct { uint16_t hz; uint16_t ms; } zivolo_melody[] = {
//     {262, 223}, {0, 31}, ...
//   };
//   #define ZIVOLO_MELODY_LENGTH 2
//
// Hz rounded to the nearest whole, 0 for silence; a tone or silence longer
// than 65535 ms is split into rows of at most that.
#pragma once

#include <cstdint>
#include <string>

#include "render/ToneTimeline.h"

namespace zivolo {

inline constexpr const char* kToneTableHeader =
    "start_tick,length_ticks,timer_divisor,hz,start_ms,length_ms\n";

// One line of the table, its line end included: a tone, or with divisor 0
// a silence.
std::string ToneTableLine(const TimedTone& tone);

// The text of one of the two kinds, made a tone at a time.
class ToneText {
 public:
  enum class Kind { kTable, kCHeader };
  explicit ToneText(Kind kind) : kind_(kind) {}
  std::string Begin() const;
  // The silence before `tone`, if any, and the tone.
  std::string Add(const TimedTone& tone);
  // The silence up to `endTick`, the end of the music, and the end.
  std::string End(uint64_t endTick);

 private:
  std::string Row(const TimedTone& tone);

  Kind kind_;
  uint64_t nextTick_ = 0;  // where the last tone ended
  std::size_t rows_ = 0;
};

}  // namespace zivolo
