// The sound side of a session as the program wires it: an engine, the
// hand-over the device's callback renders it through, its queue, the queue's
// change signal and a player that keeps its diagnostics to itself; and an
// audio thread that renders in bursts of a fixed size, a pause apart, until
// the rig stops it (or goes).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "music/AudioEngine.h"
#include "music/ChangeSignal.h"
#include "music/EngineHandover.h"
#include "music/MusicPlayer.h"
#include "music/SoundSink.h"

namespace zivolo::testing {

class AudioSessionRig {
 public:
  // Called on the audio thread with the burst to fill.
  using Burst = std::function<void(std::vector<int16_t>& buffer)>;

  explicit AudioSessionRig(int rateHz = 48000)
      : engine(rateHz, pcm), handover(engine, pcm), player(engine.Queue()) {
    signal.ListenTo(engine.Queue());
    player.SetDiagnosticsStream(nullptr);
  }
  ~AudioSessionRig() { StopAudio(); }
  AudioSessionRig(const AudioSessionRig&) = delete;
  AudioSessionRig& operator=(const AudioSessionRig&) = delete;

  // Renders the engine into bursts of `frames`, `pause` apart; `burst`, when
  // given, does the rendering instead (to look at the thread or the samples).
  void StartAudio(std::size_t frames, std::chrono::microseconds pause, Burst burst = {}) {
    if (!burst) burst = [this](std::vector<int16_t>& buffer) { Render(buffer); };
    audio_ = std::thread([this, frames, pause, burst = std::move(burst)] {
      std::vector<int16_t> buffer(frames);
      while (!stopping_.load()) {
        burst(buffer);
        std::this_thread::sleep_for(pause);
      }
    });
  }
  // What the device's callback does.
  void Render(std::vector<int16_t>& buffer) {
    handover.RenderForDevice(buffer.data(), buffer.size());
  }

  // Ends the audio thread (after its burst in progress).
  void StopAudio() {
    stopping_ = true;
    if (audio_.joinable()) audio_.join();
  }
  bool Stopping() const { return stopping_.load(); }

  Pcm16Buffer pcm;  // the engine's sink, as the device's callback fills it
  AudioEngine engine;
  EngineHandover handover;
  ChangeSignal signal;
  MusicPlayer player;

 private:
  std::atomic<bool> stopping_{false};
  std::thread audio_;
};

}  // namespace zivolo::testing
