#include "render/ToneTimeline.h"

#include <algorithm>
#include <span>

#include "music/NoteQueue.h"
#include "music/OfflineRenderer.h"
#include "music/Speaker.h"
#include "song/SongRender.h"

namespace zivolo {

namespace {

constexpr int kMsPerSecond = 1000;

// Frames to ticks: the tick whose first sample a change is heard at. Every
// rate this renders at has more than one frame per tick, so the tick is
// unique: the smallest k with k * 2048 * rate >= frame * 1193180.
uint64_t TickHeardAt(uint64_t frame, int sampleRateHz) {
  return FirstTickAtOrAfter(frame, sampleRateHz);
}

class ToneRecorder {
 public:
  ToneRecorder(int sampleRateHz, const std::function<void(const TimedTone&)>& sink)
      : sampleRateHz_(sampleRateHz),
        sink_(sink),
        // The music's first tick is the first one heard at or after the
        // speaker's latency: nothing is rendered before the song starts.
        firstTick_(TickHeardAt(Speaker::kLatencyFrames, sampleRateHz)) {}

  static void Listen(void* context, uint64_t heardFrame, uint32_t divisor) {
    static_cast<ToneRecorder*>(context)->Change(heardFrame, divisor);
  }

  uint64_t TickOf(uint64_t heardFrame) const {
    return TickHeardAt(heardFrame, sampleRateHz_) - firstTick_;
  }

 private:
  void Change(uint64_t heardFrame, uint32_t divisor) {
    const uint64_t tick = TickOf(heardFrame);
    if (divisor_ != 0 && sink_) sink_(TimedTone{startTick_, tick, divisor_});
    divisor_ = divisor;
    startTick_ = tick;
  }

  int sampleRateHz_ = 0;
  const std::function<void(const TimedTone&)>& sink_;
  uint64_t firstTick_ = 0;
  uint32_t divisor_ = 0;
  uint64_t startTick_ = 0;
};

}  // namespace

std::string SettingsText(const MusicState& state) {
  // Appended, not added: GCC 12 at -O3 warns (-Wrestrict) on the
  // temporaries of "O" + std::to_string(n).
  std::string text = "O";
  text.append(std::to_string(state.octave)).append("L");
  text.append(std::to_string(state.defaultLength)).append("T");
  text.append(std::to_string(state.tempo));
  switch (state.articulation) {
    case Articulation::kNormal:
      text += "MN";
      break;
    case Articulation::kLegato:
      text += "ML";
      break;
    case Articulation::kStaccato:
      text += "MS";
      break;
  }
  return text + (state.mode == PlayMode::kForeground ? "MF" : "MB");
}

bool SameSettings(const MusicState& a, const MusicState& b) {
  return a.octave == b.octave && a.defaultLength == b.defaultLength && a.tempo == b.tempo &&
         a.articulation == b.articulation && a.mode == b.mode;
}

Timeline TraceSong(const std::vector<std::string>& entries, int loops, int sampleRateHz, int tailMs,
                   const TimelineHooks& hooks, const MusicState& start) {
  ToneRecorder recorder(sampleRateHz, hooks.tone);
  uint64_t frames = 0;
  Timeline timeline;
  timeline.endState = start;
  MusicPlayer* player = nullptr;
  PlaybackHooks playback;
  playback.quiet = true;
  playback.prepare = [&](OfflineRenderer& renderer) {
    renderer.Engine().Output().SetSynthesis(false);
    renderer.Engine().Output().SetToneListener(&ToneRecorder::Listen, &recorder);
    player = &renderer.Player();
    // Settings alone: nothing is queued, no time passes.
    player->play(SettingsText(start));
  };
  uint64_t framesSoFar = 0;
  playback.progress = [&](const PlaybackProgress& p) {
    framesSoFar = p.framesRendered;
    timeline.endState = player->State();
    if (hooks.progress) hooks.progress(p);
  };
  if (hooks.stop) playback.stop = [&] { return hooks.stop(framesSoFar); };
  // Without a tail the render ends on the tick that stopped the music.
  timeline.complete = StreamSong(
      entries, loops, sampleRateHz,
      [&frames](std::span<const int16_t> block) { frames += block.size(); }, 0, playback);
  timeline.musicTicks = recorder.TickOf(frames + Speaker::kLatencyFrames);
  timeline.frames = frames + static_cast<uint64_t>(std::max(tailMs, 0)) *
                                 static_cast<uint64_t>(sampleRateHz) / kMsPerSecond;
  return timeline;
}

}  // namespace zivolo
