// What the RTTTL reader and writer agree on: the note as RTTTL writes it,
// its durations and its octaves, and how those meet the song's.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "convert/Conversion.h"
#include "convert/SongBuilder.h"

namespace zivolo {

inline constexpr std::array<int, 7> kRtttlDurations = {1, 2, 4, 8, 16, 32, 64};
inline constexpr int kLowestRtttlOctave = 3;
inline constexpr int kHighestRtttlOctave = 8;
inline constexpr int kHighestRtttlBeats = 9999;
// RTTTL octave k is the song's octave k - 2: A of both 4 and 2 is 440 Hz.
inline constexpr int kRtttlOctaveOffset = 2;

// A ring tone's notes keep its time through tempo entries between them: each
// note is played at one of the whole tempos near the ring tone's own (within
// kTempoSpread of it, and at least kLeastTempoSpread either side), chosen so
// that every note starts within one of these bounds, in player ticks, of
// where the ring tone's own clock starts it (8 ticks are 14 ms), with the
// fewest tempo entries: the tightest bound that needs no more than one entry
// to every kNotesPerTempoEntry notes. The player's lengths are whole ticks of
// whole units, so a note's own rounding can be several ticks, and more at
// slow tempos, where one tempo step moves a whole note by 50 ticks.
inline constexpr std::array<double, 3> kOnsetBounds = {8, 16, 32};
inline constexpr std::size_t kNotesPerTempoEntry = 8;
inline constexpr double kTempoSpread = 0.04;
inline constexpr int kLeastTempoSpread = 3;

// How many whole tempos either side of `tempo` a note may be played at.
inline int TempoSpread(double tempo) {
  return std::max(kLeastTempoSpread, static_cast<int>(std::lround(tempo * kTempoSpread)));
}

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

// The song of a ring tone's notes at b=`beats`, after `notices`.
ConvertedSong SongOfRtttlNotes(const std::vector<RtttlNote>& notes, int beats,
                               std::vector<std::string> notices);

}  // namespace zivolo
