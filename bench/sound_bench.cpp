// What the audio thread costs: AudioEngine::Render in device-sized blocks,
// in samples per second and as a multiple of real time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "music/AudioEngine.h"
#include "music/MusicPlayer.h"
#include "music/SoundSink.h"

namespace zivolo {
namespace {

constexpr int kRateHz = 48000;
constexpr std::size_t kBlockFrames = 480;

// Renders blocks while `text` plays over and over (a legato whole note at
// tempo 32 lasts 7.7 s, so the queue is refilled rarely).
void RenderWhilePlaying(benchmark::State& state, const std::string& text) {
  Pcm16Buffer pcm;
  AudioEngine engine(kRateHz, pcm);
  MusicPlayer player(engine.Queue());
  std::vector<int16_t> block(kBlockFrames);
  for (auto _ : state) {
    if (!text.empty() && player.queuedNotes() == 0) {
      player.play(text);
    }
    pcm.Into(block.data());
    engine.Render(block.size());
    benchmark::DoNotOptimize(block.data());
  }
  const auto frames = static_cast<double>(state.iterations() * kBlockFrames);
  state.counters["samples/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  state.counters["audio s per s"] =
      benchmark::Counter(frames / kRateHz, benchmark::Counter::kIsRate);
}

void BM_RenderTopNote(benchmark::State& state) {
  RenderWhilePlaying(state, "MB T32 ML L1 O6 B");
}
BENCHMARK(BM_RenderTopNote);

void BM_RenderLowNote(benchmark::State& state) {
  RenderWhilePlaying(state, "MB T32 ML L1 O0 C");
}
BENCHMARK(BM_RenderLowNote);

void BM_RenderSilence(benchmark::State& state) {
  RenderWhilePlaying(state, "");
}
BENCHMARK(BM_RenderSilence);

}  // namespace
}  // namespace zivolo
