// The tones of a song render and their ticks, found without synthesis: the
// song is played as a render plays it (StreamSong), with a speaker that only
// keeps time, so the sequence of tones, the end of the music and the length
// of the render in frames are exactly those of the render itself, at the
// cost of the player's ticks alone.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "music/MusicPlayer.h"
#include "song/SongList.h"
#include "song/SongRender.h"

namespace zivolo {

// One tone as the speaker sounds it, in player ticks from the first tick of
// the music. Legato notes of the same pitch are one tone, as they are heard.
struct TimedTone {
  uint64_t startTick = 0;
  uint64_t endTick = 0;
  uint32_t divisor = 0;  // the timer's: the tone is 1193180 / divisor Hz
  friend bool operator==(const TimedTone&, const TimedTone&) = default;
};

struct TimelineHooks {
  std::function<void(const TimedTone&)> tone;             // each tone when it ends; may be empty
  std::function<void(const PlaybackProgress&)> progress;  // after every entry; may be empty
  // Polled after every entry with the frames so far; true stops the trace.
  std::function<bool(uint64_t framesSoFar)> stop;
};

struct Timeline {
  bool complete = true;     // false when the stop hook ended it
  uint64_t musicTicks = 0;  // from the first tick to the one that stopped the music
  uint64_t frames = 0;      // of the whole render at the rate, its tail included
  MusicState endState;      // the player's settings after the last entry
};

// A music string of settings alone that gives a player `state` ("O4L4T120MNMF").
std::string SettingsText(const MusicState& state);
bool SameSettings(const MusicState& a, const MusicState& b);

// `loops`, `sampleRateHz` and `tailMs` as for StreamSong; the player starts
// with the settings `start` (the program's own start unless given).
Timeline TraceSong(const SongList& song, int loops, int sampleRateHz, int tailMs,
                   const TimelineHooks& hooks = {}, const MusicState& start = {});

}  // namespace zivolo
