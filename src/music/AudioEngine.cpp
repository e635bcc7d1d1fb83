#include "music/AudioEngine.h"

#include <algorithm>

namespace zivolo {

AudioEngine::AudioEngine(int sampleRateHz, SoundSink& sink)
    : sampleRateHz_(sampleRateHz), speaker_(sampleRateHz, sink), queue_(speaker_) {}

uint64_t AudioEngine::TickFrame(uint64_t tick) const {
  return tick * kClocksPerTick * static_cast<uint64_t>(sampleRateHz_) / kClockHz;
}

std::size_t AudioEngine::MaxFramesPerTick() const {
  const uint64_t scaled = uint64_t{kClocksPerTick} * static_cast<uint64_t>(sampleRateHz_);
  return static_cast<std::size_t>((scaled + kClockHz - 1) / kClockHz);
}

void AudioEngine::NoticeStart() {
  if (ticking_ || !queue_.Running()) {
    return;
  }
  // The first tick whose sample, less the speaker's latency, is not behind
  // the render position.
  nextTick_ =
      FirstTickAtOrAfter(speaker_.FramesRendered() + Speaker::kLatencyFrames, sampleRateHz_);
  ticking_ = true;
}

uint64_t AudioEngine::FramesBeforeTick() const {
  return TickFrame(nextTick_) - Speaker::kLatencyFrames - speaker_.FramesRendered();
}

void AudioEngine::RunTick() {
  queue_.Tick();
  ++nextTick_;
  // A stop asked for by the program (Running() already false) still needs a
  // tick to switch the speaker off, so the ticking ends only when the queue
  // is stopped and the speaker is off too.
  ticking_ = queue_.Running() || speaker_.IsOn();
}

std::size_t AudioEngine::RenderToNextTick(std::size_t maxFrames) {
  NoticeStart();
  if (!ticking_) {
    speaker_.Render(maxFrames);
    return maxFrames;
  }
  if (FramesBeforeTick() == 0) {
    RunTick();
    return 0;
  }
  const auto frames = static_cast<std::size_t>(std::min<uint64_t>(maxFrames, FramesBeforeTick()));
  speaker_.Render(frames);
  if (FramesBeforeTick() == 0) {
    RunTick();
  }
  return frames;
}

void AudioEngine::Render(std::size_t frames) {
  while (frames > 0) {
    frames -= RenderToNextTick(frames);
  }
}

}  // namespace zivolo
