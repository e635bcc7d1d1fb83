#include "music/EngineHandover.h"

#include <algorithm>
#include <thread>

namespace zivolo {

void EngineHandover::RenderForDevice(int16_t* samples, std::size_t frames) {
  // One step marks the callback inside and reads who has the engine: the
  // clock, taking it, either sees the mark and waits, or got there first and
  // this call renders silence.
  const uint32_t word = word_.fetch_or(kCallbackInside, std::memory_order_acq_rel);
  if ((word & kClockHasIt) == 0) {
    pcm_.Into(samples);
    engine_.Render(frames);
  } else {
    std::fill_n(samples, frames, int16_t{0});
  }
  word_.fetch_and(~kCallbackInside, std::memory_order_release);
  answers_.fetch_add(1, std::memory_order_acq_rel);
}

void EngineHandover::TakeForClock() {
  word_.fetch_or(kClockHasIt, std::memory_order_acq_rel);
  // A callback that came in before the take is still rendering; it leaves
  // within one buffer's render.
  while ((word_.load(std::memory_order_acquire) & kCallbackInside) != 0) {
    std::this_thread::yield();
  }
}

void EngineHandover::RenderForClock(int16_t* samples, std::size_t frames) {
  pcm_.Into(samples);
  engine_.Render(frames);
}

void EngineHandover::HandBackToDevice() {
  word_.fetch_and(~kClockHasIt, std::memory_order_acq_rel);
}

}  // namespace zivolo
