/*
 * Renders music texts and songs to 16-bit samples without real time: the free functions build a
 * renderer, feed it texts, run it until the queue stops and add a tail. Samples collect in one
 * fixed block, which goes to the sink when the next piece may not fit, on Flush() and on
 * destruction. The thread that queues the notes also advances the engine, either inside a wait of
 * the player, through the hook, or from the render loops here.
 */
#include "music/OfflineRenderer.h"

#include <algorithm>
#include <utility>

namespace zivolo {

namespace {

constexpr int kMsPerSecond = 1000;

// Multiplies before dividing, so only the final fraction of a frame is lost: 200 ms at 44100 Hz
// gives 8820 frames. A negative tail counts as 0.
uint64_t TailFrames(int sampleRateHz, int tailMs) {
  return static_cast<uint64_t>(std::max(tailMs, 0)) * static_cast<uint64_t>(sampleRateHz) /
         kMsPerSecond;
}

// The sink holds a reference, so the vector must outlive it.
SampleSink AppendTo(std::vector<int16_t>& samples) {
  return [&samples](std::span<const int16_t> block) {
    samples.insert(samples.end(), block.begin(), block.end());
  };
}

}  // namespace

OfflineRenderer::OfflineRenderer(int sampleRateHz, SampleSink sink)
    : engine_(sampleRateHz),
      player_(engine_.Queue()),
      sink_(std::move(sink)),
      block_(kBlockFrames) {
  // A wait of the player lets the music go on by one tick.
  engine_.Queue().SetWaitHook([this] { RenderTick(); });
}

OfflineRenderer::~OfflineRenderer() {
  Flush();
}

PlayResult OfflineRenderer::Play(std::string_view text) {
  return player_.play(text);
}

void OfflineRenderer::MakeRoom(std::size_t frames) {
  if (block_.size() - blockUsed_ < frames) {
    Flush();
  }
}

void OfflineRenderer::Flush() {
  if (blockUsed_ > 0 && sink_) {
    sink_(std::span<const int16_t>(block_.data(), blockUsed_));
  }
  // Reset even without a sink, so that the samples are dropped and rendering can go on.
  blockUsed_ = 0;
}

void OfflineRenderer::RenderTick() {
  // No more than one tick's length lies before the next tick, so with that
  // much room the engine renders through it.
  const std::size_t frames = engine_.MaxFramesPerTick();
  MakeRoom(frames);
  blockUsed_ += engine_.RenderToNextTick(block_.data() + blockUsed_, frames);
}

void OfflineRenderer::RenderFrames(uint64_t frames) {
  while (frames > 0) {
    // One free frame is enough to make each chunk at least 1, so the loop ends; 9600 frames from
    // an empty block go as 4800 and 4800.
    MakeRoom(1);
    const std::size_t chunk =
        static_cast<std::size_t>(std::min<uint64_t>(frames, block_.size() - blockUsed_));
    engine_.Render(block_.data() + blockUsed_, chunk);
    blockUsed_ += chunk;
    frames -= chunk;
  }
}

void OfflineRenderer::RenderUntilStopped() {
  while (engine_.Queue().Running() || engine_.Ticking()) {
    RenderTick();
  }
}

void StreamMusic(const std::vector<std::string>& texts, int sampleRateHz, const SampleSink& sink,
                 int tailMs) {
  OfflineRenderer renderer(sampleRateHz, sink);
  for (const std::string& text : texts) {
    renderer.Play(text);
  }
  renderer.RenderUntilStopped();
  renderer.RenderFrames(TailFrames(sampleRateHz, tailMs));
}

std::vector<int16_t> RenderMusic(const std::vector<std::string>& texts, int sampleRateHz,
                                 int tailMs) {
  std::vector<int16_t> samples;
  StreamMusic(texts, sampleRateHz, AppendTo(samples), tailMs);
  return samples;
}

bool StreamSong(const std::vector<std::string>& entries, int loops, int sampleRateHz,
                const SampleSink& sink, int tailMs, const PlaybackHooks& hooks) {
  OfflineRenderer renderer(sampleRateHz, sink);
  if (hooks.quiet) renderer.Player().SetDiagnosticsStream(nullptr);
  if (hooks.prepare) hooks.prepare(renderer);
  // The first empty string ends the song: of "A", "B", "", "C" two entries play, and with 2 loops
  // the total is 4.
  const auto songEnd = std::find(entries.begin(), entries.end(), std::string());
  PlaybackProgress progress;
  progress.entriesTotal = static_cast<int64_t>(songEnd - entries.begin()) * std::max(loops, 0);
  for (int loop = 0; loop < loops && songEnd != entries.begin(); ++loop) {
    for (auto entry = entries.begin(); entry != songEnd; ++entry) {
      // Playback hands over the next entry as soon as the tick has started
      // the last note queued.
      while (renderer.Player().queuedNotes() > 0) {
        renderer.RenderTick();
      }
      renderer.Play("MB" + *entry);
      ++progress.entriesPlayed;
      progress.framesRendered = renderer.FramesRendered();
      if (hooks.progress) hooks.progress(progress);
      // A stop skips the tail, but the renderer's destructor still hands over what was rendered.
      if (hooks.stop && hooks.stop()) return false;
    }
  }
  renderer.RenderUntilStopped();
  renderer.RenderFrames(TailFrames(sampleRateHz, tailMs));
  return true;
}

std::vector<int16_t> RenderSong(const std::vector<std::string>& entries, int loops,
                                int sampleRateHz, int tailMs) {
  std::vector<int16_t> samples;
  StreamSong(entries, loops, sampleRateHz, AppendTo(samples), tailMs);
  return samples;
}

}  // namespace zivolo
