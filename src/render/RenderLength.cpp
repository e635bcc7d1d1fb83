#include "render/RenderLength.h"

#include <algorithm>

#include "music/Speaker.h"
#include "music/TimerClock.h"
#include "render/ToneTimeline.h"

namespace zivolo {

namespace {

constexpr uint64_t kMsPerSecond = 1000;

}  // namespace

uint64_t RenderFrames(uint64_t musicTicks, int sampleRateHz, int tailMs) {
  const auto rate = static_cast<uint64_t>(sampleRateHz);
  const uint64_t perTick = uint64_t{kClocksPerTick} * rate;
  // The first tick of the music is the first one heard after the speaker's
  // latency; the render ends on the frame of the tick that stops the music.
  const uint64_t firstTick = FirstTickAtOrAfter(Speaker::kLatencyFrames, sampleRateHz);
  const uint64_t endTick = firstTick + musicTicks;
  const uint64_t heardEnd = endTick * perTick / kClockHz;
  // Music that queues nothing renders no frame at all.
  const uint64_t musicFrames =
      musicTicks == 0 ? 0 : heardEnd - std::min<uint64_t>(heardEnd, Speaker::kLatencyFrames);
  return musicFrames + static_cast<uint64_t>(std::max(tailMs, 0)) * rate / kMsPerSecond;
}

RenderLength MeasureRender(const SongList& song, int loops, int sampleRateHz, int tailMs,
                           const std::function<bool()>& stop) {
  RenderLength length;
  std::vector<MusicState> starts;
  std::vector<uint64_t> ticksBefore = {0};  // of the passes before pass i
  MusicState state;
  TimelineHooks hooks;
  if (stop) hooks.stop = [&stop](uint64_t) { return stop(); };
  for (int pass = 0; pass < loops; ++pass) {
    const auto seen = std::find_if(starts.begin(), starts.end(), [&state](const MusicState& s) {
      return SameSettings(s, state);
    });
    if (seen != starts.end()) {
      // Passes `first` .. pass-1 come round again and again.
      const auto first = static_cast<std::size_t>(seen - starts.begin());
      const auto period = static_cast<uint64_t>(pass) - first;
      const uint64_t periodTicks = ticksBefore.back() - ticksBefore[first];
      const auto remaining = static_cast<uint64_t>(loops - pass);
      length.musicTicks = ticksBefore.back() + remaining / period * periodTicks +
                          ticksBefore[first + remaining % period] - ticksBefore[first];
      length.frames = RenderFrames(length.musicTicks, sampleRateHz, tailMs);
      return length;
    }
    starts.push_back(state);
    const Timeline timeline = TraceSong(song, 1, sampleRateHz, 0, hooks, state);
    if (!timeline.complete) {
      length.complete = false;
      return length;
    }
    ticksBefore.push_back(ticksBefore.back() + timeline.musicTicks);
    state = timeline.endState;
  }
  length.musicTicks = ticksBefore.back();
  length.frames = RenderFrames(length.musicTicks, sampleRateHz, tailMs);
  return length;
}

}  // namespace zivolo
