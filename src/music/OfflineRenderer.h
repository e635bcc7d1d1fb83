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
// A sink that appends every block to `samples`.
SampleSink AppendTo(std::vector<int16_t>& samples);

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
  // The engine, for a caller that taps or steers its speaker.
  AudioEngine& Engine() { return engine_; }

  // The player's play; its waits render samples.
  PlayResult Play(std::string_view text);
  // Renders up to and including the next tick, or one tick's length of
  // samples while the queue is stopped.
  void RenderTick();
  void RenderFrames(uint64_t frames);
  // Renders until the queue has played everything and stopped.
  void RenderUntilStopped();
  // The end of a render: until the queue has stopped, then `tailMs` more.
  void RenderToEnd(int tailMs);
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

}  // namespace zivolo
