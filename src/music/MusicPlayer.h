// The music-string player: reads texts of one-letter commands ("L8 o2C ",
// "MB", "T180 CDE"), turns every note and rest into timed entries of the note
// queue and keeps its settings (octave, length, tempo, articulation, mode)
// from one call to the next.
//
// The language: blanks and tabs are ignored everywhere (also inside numbers),
// letters in either case. Notes A..G (with "#"/"+" or "-", a length 0..64 and
// dots), "L" 1..64, "O" 0..6, "P" 0..64 (dots), "T" 32..255, "N" 0..84 (a
// length 0..64 that begins with a sign, as in "N37+8", and dots), "<", ">",
// "M" F/B/N/L/S (the ranges are the song language's, music/SongLanguage.h).
// A number is an optional sign and up to four digits (five when only blanks
// follow the fifth up to the end of the text); a command uses its low 8 bits,
// so 257 acts as 1 and -1 as 255. ";" may follow a number, a note letter or
// its accidental and ends that command.
//
// An invalid text runs as if it ended where its faulty command starts: the
// commands before the fault take effect (including starting the output and the
// foreground wait), the faulty command and everything after it do not. play()
// reports that in its result and as one line on the diagnostics stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

#include "music/NoteQueue.h"
#include "music/SongLanguage.h"

namespace zivolo {

enum class Articulation : uint8_t { kNormal, kLegato, kStaccato };
enum class PlayMode : uint8_t { kForeground, kBackground };

struct MusicState {
  int octave = 4;
  int defaultLength = 4;
  int tempo = kSongTempo;
  Articulation articulation = Articulation::kNormal;
  PlayMode mode = PlayMode::kForeground;
};

// What became of one text: either all of it ran, or it stopped at a fault.
struct PlayResult {
  bool ok = true;
  // 0-based index of the first character the reader could not accept: the
  // character where a command was expected, the bad accidental, the character
  // after "M", the "=" or ";", the fifth digit of an over-long number, the first
  // character (sign or digit) of a number out of range, or, for a missing
  // number, whatever stands there instead; text.size() when the text ended
  // where more was needed.
  std::size_t faultPosition = 0;
  std::string reason;  // e.g. "octave out of range 0..6"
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

  // Where the one-line report of an invalid text goes; std::cerr unless set,
  // nullptr for none.
  void SetDiagnosticsStream(std::ostream* stream) { diagnostics_ = stream; }

 private:
  NoteQueue& queue_;
  MusicState state_;
  std::ostream* diagnostics_ = nullptr;  // std::cerr, set by the constructor
};

// Reads `text` without playing it: the same rules, the same faults.
PlayResult CheckMusicString(std::string_view text);

// One note or rest as the text writes it, with the settings it was read under
// and how long it lasts, so a reader of songs needs no copy of the timing.
struct WrittenNote {
  bool rest = false;
  int semitone = 0;  // C = 0 .. B = 11; 0 for a rest
  int octave = 0;    // 0 for a rest
  int length = 4;    // 1..64
  std::size_t dots = 0;
  int tempo = kSongTempo;
  Articulation articulation = Articulation::kNormal;
  uint32_t ticks = 0;       // the whole note, its gap included, or the rest
  uint32_t soundTicks = 0;  // of those, the tone; 0 for a rest
};

// Reads `text` as play() would from `state` on, without playing: `state`
// changes as play() would change it, and every note and rest is handed to
// `written` (which may be empty) in order.
PlayResult ReadMusicString(std::string_view text, MusicState& state,
                           const std::function<void(const WrittenNote&)>& written);

// Every report of an invalid music string says the fault in this one form:
// the text quoted (quotes, backslashes and unprintable bytes escaped), the
// index of the fault and the reason,
//   "L8 o2X " at index 6: not a note
// `result` is what playing `prefixLength` bytes and then `text` gave (playback
// plays "MB" before an entry); the index counts within `text`.
std::string QuotedFault(std::string_view text, const PlayResult& result,
                        std::size_t prefixLength = 0);

// The same after what it is: invalid music string "L8 o2X " at index 6: not a note
std::string DescribeFault(std::string_view text, const PlayResult& result,
                          std::size_t prefixLength = 0);

}  // namespace zivolo
