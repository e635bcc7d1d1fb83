// What the RTTTL reader and writer agree on: the note as RTTTL writes it,
// its durations and its octaves, and how those meet the song's.
#pragma once

#include <array>

namespace zivolo {

inline constexpr std::array<int, 7> kRtttlDurations = {1, 2, 4, 8, 16, 32, 64};
inline constexpr int kLowestRtttlOctave = 3;
inline constexpr int kHighestRtttlOctave = 8;
// RTTTL octave k is the song's octave k - 2: A of both 4 and 2 is 440 Hz.
inline constexpr int kRtttlOctaveOffset = 2;

struct RtttlNote {
  bool rest = false;
  int semitone = 0;  // C = 0 .. B = 11
  int octave = 0;    // RTTTL's
  int duration = 4;
  bool dotted = false;
};

constexpr bool IsRtttlDuration(int d) {
  for (const int duration : kRtttlDurations) {
    if (d == duration) return true;
  }
  return false;
}

}  // namespace zivolo
