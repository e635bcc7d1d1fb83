/*
 * Plays a song's entries one after another through an offline renderer into the caller's sink,
 * ticking only while notes are queued, then lets the last notes end and adds the tail.
 */
#include "render/PlaybackRender.h"

#include <algorithm>

namespace zivolo {

namespace {

constexpr uint64_t kMsPerSecond = 1000;

// A negative tail counts as none: 50 ms at 48000 Hz gives 50 * 48000 / 1000 = 2400 frames.
uint64_t TailFrames(int sampleRateHz, int tailMs) {
  return static_cast<uint64_t>(std::max(tailMs, 0)) * static_cast<uint64_t>(sampleRateHz) /
         kMsPerSecond;
}

}  // namespace

bool StreamPlayback(const std::vector<std::string>& entries, int loops, int sampleRateHz,
                    const SampleSink& sink, const PlaybackHooks& hooks, int tailMs) {
  OfflineRenderer renderer(sampleRateHz, sink);
  renderer.Player().SetDiagnosticsStream(nullptr);
  // The first empty entry ends the song; those after it are neither counted nor played.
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
      // A stop here leaves out the tail.
      if (hooks.stop && hooks.stop()) return false;
    }
  }
  renderer.RenderUntilStopped();
  renderer.RenderFrames(TailFrames(sampleRateHz, tailMs));
  return true;
}

}  // namespace zivolo
