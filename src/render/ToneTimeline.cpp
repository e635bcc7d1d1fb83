#include "render/ToneTimeline.h"

#include <algorithm>
#include <span>

#include "music/NoteQueue.h"
#include "music/SoundSink.h"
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

// The trace's sink: no samples, the tones alone.
class ToneRecorder final : public SoundSink {
 public:
  ToneRecorder(int sampleRateHz, const std::function<void(const TimedTone&)>& receive)
      : SoundSink(SoundDetail::kTonesOnly),
        sampleRateHz_(sampleRateHz),
        receive_(receive),
        // The music's first tick is the first one heard at or after the
        // speaker's latency: nothing is rendered before the song starts.
        firstTick_(TickHeardAt(Speaker::kLatencyFrames, sampleRateHz)) {}

  void Levels(std::span<const double>) override {}  // never called: tones only

  void ToneChanged(uint64_t heardFrame, uint32_t divisor) override {
    const uint64_t tick = TickOf(heardFrame);
    if (divisor_ != 0 && receive_) receive_(TimedTone{startTick_, tick, divisor_});
    divisor_ = divisor;
    startTick_ = tick;
  }

  uint64_t TickOf(uint64_t heardFrame) const {
    return TickHeardAt(heardFrame, sampleRateHz_) - firstTick_;
  }

 private:
  int sampleRateHz_ = 0;
  const std::function<void(const TimedTone&)>& receive_;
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

Timeline TraceSong(const SongList& song, int loops, int sampleRateHz, int tailMs,
                   const TimelineHooks& hooks, const MusicState& start) {
  ToneRecorder recorder(sampleRateHz, hooks.tone);
  Timeline timeline;
  PlaybackHooks playback;
  playback.quiet = true;
  // Settings alone: nothing is queued, no time passes.
  playback.startSettings = SettingsText(start);
  uint64_t framesSoFar = 0;
  playback.progress = [&](const PlaybackProgress& p) {
    framesSoFar = p.framesRendered;
    if (hooks.progress) hooks.progress(p);
  };
  if (hooks.stop) playback.stop = [&] { return hooks.stop(framesSoFar); };
  // Without a tail the render ends on the tick that stopped the music.
  const SongRendered rendered = StreamSong(song, loops, sampleRateHz, recorder, 0, playback);
  timeline.complete = rendered.complete;
  timeline.endState = rendered.settings;
  timeline.musicTicks = recorder.TickOf(rendered.frames + Speaker::kLatencyFrames);
  timeline.frames = rendered.frames + static_cast<uint64_t>(std::max(tailMs, 0)) *
                                          static_cast<uint64_t>(sampleRateHz) / kMsPerSecond;
  return timeline;
}

}  // namespace zivolo
