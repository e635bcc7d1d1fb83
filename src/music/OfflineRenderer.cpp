/*
 * Runs player and engine in lockstep on the calling thread. Playing a text fills the engine's
 * queue; when the player must wait, the hook renders one tick, which drains the queue and sends
 * sound to the sink. Entries still queued after the last text sound only in the final render, so
 * that call must follow the plays.
 */
#include "music/OfflineRenderer.h"

#include <algorithm>
#include <utility>

namespace zivolo {

namespace {

constexpr int kMsPerSecond = 1000;

uint64_t TailFrames(int sampleRateHz, int tailMs) {
  // Widened before multiplying, since at 48000 Hz an int product would overflow from 44740 ms.
  // Rounds down, and a negative tail gives 0 frames: 200 ms at 44100 Hz gives 8820.
  return static_cast<uint64_t>(std::max(tailMs, 0)) * static_cast<uint64_t>(sampleRateHz) /
         kMsPerSecond;
}

}  // namespace

Pcm16Stream::Pcm16Stream(std::function<void(std::span<const int16_t>)> receive)
    : SoundSink(SoundDetail::kSixteenBit), receive_(std::move(receive)) {}

void Pcm16Stream::Levels(std::span<const double> levels) {
  while (!levels.empty()) {
    const std::size_t count = std::min(levels.size(), block_.size());
    ToPcm16(levels.first(count), block_.data());
    // The span views block_, which the next piece overwrites, so a receiver must copy what it
    // keeps.
    receive_(std::span<const int16_t>(block_.data(), count));
    levels = levels.subspan(count);
  }
}

Pcm16Stream AppendingTo(std::vector<int16_t>& samples) {
  // Holds a reference, so the vector must outlive the stream.
  return Pcm16Stream([&samples](std::span<const int16_t> block) {
    samples.insert(samples.end(), block.begin(), block.end());
  });
}

// The hook captures this, so the renderer must stay at its address.
OfflineRenderer::OfflineRenderer(int sampleRateHz, SoundSink& sink)
    : engine_(sampleRateHz, sink), player_(engine_.Queue()) {
  // A wait of the player lets the music go on by one tick.
  engine_.Queue().SetWaitHook([this] { RenderTick(); });
}

PlayResult OfflineRenderer::Play(std::string_view text) {
  return player_.play(text);
}

void OfflineRenderer::RenderTick() {
  // No more than one tick's length lies before the next tick, so with that
  // many frames the engine renders through it.
  engine_.RenderToNextTick(engine_.MaxFramesPerTick());
}

void OfflineRenderer::RenderFrames(uint64_t frames) {
  while (frames > 0) {
    // In pieces a std::size_t holds on any machine.
    const auto piece = static_cast<std::size_t>(std::min<uint64_t>(frames, UINT32_MAX));
    engine_.Render(piece);
    frames -= piece;
  }
}

void OfflineRenderer::RenderUntilStopped() {
  // Running() turns false as soon as StopAtProgramEnd() is called, a tick before the speaker goes
  // off, so it is not tested alone.
  while (engine_.Queue().Running() || engine_.Ticking()) {
    RenderTick();
  }
}

void OfflineRenderer::RenderToEnd(int tailMs) {
  RenderUntilStopped();
  RenderFrames(TailFrames(engine_.SampleRateHz(), tailMs));
}

void StreamMusic(const std::vector<std::string>& texts, int sampleRateHz, SoundSink& sink,
                 int tailMs) {
  OfflineRenderer renderer(sampleRateHz, sink);
  for (const std::string& text : texts) {
    renderer.Play(text);
  }
  renderer.RenderToEnd(tailMs);
}

std::vector<int16_t> RenderMusic(const std::vector<std::string>& texts, int sampleRateHz,
                                 int tailMs) {
  std::vector<int16_t> samples;
  Pcm16Stream sink = AppendingTo(samples);
  StreamMusic(texts, sampleRateHz, sink, tailMs);
  return samples;
}

}  // namespace zivolo
