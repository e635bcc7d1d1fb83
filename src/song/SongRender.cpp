#include "song/SongRender.h"

#include <algorithm>

#include "song/PlaybackSequencer.h"

namespace zivolo {

SongRendered StreamSong(const SongList& song, int loops, int sampleRateHz, SoundSink& sink,
                        int tailMs, const PlaybackHooks& hooks) {
  OfflineRenderer renderer(sampleRateHz, sink);
  if (hooks.quiet) renderer.Player().SetDiagnosticsStream(nullptr);
  if (!hooks.startSettings.empty()) renderer.Player().play(hooks.startSettings);
  // The sequencer moves the cursor of a song of its own.
  SongList played = song;
  PlaybackSequencer sequencer(played, renderer.Player());
  sequencer.StartSong();

  PlaybackProgress progress;
  progress.entriesTotal = static_cast<int64_t>(played.SongLength()) * std::max(loops, 0);
  while (progress.entriesPlayed < progress.entriesTotal) {
    const PlaybackStepReport step = sequencer.PlayStep();
    if (step.entriesPlayed > 0) {
      progress.entriesPlayed += step.entriesPlayed;
      progress.framesRendered = renderer.FramesRendered();
      if (hooks.progress) hooks.progress(progress);
      if (hooks.stop && hooks.stop()) {
        return {false, renderer.FramesRendered(), renderer.Player().State()};
      }
    } else if (!step.cursorMoved) {
      // A note is waiting: nothing changes before the next tick.
      renderer.RenderTick();
    }
  }
  renderer.RenderToEnd(tailMs);
  return {true, renderer.FramesRendered(), renderer.Player().State()};
}

std::vector<int16_t> RenderSong(const SongList& song, int loops, int sampleRateHz, int tailMs) {
  std::vector<int16_t> samples;
  Pcm16Stream sink = AppendingTo(samples);
  StreamSong(song, loops, sampleRateHz, sink, tailMs);
  return samples;
}

}  // namespace zivolo
