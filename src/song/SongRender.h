// A song rendered as the program's playback plays it: the very
// PlaybackSequencer that the program's main loop runs, driven between the
// ticks of the offline sound engine, its sound going to a sink.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "music/OfflineRenderer.h"
#include "music/SoundSink.h"
#include "song/SongList.h"

namespace zivolo {

struct PlaybackProgress {
  int64_t entriesPlayed = 0;  // over all loops
  int64_t entriesTotal = 0;   // song length times loops
  uint64_t framesRendered = 0;
};

// Ways to steer a song render: progress after every entry, an early stop (a
// failed write, a signal), silence for the player's one-line report of each
// invalid entry (a caller that reports them once itself), and the settings
// the player starts with.
struct PlaybackHooks {
  std::function<void(const PlaybackProgress&)> progress;  // may be empty
  std::function<bool()> stop;                             // may be empty
  bool quiet = false;
  // Read by the player before the song starts, when not empty: settings
  // alone (a pass of a loop traced from where the pass before left them),
  // which queue nothing and take no time.
  std::string startSettings;
};

struct SongRendered {
  bool complete = true;  // false when `hooks.stop` ended it
  uint64_t frames = 0;   // rendered, the tail included
  MusicState settings;   // the player's at the end
};

// Plays a song as playback does, `loops` times through from START SONG: the
// entries of slots 1 up to the first empty one. After each tick the
// sequencer steps until it has nothing more to do, as the main loop's passes
// would. When `hooks.stop` ends it, what was rendered so far has reached the
// sink.
SongRendered StreamSong(const SongList& song, int loops, int sampleRateHz, SoundSink& sink,
                        int tailMs = kDefaultTailMs, const PlaybackHooks& hooks = {});
// The same as 16-bit samples.
std::vector<int16_t> RenderSong(const SongList& song, int loops, int sampleRateHz,
                                int tailMs = kDefaultTailMs);

}  // namespace zivolo
