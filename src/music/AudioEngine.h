// The sound engine: the emulated speaker and the note queue, driven by one
// sample clock.
//
// Render is the audio thread's whole job. It renders the speaker sample by
// sample and runs the queue's player tick on the engine's own sample counter:
// tick k is heard from sample floor(k * 2048 * rate / 1193180), computed in
// 64-bit integers, so tones and gaps last exactly their ticks, to the sample,
// for as long as the engine runs (years at 48 kHz). The tick is run
// Speaker::kLatencyFrames before its sample so that what it starts is heard
// exactly there. While the queue is stopped no tick runs and the speaker only
// renders its rest; once the program starts the output, the next tick falls on
// the next tick boundary after the current render position.
//
// The sound goes to the sink the engine is made with (music/SoundSink.h): a
// device's buffer, a file's samples, a timeline of tones. Render never
// blocks and never allocates, nor does anything of the engine's own that it
// calls; what the sink does is the sink's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "music/NoteQueue.h"
#include "music/Speaker.h"

namespace zivolo {

class AudioEngine {
 public:
  // `sink` outlives the engine.
  AudioEngine(int sampleRateHz, SoundSink& sink);

  NoteQueue& Queue() { return queue_; }
  const NoteQueue& Queue() const { return queue_; }

  // Renders the next `frames` mono samples into the sink, running every tick
  // that falls in them.
  void Render(std::size_t frames);
  // Renders up to and including the next tick, or all `maxFrames` when no
  // tick falls in them; returns the frames rendered. For renderers that must
  // react to the queue right after a tick.
  std::size_t RenderToNextTick(std::size_t maxFrames);

  int SampleRateHz() const { return sampleRateHz_; }
  uint64_t FramesRendered() const { return speaker_.FramesRendered(); }
  // The sample at which tick `tick` of the engine's clock is heard.
  uint64_t TickFrame(uint64_t tick) const;
  // Frames of one tick, rounded up: any run of this many frames holds a tick
  // boundary.
  std::size_t MaxFramesPerTick() const;
  // Ticks are running: the queue runs, or its stop has yet to reach the
  // speaker.
  bool Ticking() const { return ticking_; }

 private:
  // Frames that can be rendered before the next tick must run; `ticking_`
  // must be set.
  uint64_t FramesBeforeTick() const;
  void NoticeStart();
  void RunTick();

  int sampleRateHz_ = 0;
  Speaker speaker_;
  NoteQueue queue_;
  bool ticking_ = false;
  uint64_t nextTick_ = 0;
};

}  // namespace zivolo
