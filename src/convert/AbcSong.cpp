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

// The lengths the song has, and what each lasts at `tempo`: as a rest
// (also a note held in legato) or as a note with its gap.
std::vector<Piece> PiecesAt(int tempo, bool note) {
  std::vector<Piece> pieces;
  for (int length = kLongestLength; length <= kShortestLength; length *= 2) {
    for (const bool dotted : {false, true}) {
      const std::string entry =
          note ? NoteEntry(0, kLowestOctave, length, dotted) : RestEntry(length, dotted);
      pieces.push_back(Piece{length, dotted, ReadAtTempo(entry, tempo).ticks});
    }
  }
  return pieces;
}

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

// Rests that fill `ticks`.
void WriteRest(SongBuilder& song, int64_t ticks) {
  const std::vector<Piece> rests = PiecesAt(song.CurrentTempo(), false);
  for (const Piece& p : Decompose(ticks, rests, rests, kSlackTicks)) song.Rest(p.length, p.dotted);
}

// Every note starts within this many ticks of the tune's clock (8 ticks are
// 14 ms).
constexpr int64_t kOnsetBoundTicks = 8;
// The whole tempos either side of the tune's own that a note may be played
// at: near enough to be that tempo to the ear.
constexpr int kTempoSpreadAbc = 3;

int64_t Sum(const std::vector<Piece>& pieces) {
  int64_t sum = 0;
  for (const Piece& p : pieces) sum += p.ticks;
  return sum;
}

// The one entry whose note comes nearest `ticks` at `tempo`.
Piece NearestNote(int tempo, int64_t ticks) {
  const std::vector<Piece> notes = PiecesAt(tempo, true);
  const Piece* best = &notes.front();
  for (const Piece& p : notes) {
    if (Abs(p.ticks - ticks) < Abs(best->ticks - ticks)) best = &p;
  }
  return *best;
}

// A note that lasts `ticks`: one entry, at the tempo in effect or, where
// that ends it too far from its time, at the tempo near the tune's own
// (`ideal`) that ends it nearest; where no one length comes near enough,
// several of its pitch held together in legato, the last played as any
// other so that its gap parts it from the next note.
void WriteNote(SongBuilder& song, int semitone, int octave, int64_t ticks, int ideal) {
  int tempo = song.CurrentTempo();
  Piece one = NearestNote(tempo, ticks);
  if (Abs(one.ticks - ticks) > kOnsetBoundTicks) {
    for (int t = std::max(kLowestTempo, ideal - kTempoSpreadAbc);
         t <= std::min(kHighestTempo, ideal + kTempoSpreadAbc); ++t) {
      const Piece tried = NearestNote(t, ticks);
      if (Abs(tried.ticks - ticks) < Abs(one.ticks - ticks)) {
        one = tried;
        tempo = t;
      }
    }
  }
  if (Abs(one.ticks - ticks) <= kOnsetBoundTicks) {
    song.Tempo(tempo);
    song.Note(semitone, octave, one.length, one.dotted);
    return;
  }
  const int current = song.CurrentTempo();
  const std::vector<Piece> several =
      Decompose(ticks, PiecesAt(current, false), PiecesAt(current, true), kSlackTicks);
  if (several.size() <= 1 || Abs(Sum(several) - ticks) >= Abs(one.ticks - ticks)) {
    song.Tempo(tempo);
    song.Note(semitone, octave, one.length, one.dotted);
    return;
  }
  song.Rest(Padded("ML"));
  for (std::size_t i = 0; i + 1 < several.size(); ++i) {
    song.Note(semitone, octave, several[i].length, several[i].dotted);
  }
  song.Rest(Padded("MN"));
  song.Note(semitone, octave, several.back().length, several.back().dotted);
}

int SongTempoOf(double quartersPerMinute) {
  return std::clamp(static_cast<int>(std::lround(TempoOfBeats(quartersPerMinute))), kLowestTempo,
                    kHighestTempo);
}

// The tempo near `ideal` at which the first notes, each one entry, keep
// nearest their time.
int StartingTempo(const AbcMelody& melody, int ideal,
                  const std::function<int64_t(double)>& ticksAt) {
  int best = ideal;
  int64_t bestDrift = std::numeric_limits<int64_t>::max();
  for (int t = std::max(kLowestTempo, ideal - kTempoSpreadAbc);
       t <= std::min(kHighestTempo, ideal + kTempoSpreadAbc); ++t) {
    int64_t drift = 0;
    for (std::size_t i = 0; i < melody.notes.size() && i < 64; ++i) {
      const AbcMelodyNote& note = melody.notes[i];
      const int64_t own = ticksAt(note.start + note.length) - ticksAt(note.start);
      drift += NearestNote(t, own).ticks - own;
    }
    if (Abs(drift) < bestDrift) {
      bestDrift = Abs(drift);
      best = t;
    }
  }
  return best;
}

ConvertedSong SongOfMelody(const AbcMelody& melody, std::vector<std::string> notices) {
  SongBuilder song;
  const std::function<int64_t(double)> ticksAt = [&](double wholes) {
    return static_cast<int64_t>(
        std::llround(AbcSeconds(melody.tempos, wholes) * kPlayerTicksPerSecond));
  };
  std::size_t tempo = 0;
  int ideal = kSongTempo;
  int moved = 0;
  for (std::size_t i = 0; i < melody.notes.size(); ++i) {
    const AbcMelodyNote& note = melody.notes[i];
    while (tempo < melody.tempos.size() && melody.tempos[tempo].at <= note.start) {
      ideal = SongTempoOf(melody.tempos[tempo].quartersPerMinute);
      song.Tempo(i == 0 ? StartingTempo(melody, ideal, ticksAt) : ideal);
      ++tempo;
    }
    if (song.Full()) {
      song.LeaveOut(true);
      continue;
    }
    WriteRest(song, ticksAt(note.start) - static_cast<int64_t>(song.Position()));
    int key = note.key;
    while (key < kLowestKey) key += kNotesPerOctave;
    while (key >= kLowestKey + (kHighestOctave + 1) * kNotesPerOctave) key -= kNotesPerOctave;
    if (key != note.key) ++moved;
    const int64_t end = ticksAt(note.start + note.length);
    WriteNote(song, (key - kLowestKey) % kNotesPerOctave, (key - kLowestKey) / kNotesPerOctave,
              end - static_cast<int64_t>(song.Position()), ideal);
  }
  if (!song.Full()) WriteRest(song, ticksAt(melody.end) - static_cast<int64_t>(song.Position()));
  CountNotice(notices, moved, "note", "notes", " outside the song's octaves moved into them");
  return std::move(song).Finish(std::move(notices));
}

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
  return SongOfMelody(melody, std::move(notices));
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
