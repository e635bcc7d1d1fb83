// Who keeps the engine's time: the sound device, from its callback, or a
// clock, from a thread of the program, while the device does not answer (a
// hung sound server, a device that blocks while it opens, or none at all).
//
// The engine's own sample counter is the music's time, and it moves only
// while one side renders, so handing the engine from one side to the other
// never makes the music jump: the ticks go on from the sample where the other
// side left them, exactly as in a run that never changed hands. The side that
// does not have the engine renders nothing of it (the device gets silence).
//
// The callback's side never blocks, locks or allocates: it marks itself
// inside with one atomic step and checks who has the engine in the same
// step. The clock's side takes the engine and then waits for a callback that
// is inside (a few microseconds: one buffer's render) to leave, so the two
// never render at once.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "music/AudioEngine.h"

namespace zivolo {

class EngineHandover {
 public:
  // `pcm` is the sink `engine` was made with: each side points it at the
  // buffer it renders into.
  EngineHandover(AudioEngine& engine, Pcm16Buffer& pcm) : engine_(engine), pcm_(pcm) {}

  // The device's callback: renders `frames` samples of the engine while the
  // device has it, otherwise silence. Every call counts as an answer.
  void RenderForDevice(int16_t* samples, std::size_t frames);
  // Calls of RenderForDevice so far; from any thread.
  uint64_t DeviceAnswers() const { return answers_.load(std::memory_order_acquire); }

  // The clock's side, one thread. Takes the engine from the device; on return
  // no callback renders it until HandBackToDevice().
  void TakeForClock();
  bool ClockHasIt() const { return (word_.load(std::memory_order_acquire) & kClockHasIt) != 0; }
  // Only while the clock has the engine.
  void RenderForClock(int16_t* samples, std::size_t frames);
  // The next callback renders the engine from where the clock left it.
  void HandBackToDevice();

 private:
  static constexpr uint32_t kClockHasIt = 1;
  static constexpr uint32_t kCallbackInside = 2;

  AudioEngine& engine_;
  Pcm16Buffer& pcm_;
  std::atomic<uint32_t> word_{0};
  std::atomic<uint64_t> answers_{0};
};

}  // namespace zivolo
