// The sound engine without a device or real time: renders music strings and
// songs to samples as fast as the machine goes, for tests and for writing
// audio files.
//
// A renderer owns an AudioEngine and a MusicPlayer on its queue. Wherever the
// player would wait for the tick (a full queue, a foreground text) the
// renderer renders samples instead, one tick at a time, so the result is the
// sound the program makes with the same texts, sample for sample. Samples go
// out in blocks to a sink, so an hour-long render needs no more memory than a
// minute of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "music/AudioEngine.h"
#include "music/MusicPlayer.h"

namespace zivolo {

// Receives the rendered samples in order, in blocks of any size.
using SampleSink = std::function<void(std::span<const int16_t> samples)>;

// What is rendered after the music has stopped: the speaker's decay and some
// silence.
inline constexpr int kDefaultTailMs = 200;

class OfflineRenderer {
 public:
  OfflineRenderer(int sampleRateHz, SampleSink sink);
  // Hands the last block to the sink.
  ~OfflineRenderer();
  OfflineRenderer(const OfflineRenderer&) = delete;
  OfflineRenderer& operator=(const OfflineRenderer&) = delete;

  MusicPlayer& Player() { return player_; }
  AudioEngine& Engine() { return engine_; }

  // The player's play; its waits render samples.
  PlayResult Play(std::string_view text);
  // Renders up to and including the next tick, or one tick's length of
  // samples while the queue is stopped.
  void RenderTick();
  void RenderFrames(uint64_t frames);
  // Renders until the queue has played everything and stopped.
  void RenderUntilStopped();
  // Hands the samples rendered so far to the sink.
  void Flush();

  uint64_t FramesRendered() const { return engine_.FramesRendered(); }

 private:
  static constexpr std::size_t kBlockFrames = 4800;

  void MakeRoom(std::size_t frames);

  AudioEngine engine_;
  MusicPlayer player_;
  SampleSink sink_;
  std::vector<int16_t> block_;
  std::size_t blockUsed_ = 0;
};

// Plays the texts one after the other, as the program would hand them to its
// player, renders until the music has stopped and then `tailMs` more.
void StreamMusic(const std::vector<std::string>& texts, int sampleRateHz, const SampleSink& sink,
                 int tailMs = kDefaultTailMs);
std::vector<int16_t> RenderMusic(const std::vector<std::string>& texts, int sampleRateHz,
                                 int tailMs = kDefaultTailMs);

struct PlaybackProgress {
  int64_t entriesPlayed = 0;  // over all loops
  int64_t entriesTotal = 0;   // song length times loops
  uint64_t framesRendered = 0;
};

// Ways to steer a song render: progress after every entry, an early stop (a
// failed write, a signal), and silence for the player's one-line report of
// each invalid entry (a caller that reports them once itself).
struct PlaybackHooks {
  std::function<void(const PlaybackProgress&)> progress;  // may be empty
  std::function<bool()> stop;                             // may be empty
  bool quiet = false;
  // Called once with the renderer before the song starts, to tap or steer
  // its speaker (more bits, the tones' timing alone); may be empty.
  std::function<void(OfflineRenderer&)> prepare;
};

// Plays a song as playback does: "MB" and the next entry each time no note is
// waiting any more, entry 1 again after the last, `loops` times through. The
// song ends at its first empty entry. True when the render ran to its end;
// false when `hooks.stop` ended it (the samples rendered so far have then
// been handed to the sink).
bool StreamSong(const std::vector<std::string>& entries, int loops, int sampleRateHz,
                const SampleSink& sink, int tailMs = kDefaultTailMs,
                const PlaybackHooks& hooks = {});
std::vector<int16_t> RenderSong(const std::vector<std::string>& entries, int loops,
                                int sampleRateHz, int tailMs = kDefaultTailMs);

}  // namespace zivolo
