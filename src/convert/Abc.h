// ABC tunes, read in three steps that know nothing of one another's work:
//
//   1. ParseAbcTune reads one tune of a book (its header, then the music of
//      the voice chosen) into written order: notes and rests with their
//      pitch and length already worked out (key, accidentals to the bar
//      line, unit length, broken rhythm, tuplets), bar lines with their
//      repeats and endings, and tempo changes.
//   2. AbcPlayingOrder unfolds the repeats and endings into the order a
//      player plays them, joins tied notes, and gives the melody: notes with
//      a start and a length in whole notes and a MIDI key, and the tempo map.
//   3. SongFromAbc (AbcSong.cpp) hands that melody, in seconds, to the one
//      planner that writes every reader's melody as a song (Melody.h).
//
// Lengths are in whole notes (a quarter is 0.25); keys are MIDI note
// numbers, middle C (ABC's "C") 60.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/Conversion.h"

namespace zivolo {

// A quarter note 120 a minute where a tune says no tempo, as players take it.
inline constexpr double kAbcDefaultQuartersPerMinute = 120;

struct AbcElement {
  enum class Kind { kNote, kRest, kBar, kTempo, kPart };
  Kind kind = Kind::kNote;
  double length = 0;  // whole notes, for a note or rest
  int key = 60;       // a note's
  bool tied = false;  // a note's tie to the next
  // A bar line: whether it ends a repeat, starts one, closes a section (a
  // double or thin-thick bar), and the endings that start after it.
  bool repeatEnd = false;
  bool repeatStart = false;
  bool sectionEnd = false;
  uint32_t endings = 0;          // EndingBit of each
  double quartersPerMinute = 0;  // a tempo change's
  char part = 0;                 // the label of the part that starts here (P: in the music)
};

inline constexpr int kMostEndings = 32;
constexpr uint32_t EndingBit(int n) {
  return uint32_t{1} << (n - 1);
}

struct AbcParsedTune {
  std::string error;  // "line L, column C: what"; then nothing else is meaningful
  int number = 0;
  std::string title;
  std::vector<std::string> voices;  // ids in order of appearance; empty: one unnamed voice
  std::string voice;                // the one read
  std::vector<AbcElement> elements;
  std::string partOrder;  // the header's P:, unfolded ("AABB"); empty: the written order
  int notesBeyond = 0;    // notes after the most elements a tune keeps, counted only
  std::vector<std::string> notices;
};

// The tunes of a book: their X: numbers, titles, voices and first lines.
struct AbcTuneLines {
  int number = 0;
  std::string title;
  std::vector<std::string> voices;
  std::size_t firstLine = 0;  // 0-based index into the book's lines
  std::size_t endLine = 0;    // one past its last
  // The book's own header, fields that hold for every tune (a unit length,
  // a meter, a tempo): the lines before the first blank line or tune.
  std::size_t bookHeaderEnd = 0;
};

std::vector<std::string_view> AbcLines(std::string_view text);
std::vector<AbcTuneLines> FindAbcTunes(const std::vector<std::string_view>& lines);

// Tune `tune` of the book (its lines from FindAbcTunes), the voice `voice`
// or, without one, the first.
AbcParsedTune ParseAbcTune(const std::vector<std::string_view>& lines, const AbcTuneLines& tune,
                           const std::optional<std::string>& voice);

struct AbcMelodyNote {
  double start = 0;   // whole notes from the start
  double length = 0;  // whole notes
  int key = 60;
};

struct AbcTempo {
  double at = 0;  // whole notes from the start
  double quartersPerMinute = kAbcDefaultQuartersPerMinute;
};

struct AbcMelody {
  std::vector<AbcMelodyNote> notes;  // in time order, none overlapping
  std::vector<AbcTempo> tempos;      // the first at 0
  double end = 0;                    // where the music ends, rests included
  int notesLeftOut = 0;              // past the most notes unfolded
  std::vector<std::string> notices;
};

// The elements in playing order, their parts in `partOrder` where it names
// some. At most `maxNotes` notes are unfolded, so repeats cannot make a
// melody without end; those after them are counted.
AbcMelody AbcPlayingOrder(const std::vector<AbcElement>& elements, const std::string& partOrder,
                          std::size_t maxNotes);

// Seconds from the start at `wholes` whole notes, through the tempo map.
double AbcSeconds(const std::vector<AbcTempo>& tempos, double wholes);

}  // namespace zivolo
