// Sinks of the engine's sound for tests: an engine on a device's 16-bit
// buffers, as the platforms run it, and a sink that keeps the levels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "music/AudioEngine.h"
#include "music/SoundSink.h"

namespace zivolo::support {

// Its sink is pointed at each buffer before the engine renders into it.
struct DeviceEngine {
  explicit DeviceEngine(int rateHz) : engine(rateHz, pcm) {}
  DeviceEngine(const DeviceEngine&) = delete;
  DeviceEngine& operator=(const DeviceEngine&) = delete;

  void Render(int16_t* samples, std::size_t frames) {
    pcm.Into(samples);
    engine.Render(frames);
  }

  Pcm16Buffer pcm;
  AudioEngine engine;
};

// Every level the speaker hands it, before any rounding (full scale 1.0).
class LevelRecorder final : public SoundSink {
 public:
  explicit LevelRecorder(SoundDetail detail) : SoundSink(detail) {}
  void Levels(std::span<const double> block) override {
    levels.insert(levels.end(), block.begin(), block.end());
  }
  std::vector<double> levels;
};

}  // namespace zivolo::support
