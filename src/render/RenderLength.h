// How long a render will be, found before it starts and in a moment even for
// a million loops: each pass of the song is traced alone (ToneTimeline.h),
// from the player's settings at its start, until a pass starts with settings
// an earlier one started with. From there the passes repeat, so the rest of
// the length is counted, not traced. A song that queues nothing is traced
// once, whatever the loops.
//
// The music of a pass is its notes and rests back to back (the playback
// keeps the queue fed without a gap), so the passes' lengths add up; the
// frames are the render's at the rate, its tail included.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "song/SongList.h"

namespace zivolo {

struct RenderLength {
  bool complete = true;  // false when `stop` ended the count
  uint64_t musicTicks = 0;
  uint64_t frames = 0;
  double Seconds(int sampleRateHz) const {
    return static_cast<double>(frames) / static_cast<double>(sampleRateHz);
  }
};

// `stop` is polled after every entry traced; may be empty.
RenderLength MeasureRender(const SongList& song, int loops, int sampleRateHz, int tailMs,
                           const std::function<bool()>& stop = {});

// The frames a render of `musicTicks` ticks of music and `tailMs` of tail
// lasts at the rate.
uint64_t RenderFrames(uint64_t musicTicks, int sampleRateHz, int tailMs);

}  // namespace zivolo
