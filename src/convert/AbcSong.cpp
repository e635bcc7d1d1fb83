// An ABC book's tune as a song: the tune chosen, its melody in playing order
// (Abc.h) on the tune's own clock, written by the one planner every reader
// uses (Melody.h).
#include "convert/Abc.h"
#include "convert/Conversion.h"
#include "convert/Melody.h"
#include "convert/SongBuilder.h"

namespace zivolo {

namespace {

// Notes unfolded from the repeats before the reader stops: well past what a
// song holds, so the planner's notice counts what is left out, yet bounded.
constexpr std::size_t kMostNotes = 4 * kSongEntries;

Melody MelodyOf(const AbcMelody& abc) {
  const auto seconds = [&abc](double wholes) { return AbcSeconds(abc.tempos, wholes); };
  Melody melody;
  melody.clockOwner = "the tune's";
  for (const AbcMelodyNote& note : abc.notes) {
    const double start = seconds(note.start);
    melody.notes.push_back(MelodyNote{start, seconds(note.start + note.length) - start, note.key});
  }
  for (const AbcTempo& tempo : abc.tempos) {
    melody.tempos.push_back(MelodyTempo{seconds(tempo.at), tempo.quartersPerMinute});
  }
  melody.endSeconds = seconds(abc.end);
  melody.notesLeftOut = abc.notesLeftOut;
  return melody;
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
  AbcMelody melody = AbcPlayingOrder(tune.elements, tune.partOrder, kMostNotes);
  melody.notesLeftOut += tune.notesBeyond;
  if (melody.notes.empty()) {
    return Failed("tune " + std::to_string(tune.number) + " plays no notes");
  }
  std::vector<std::string> notices = std::move(tune.notices);
  notices.insert(notices.end(), melody.notices.begin(), melody.notices.end());
  ConvertedSong song = SongFromMelody(MelodyOf(melody), std::move(notices));
  // Whatever the planner could not place, a song is never empty without a
  // word: the caller would write a file of no notes.
  if (song.error.empty() && song.entries.empty()) {
    return Failed("tune " + std::to_string(tune.number) + " plays no notes");
  }
  return song;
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
