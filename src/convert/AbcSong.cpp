// An ABC book's tune as a song: the tune chosen, its melody in playing order
// (Abc.h), written as song entries that start every note within a few
// milliseconds of the tune's own clock.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>

#include "convert/Abc.h"
#include "convert/Conversion.h"
#include "convert/Rtttl.h"
#include "convert/SongBuilder.h"

namespace zivolo {

namespace {

// Notes unfolded from the repeats before the writer stops: well past what a
// song holds, so its notice counts what is left out, yet bounded.
constexpr std::size_t kMostNotes = 4 * kSongEntries;
constexpr int kNotesPerOctave = 12;
// MIDI key of the song's octave 0's C (65 Hz).
constexpr int kLowestKey = 36;

int64_t Abs(int64_t v) {
  return v < 0 ? -v : v;
}

struct Piece {
  int length;
  bool dotted;
  int64_t ticks;
};

// The lengths the song has, and what each lasts at a tempo: as a rest
// (also a note held in legato) or as a note with its gap. Each tempo's are
// read once.
class Lengths {
 public:
  const std::vector<Piece>& At(int tempo, bool note) {
    std::vector<Piece>& pieces = (note ? notes_ : rests_)[static_cast<std::size_t>(tempo)];
    if (pieces.empty()) {
      for (int length = kLongestLength; length <= kShortestLength; length *= 2) {
        for (const bool dotted : {false, true}) {
          const std::string entry =
              note ? NoteEntry(0, kLowestOctave, length, dotted) : RestEntry(length, dotted);
          pieces.push_back(Piece{length, dotted, ReadAtTempo(entry, tempo).ticks});
        }
      }
    }
    return pieces;
  }

  // The one note whose entry comes nearest `ticks` at `tempo`.
  Piece NearestNote(int tempo, int64_t ticks) {
    const std::vector<Piece>& notes = At(tempo, true);
    const Piece* best = &notes.front();
    for (const Piece& p : notes) {
      if (Abs(p.ticks - ticks) < Abs(best->ticks - ticks)) best = &p;
    }
    return *best;
  }

 private:
  std::array<std::vector<Piece>, kHighestTempo + 1> notes_;
  std::array<std::vector<Piece>, kHighestTempo + 1> rests_;
};

// The fewest pieces whose ticks come to `ticks` as near as the lengths
// allow (within `slack` of the nearest sum there is), the last of them
// taken from `last`.
std::vector<Piece> Decompose(int64_t ticks, const std::vector<Piece>& middle,
                             const std::vector<Piece>& last, int64_t slack) {
  std::vector<Piece> pieces;
  if (ticks <= 0) return pieces;
  uint32_t longest = 0;
  const Piece* longestPiece = nullptr;
  for (const Piece& p : middle) {
    if (p.ticks > longest) {
      longest = p.ticks;
      longestPiece = &p;
    }
  }
  // Whole stretches of the longest length first, then the search below.
  while (longestPiece != nullptr && ticks > 3 * static_cast<int64_t>(longest)) {
    pieces.push_back(*longestPiece);
    ticks -= longest;
  }
  // For each sum, the fewest middle pieces that make it.
  const auto limit = static_cast<std::size_t>(ticks + 64);
  constexpr int kNone = std::numeric_limits<int>::max();
  std::vector<int> fewest(limit + 1, kNone);
  std::vector<int> via(limit + 1, -1);
  fewest[0] = 0;
  for (std::size_t sum = 1; sum <= limit; ++sum) {
    for (std::size_t p = 0; p < middle.size(); ++p) {
      const std::size_t t = middle[p].ticks;
      if (t == 0 || t > sum || fewest[sum - t] == kNone) continue;
      if (fewest[sum - t] + 1 < fewest[sum]) {
        fewest[sum] = fewest[sum - t] + 1;
        via[sum] = static_cast<int>(p);
      }
    }
  }
  // The last piece, then the middle ones before it.
  int64_t bestError = std::numeric_limits<int64_t>::max();
  for (const Piece& end : last) {
    for (std::size_t before = 0; before + end.ticks <= limit; ++before) {
      if (fewest[before] == kNone) continue;
      bestError = std::min(bestError, Abs(static_cast<int64_t>(before + end.ticks) - ticks));
    }
  }
  // Nothing at all may be nearest, for a rest of a few ticks.
  if (pieces.empty() && ticks <= std::max(bestError, slack)) return pieces;
  int bestCount = kNone;
  std::size_t bestBefore = 0;
  const Piece* bestLast = nullptr;
  for (const Piece& end : last) {
    for (std::size_t before = 0; before + end.ticks <= limit; ++before) {
      if (fewest[before] == kNone) continue;
      const int64_t error = Abs(static_cast<int64_t>(before + end.ticks) - ticks);
      if (error > std::max(bestError, slack)) continue;
      if (fewest[before] + 1 < bestCount) {
        bestCount = fewest[before] + 1;
        bestBefore = before;
        bestLast = &end;
      }
    }
  }
  for (std::size_t sum = bestBefore; sum > 0;) {
    const Piece& p = middle[static_cast<std::size_t>(via[sum])];
    pieces.push_back(p);
    sum -= p.ticks;
  }
  if (bestLast) pieces.push_back(*bestLast);
  return pieces;
}

constexpr int64_t kSlackTicks = 4;

std::string Padded(std::string_view text) {
  std::string entry(text);
  entry.resize(kEntryLength, ' ');
  return entry;
}

// Every note starts within this many ticks of the tune's clock: 8 ticks
// are 14 ms, and the clock's own times fall between whole ticks.
constexpr int64_t kOnsetBoundTicks = 7;
// How far ahead a change of tempo looks for the one that lasts longest.
constexpr std::size_t kLookAhead = 64;

int64_t Sum(const std::vector<Piece>& pieces) {
  int64_t sum = 0;
  for (const Piece& p : pieces) sum += p.ticks;
  return sum;
}

int SongTempoOf(double quartersPerMinute) {
  return std::clamp(static_cast<int>(std::lround(TempoOfBeats(quartersPerMinute))), kLowestTempo,
                    kHighestTempo);
}

// Writes the melody note by note against the tune's clock in player ticks.
// Each note is one entry where one comes within the bound of the note's
// end, which is where the next starts; the tempo stays as long as that
// holds, and where it no longer does, the tempo near the tune's own that
// keeps the most notes ahead within the bound takes over. A note no one
// length can say (longer than a dotted whole, say) is several entries of
// its pitch held together in legato, the last played as any other so that
// its gap parts it from the next note. Rests fill the time between notes.
class MelodyWriter {
 public:
  explicit MelodyWriter(const AbcMelody& melody) : melody_(melody) {}

