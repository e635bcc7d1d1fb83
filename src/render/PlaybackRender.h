// A song rendered as playback plays it, for writing to a sound file: the
// same feeding as StreamSong ("MB" and the next entry each time no note is
// waiting, entry 1 again after the last, `loops` times through, then the
// speaker's tail), so the samples are the same, but quiet and steerable: the
// player's one-line report of each invalid entry is silenced (the caller
// reports them once, see SongCheck.h), progress is reported after every
// entry, and the render stops early when asked to (a failed write, a signal).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "music/OfflineRenderer.h"

namespace zivolo {

struct PlaybackProgress {
  int64_t entriesPlayed = 0;  // over all loops
  int64_t entriesTotal = 0;   // song length times loops
  uint64_t framesRendered = 0;
};

struct PlaybackHooks {
  std::function<void(const PlaybackProgress&)> progress;  // may be empty
  std::function<bool()> stop;                             // may be empty
};

// True when the render ran to its end; false when `hooks.stop` ended it (the
// samples rendered so far have then been handed to the sink).
bool StreamPlayback(const std::vector<std::string>& entries, int loops, int sampleRateHz,
                    const SampleSink& sink, const PlaybackHooks& hooks,
                    int tailMs = kDefaultTailMs);

}  // namespace zivolo
