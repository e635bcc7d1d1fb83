// The music-string player: reads texts of one-letter commands ("L8 o2C ",
// "MB", "T180 CDE"), turns every note and rest into timed entries of the note
// queue and keeps its settings (octave, length, tempo, articulation, mode)
// from one call to the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "music/NoteQueue.h"

namespace zivolo {

enum class Articulation : uint8_t { kNormal, kLegato, kStaccato };
enum class PlayMode : uint8_t { kForeground, kBackground };

struct MusicState {
  int octave = 4;
  int defaultLength = 4;
  int tempo = 120;
  Articulation articulation = Articulation::kNormal;
  PlayMode mode = PlayMode::kForeground;
};

// What became of one text: either all of it ran, or it stopped at a fault.
struct PlayResult {
  bool ok = true;
  std::size_t faultPosition = 0;  // 0-based index of the faulty character
  std::string reason;             // e.g. "octave out of range"
};

class MusicPlayer {
 public:
  explicit MusicPlayer(NoteQueue& queue);

  // Runs the commands of `text`; an invalid text takes effect up to its fault,
  // returns normally and says so on stderr and in the result.
  PlayResult play(std::string_view text);
  // `waitingNotes` of the queue.
  uint16_t queuedNotes() const;

  const MusicState& State() const { return state_; }

 private:
  NoteQueue& queue_;
  MusicState state_;
};

// Reads `text` without playing it: the same rules, the same faults.
PlayResult CheckMusicString(std::string_view text);

}  // namespace zivolo
