// A song rendered to samples as the program's playback plays it: the very
// PlaybackSequencer that the program's main loop runs, driven between the
// ticks of the offline sound engine.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "music/OfflineRenderer.h"

namespace zivolo {

struct PlaybackProgress {
  int64_t entriesPlayed = 0;  // over all loops
  int64_t entriesTotal = 0;   // song length times loops
  uint64_t framesRendered = 0;
};

// Ways to steer a song render: progress after every entry, an early stop (a
// failed write, a signal), and silence for the player's one-line report of
// each invalid entry (a caller that reports them once itself).
struct PlaybackHooks {
  std::function<void(const PlaybackProgress&)> progress;  // may be empty
  std::function<bool()> stop;                             // may be empty
  bool quiet = false;
  // Called once with the renderer before the song starts, to tap or steer
  // its speaker (more bits, the tones' timing alone); may be empty.
  std::function<void(OfflineRenderer&)> prepare;
};

// Plays a song as playback does, `loops` times through from START SONG:
// `entries` go into slots 1, 2, ... of a song (as many as the table holds),
// which ends at its first empty slot. After each tick the sequencer steps
// until it has nothing more to do, as the main loop's passes would. True when
// the render ran to its end; false when `hooks.stop` ended it (the samples
// rendered so far have then been handed to the sink).
bool StreamSong(const std::vector<std::string>& entries, int loops, int sampleRateHz,
                const SampleSink& sink, int tailMs = kDefaultTailMs,
                const PlaybackHooks& hooks = {});
std::vector<int16_t> RenderSong(const std::vector<std::string>& entries, int loops,
                                int sampleRateHz, int tailMs = kDefaultTailMs);

}  // namespace zivolo
