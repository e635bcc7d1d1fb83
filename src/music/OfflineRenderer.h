// The sound engine without a device or real time: renders music strings and
// songs as fast as the machine goes, for tests and for writing audio files.
//
// A renderer owns an AudioEngine and a MusicPlayer on its queue. Wherever the
// player would wait for the tick (a full queue, a foreground text) the
// renderer renders samples instead, one tick at a time, so the result is the
// sound the program makes with the same texts, sample for sample. The sound
// goes to the sink the renderer is made with as it is rendered, so an
// hour-long render needs no more memory than a minute of it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "music/AudioEngine.h"
#include "music/MusicPlayer.h"
#include "music/SoundSink.h"

namespace zivolo {

// A sink that hands the sound on as 16-bit samples, rounded as the device's
// are, in order, in blocks of any size.
class Pcm16Stream final : public SoundSink {
 public:
  explicit Pcm16Stream(std::function<void(std::span<const int16_t> samples)> receive);
  void Levels(std::span<const double> levels) override;

 private:
  // The speaker hands its levels on in blocks of this size at most.
  static constexpr std::size_t kBlockFrames = 512;
  std::function<void(std::span<const int16_t>)> receive_;
  std::array<int16_t, kBlockFrames> block_ = {};
};

// A Pcm16Stream that appends every block to `samples`.
Pcm16Stream AppendingTo(std::vector<int16_t>& samples);

// What is rendered after the music has stopped: the speaker's decay and some
// silence.
inline constexpr int kDefaultTailMs = 200;

class OfflineRenderer {
 public:
  // `sink` outlives the renderer.
  OfflineRenderer(int sampleRateHz, SoundSink& sink);
  OfflineRenderer(const OfflineRenderer&) = delete;
  OfflineRenderer& operator=(const OfflineRenderer&) = delete;

  MusicPlayer& Player() { return player_; }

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

  uint64_t FramesRendered() const { return engine_.FramesRendered(); }

 private:
  AudioEngine engine_;
  MusicPlayer player_;
};

// Plays the texts one after the other, as the program would hand them to its
// player, renders until the music has stopped and then `tailMs` more.
void StreamMusic(const std::vector<std::string>& texts, int sampleRateHz, SoundSink& sink,
                 int tailMs = kDefaultTailMs);
// The same as 16-bit samples.
std::vector<int16_t> RenderMusic(const std::vector<std::string>& texts, int sampleRateHz,
                                 int tailMs = kDefaultTailMs);

}  // namespace zivolo
