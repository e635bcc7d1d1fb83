// What the RTTTL reader and writer agree on: the note as RTTTL writes it,
// its durations and its octaves, and how those meet the song's.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "convert/Conversion.h"
#include "convert/Melody.h"
#include "convert/SongBuilder.h"

namespace zivolo {

inline constexpr std::array<int, 7> kRtttlDurations = {1, 2, 4, 8, 16, 32, 64};
inline constexpr int kLowestRtttlOctave = 3;
inline constexpr int kHighestRtttlOctave = 8;
inline constexpr int kHighestRtttlBeats = 9999;
// RTTTL octave k is the song's octave k - 2: A of both 4 and 2 is 440 Hz.
inline constexpr int kRtttlOctaveOffset = 2;

struct RtttlNote {
  bool rest = false;
  int semitone = 0;  // C = 0 .. B = 11
  int octave = 0;    // RTTTL's
  int duration = 4;
  bool dotted = false;
};

// How long `note` lasts by the ring tone's own clock at b=`beats`, in player
// ticks: a whole note is four beats of 60 / b seconds, a dot adds half.
inline double RtttlTicks(const RtttlNote& note, double beats) {
  return 240.0 / beats / note.duration * (note.dotted ? 1.5 : 1.0) * kPlayerTicksPerSecond;
}

constexpr bool IsRtttlDuration(int d) {
  for (const int duration : kRtttlDurations) {
    if (d == duration) return true;
  }
  return false;
}

}  // namespace zivolo

namespace zivolo {

// The melody of a ring tone's notes at b=`beats`, and its song after
// `notices`.
Melody MelodyOfRtttlNotes(const std::vector<RtttlNote>& notes, int beats);
ConvertedSong SongOfRtttlNotes(const std::vector<RtttlNote>& notes, int beats,
                               std::vector<std::string> notices);

}  // namespace zivolo
