// The engine handed back and forth between a real callback thread and the
// clock's thread, thousands of times: while the clock has it, the engine
// moves by the clock's renders alone, and the two sides never touch the
// engine at once (ThreadSanitizer would see it).
// Run under ThreadSanitizer by the test script.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "music/AudioEngine.h"
#include "music/EngineHandover.h"
#include "music/MusicPlayer.h"
#include "music/SoundSink.h"

namespace zivolo {
namespace {

TEST(EngineHandoverStress, TheTwoSidesNeverRenderAtOnce) {
  constexpr std::size_t kBuffer = 240;
  constexpr std::size_t kBlock = 480;
  constexpr int kHandovers = 3000;
  Pcm16Buffer pcm;
  AudioEngine engine(48000, pcm);
  EngineHandover handover(engine, pcm);
  MusicPlayer player(engine.Queue());
  player.SetDiagnosticsStream(nullptr);
  player.play("MB T255 L64 CDEFGAB>CDEFGAB>CDEFG");

  std::atomic<bool> done{false};
  std::thread callback([&] {
    std::vector<int16_t> buffer(kBuffer);
    while (!done.load()) handover.RenderForDevice(buffer.data(), buffer.size());
  });

  uint64_t clockFrames = 0;
  std::vector<int16_t> block(kBlock);
  for (int i = 0; i < kHandovers; ++i) {
    handover.TakeForClock();
    // While the clock has it, the engine moves only by the clock's renders.
    const uint64_t at = engine.FramesRendered();
    handover.RenderForClock(block.data(), block.size());
    clockFrames += block.size();
    std::this_thread::yield();
    EXPECT_EQ(engine.FramesRendered(), at + block.size());
    handover.HandBackToDevice();
    std::this_thread::yield();
  }
  done.store(true);
  callback.join();
  EXPECT_GT(engine.FramesRendered(), clockFrames) << "the device rendered between the takes";
  EXPECT_GT(handover.DeviceAnswers(), 0u);
}

}  // namespace
}  // namespace zivolo