  ConvertedSong Write(std::vector<std::string> notices) {
    std::size_t tempo = 0;
    int moved = 0;
    for (std::size_t i = 0; i < melody_.notes.size(); ++i) {
      const AbcMelodyNote& note = melody_.notes[i];
      while (tempo < melody_.tempos.size() && melody_.tempos[tempo].at <= note.start) {
        ideal_ = SongTempoOf(melody_.tempos[tempo].quartersPerMinute);
        song_.Tempo(BestTempo(i, StartOf(i), ideal_));
        ++tempo;
      }
      if (song_.Full()) {
        song_.LeaveOut(true);
        continue;
      }
      if (RestBefore(i)) WriteRest(StartOf(i) - Position());
      int key = note.key;
      while (key < kLowestKey) key += kNotesPerOctave;
      while (key >= kLowestKey + (kHighestOctave + 1) * kNotesPerOctave) key -= kNotesPerOctave;
      if (key != note.key) ++moved;
      WriteNote(i, (key - kLowestKey) % kNotesPerOctave, (key - kLowestKey) / kNotesPerOctave);
    }
    if (!song_.Full()) WriteRest(TicksAt(melody_.end) - Position());
    CountNotice(notices, moved, "note", "notes", " outside the song's octaves moved into them");
    return std::move(song_).Finish(std::move(notices));
  }

 private:
  int64_t TicksAt(double wholes) const {
    return static_cast<int64_t>(
        std::llround(AbcSeconds(melody_.tempos, wholes) * kPlayerTicksPerSecond));
  }
  int64_t StartOf(std::size_t i) const { return TicksAt(melody_.notes[i].start); }
  int64_t EndOf(std::size_t i) const {
    return TicksAt(melody_.notes[i].start + melody_.notes[i].length);
  }
  int64_t Position() const { return static_cast<int64_t>(song_.Position()); }
  // Whether the tune rests before note `i`: notes that follow one another
  // are never parted by a rest the tune does not have.
  bool RestBefore(std::size_t i) const {
    const AbcMelodyNote& note = melody_.notes[i];
    if (i == 0) return note.start > 0;
    const AbcMelodyNote& before = melody_.notes[i - 1];
    return note.start > before.start + before.length;
  }

  // How many notes from the `first` on, each one entry at `tempo`, start
  // within the bound when the first starts at `position`.
  std::size_t Keeps(std::size_t first, int tempo, int64_t position) {
    std::size_t kept = 0;
    for (std::size_t i = first; i < melody_.notes.size() && kept < kLookAhead; ++i, ++kept) {
      // A rest before the note, where the tune has one, is as near its
      // time as a rest comes.
      if (RestBefore(i)) position = StartOf(i);
      position += lengths_.NearestNote(tempo, EndOf(i) - position).ticks;
      if (Abs(position - EndOf(i)) > kOnsetBoundTicks) break;
    }
    return kept;
  }

