// Feeds arbitrary bytes to the music-string reader, both through
// CheckMusicString and through a real player on a queue whose waits run the
// tick, and checks that the two agree and that a fault lies inside the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "music/MusicPlayer.h"
#include "music/NoteQueue.h"
#include "music/ToneOutput.h"

namespace {

class SilentOutput final : public zivolo::ToneOutput {
 public:
  void SpeakerOn() override {}
  void SetFrequency(uint16_t) override {}
  void SpeakerOff() override {}
};

void Require(bool condition) {
  if (!condition) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const zivolo::PlayResult checked = zivolo::CheckMusicString(text);
  Require(checked.faultPosition <= text.size());
  Require(checked.ok == checked.reason.empty());

  SilentOutput output;
  zivolo::NoteQueue queue(output);
  // A text may queue more than the ring holds: the waits drain it by ticking.
  queue.SetWaitHook([&queue] { queue.Tick(); });
  zivolo::MusicPlayer player(queue);
  player.SetDiagnosticsStream(nullptr);
  const zivolo::PlayResult played = player.play(text);
  Require(played.ok == checked.ok);
  Require(played.faultPosition == checked.faultPosition);
  Require(played.reason == checked.reason);

  const zivolo::MusicState& state = player.State();
  Require(state.octave >= 0 && state.octave <= 6);
  Require(state.defaultLength >= 1 && state.defaultLength <= 64);
  Require(state.tempo >= 32 && state.tempo <= 255);
  Require(queue.WaitingNotes() <= zivolo::kQueueCapacity);
  if (state.mode == zivolo::PlayMode::kForeground) {
    Require(!queue.Busy());
  }
  // Whatever was queued plays out and the output stops.
  for (int tick = 0; queue.Running() && tick < 40 * 10000; ++tick) {
    queue.Tick();
  }
  Require(!queue.Running());
  Require(queue.WaitingNotes() == 0);
  return 0;
}
