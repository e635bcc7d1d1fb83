/*
 * Renders a song offline with the playback sequencer: a step hands over entries while no note
 * waits, otherwise the renderer ticks, until the requested rounds are counted out.
 */
#include "song/SongRender.h"

#include <algorithm>

#include "song/PlaybackSequencer.h"
#include "song/SongList.h"

namespace zivolo {

bool StreamSong(const std::vector<std::string>& entries, int loops, int sampleRateHz,
                const SampleSink& sink, int tailMs, const PlaybackHooks& hooks) {
  OfflineRenderer renderer(sampleRateHz, sink);
  if (hooks.quiet) renderer.Player().SetDiagnosticsStream(nullptr);
  if (hooks.prepare) hooks.prepare(renderer);
  SongList song = SongList::Holding(entries);
  PlaybackSequencer sequencer(song, renderer.Player());
  sequencer.StartSong();

  PlaybackProgress progress;
  // Three entries and 2 loops give 6; zero or negative loops give 0, which goes straight to
  // RenderToEnd.
  progress.entriesTotal = static_cast<int64_t>(song.SongLength()) * std::max(loops, 0);
  while (progress.entriesPlayed < progress.entriesTotal) {
    // No step runs past the song's end, so the count meets the total exactly. The step that wraps
    // the cursor to 0 plays nothing and renders no tick, adding no gap between rounds.
    const PlaybackStepReport step = sequencer.PlayStep();
    if (step.entriesPlayed > 0) {
      progress.entriesPlayed += step.entriesPlayed;
      progress.framesRendered = renderer.FramesRendered();
      if (hooks.progress) hooks.progress(progress);
      // Stopping here skips RenderToEnd, so the entries just queued are not played out.
      if (hooks.stop && hooks.stop()) return false;
    } else if (!step.cursorMoved) {
      // A note is waiting: nothing changes before the next tick.
      renderer.RenderTick();
    }
  }
  renderer.RenderToEnd(tailMs);
  return true;
}

std::vector<int16_t> RenderSong(const std::vector<std::string>& entries, int loops,
                                int sampleRateHz, int tailMs) {
  std::vector<int16_t> samples;
  StreamSong(entries, loops, sampleRateHz, AppendTo(samples), tailMs);
  return samples;
}

}  // namespace zivolo