  // The tempo near `ideal` that keeps the most notes from the `first` on
  // within the bound; of those, the nearest `ideal`.
  int BestTempo(std::size_t first, int64_t position, int ideal) {
    int best = ideal;
    std::size_t bestKept = 0;
    // The tempos near enough to be that tempo to the ear, as for a ring
    // tone.
    const int spread = TempoSpread(ideal);
    for (int distance = 0; distance <= spread; ++distance) {
      for (const int t : {ideal - distance, ideal + distance}) {
        if (t < kLowestTempo || t > kHighestTempo) continue;
        const std::size_t kept = Keeps(first, t, position);
        if (kept > bestKept) {
          bestKept = kept;
          best = t;
        }
      }
    }
    return best;
  }

  void WriteRest(int64_t ticks) {
    const std::vector<Piece>& rests = lengths_.At(song_.CurrentTempo(), false);
    for (const Piece& p : Decompose(ticks, rests, rests, kSlackTicks)) {
      song_.Rest(p.length, p.dotted);
    }
  }

  void WriteNote(std::size_t i, int semitone, int octave) {
    const int64_t ticks = EndOf(i) - Position();
    Piece one = lengths_.NearestNote(song_.CurrentTempo(), ticks);
    if (Abs(one.ticks - ticks) > kOnsetBoundTicks) {
      const int tempo = BestTempo(i, Position(), ideal_);
      const Piece there = lengths_.NearestNote(tempo, ticks);
      if (Abs(there.ticks - ticks) < Abs(one.ticks - ticks)) {
        song_.Tempo(tempo);
        one = there;
      }
    }
    if (Abs(one.ticks - ticks) > kOnsetBoundTicks) {
      const int tempo = song_.CurrentTempo();
      const std::vector<Piece> several =
          Decompose(ticks, lengths_.At(tempo, false), lengths_.At(tempo, true), kSlackTicks);
      if (several.size() > 1 && Abs(Sum(several) - ticks) < Abs(one.ticks - ticks)) {
        song_.Rest(Padded("ML"));
        for (std::size_t p = 0; p + 1 < several.size(); ++p) {
          song_.Note(semitone, octave, several[p].length, several[p].dotted);
        }
        song_.Rest(Padded("MN"));
        song_.Note(semitone, octave, several.back().length, several.back().dotted);
        return;
      }
    }
    song_.Note(semitone, octave, one.length, one.dotted);
  }

  const AbcMelody& melody_;
  SongBuilder song_;
  Lengths lengths_;
  int ideal_ = kSongTempo;
};

struct Chosen {
  std::string error;
  std::vector<std::string_view> lines;
  std::vector<AbcTuneLines> tunes;
  const AbcTuneLines* tune = nullptr;
};

Chosen ChooseTune(std::string_view text, std::optional<int> number) {
  Chosen chosen;
  chosen.lines = AbcLines(text);
  chosen.tunes = FindAbcTunes(chosen.lines);
  if (chosen.tunes.empty()) {
    chosen.error = "no tune: each tune of ABC starts with a line X: and its number";
    return chosen;
  }
  if (!number) {
    chosen.tune = &chosen.tunes.front();
    return chosen;
  }
  for (const AbcTuneLines& tune : chosen.tunes) {
    if (tune.number == *number) {
      chosen.tune = &tune;
      return chosen;
    }
  }
  chosen.error =
      "no tune X: " + std::to_string(*number) + " (" +
      Count(static_cast<int>(chosen.tunes.size()), "tune", "tunes") +
      ", X: " + std::to_string(chosen.tunes.front().number) +
      (chosen.tunes.size() > 1 ? " to " + std::to_string(chosen.tunes.back().number) + ")" : ")");
  return chosen;
}

ConvertedSong Failed(const std::string& what) {
  return ConvertedSong{"ABC: " + what, {}, {}};
}

}  // namespace

ConvertedSong SongFromAbc(std::string_view text, const AbcTuneChoice& choice) {
  const Chosen chosen = ChooseTune(text, choice.tune);
  if (!chosen.error.empty()) return Failed(chosen.error);
  AbcParsedTune tune = ParseAbcTune(chosen.lines, *chosen.tune, choice.voice);
  if (!tune.error.empty()) return Failed(tune.error);
  AbcMelody melody = AbcPlayingOrder(tune.elements, kMostNotes);
  if (melody.notes.empty()) {
    return Failed("tune " + std::to_string(tune.number) + " plays no notes");
  }
  std::vector<std::string> notices = std::move(tune.notices);
  notices.insert(notices.end(), melody.notices.begin(), melody.notices.end());
  return MelodyWriter(melody).Write(std::move(notices));
}

AbcTunes AbcTunesOf(std::string_view text) {
  AbcTunes tunes;
  const Chosen chosen = ChooseTune(text, std::nullopt);
  if (!chosen.error.empty()) {
    tunes.error = "ABC: " + chosen.error;
    return tunes;
  }
  for (const AbcTuneLines& tune : chosen.tunes) {
    tunes.tunes.push_back(AbcTune{tune.number, tune.title, tune.voices});
  }
  return tunes;
}

}  // namespace zivolo
