// RTTTL as the firmware that plays it reads it: "name:d=4,o=5,b=125:8g,8p,
// a#.6", defaults in any order or missing (d=4, o=6, b=63 then), upper or
// lower case, blanks and line breaks anywhere between the characters that
// matter, the dot before or after the octave, "h" for b as some players
// take it.
//
// Time: b= is quarter notes a minute of real time, which the song's tempo is
// not (a quarter at T lasts 36000 / T ticks of 2048 / 1193180 s), so b=120 is
// T123.6, and where that is outside 32..255 the lengths are scaled by a power
// of two instead (b=320 quarters are T164.8 eighths). No whole tempo plays a
// ring tone's lengths exactly, so each note is given one of the tempos near
// that, with tempo entries between the notes where they change: the fewest
// that start every note within a few milliseconds of the ring tone's own
// clock, however long the tune (Rtttl.h says how near).
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <set>

#include "convert/Conversion.h"
#include "convert/Rtttl.h"
#include "convert/SongBuilder.h"

namespace zivolo {

namespace {

constexpr int kDefaultDuration = 4;
constexpr int kDefaultOctave = 6;
constexpr int kDefaultBeats = 63;

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

struct Fault {
  std::size_t position = 0;  // 0-based
  std::string what;
};

// Reads one section of the text, blanks skipped wherever they stand.
class Cursor {
 public:
  Cursor(std::string_view text, std::size_t begin, std::size_t end)
      : text_(text), pos_(begin), end_(end) {}
  bool AtEnd() {
    while (pos_ < end_ && IsSpace(text_[pos_])) ++pos_;
    return pos_ >= end_;
  }
  char Peek() { return AtEnd() ? '\0' : Lower(text_[pos_]); }
  std::size_t Where() { return AtEnd() ? end_ : pos_; }
  void Skip() { ++pos_; }
  bool Accept(char c) {
    if (Peek() != c) return false;
    ++pos_;
    return true;
  }
  // Up to `maxDigits` digits; empty when there is none.
  std::optional<int> Number(int maxDigits) {
    if (!IsDigit(Peek())) return std::nullopt;
    int value = 0;
    for (int i = 0; i < maxDigits && IsDigit(Peek()); ++i) {
      value = value * 10 + (text_[pos_] - '0');
      ++pos_;
    }
    return value;
  }

 private:
  std::string_view text_;
  std::size_t pos_;
  std::size_t end_;
};

std::string Unexpected(Cursor& cursor, std::string_view text, const char* expected) {
  const std::size_t at = cursor.Where();
  if (at >= text.size()) return std::string("the text ends where ") + expected + " should follow";
  const char c = text[at];
  const std::string shown = (c >= 0x21 && c < 0x7f)
                                ? std::string("'") + c + "'"
                                : "byte " + std::to_string(static_cast<unsigned char>(c));
  return shown + " where " + expected + " should be";
}

struct Defaults {
  int duration = kDefaultDuration;
  int octave = kDefaultOctave;
  int beats = kDefaultBeats;
};

class RtttlParser {
 public:
  explicit RtttlParser(std::string_view text) : text_(text) {}

  std::optional<Fault> Parse() {
    std::vector<std::size_t> colons;
    for (std::size_t i = 0; i < text_.size(); ++i) {
      if (text_[i] == ':') colons.push_back(i);
    }
    if (colons.size() > 2) return Fault{colons[2], "a third ':' (RTTTL is name:defaults:notes)"};
    std::size_t notesBegin = 0;
    if (colons.size() == 2) {
      if (auto fault = ParseDefaults(colons[0] + 1, colons[1])) return fault;
      notesBegin = colons[1] + 1;
    } else if (colons.size() == 1) {
      // One ':' leaves out a section: the defaults when the first part holds
      // none (a name), the name when it does.
      const std::string_view first = text_.substr(0, colons[0]);
      if (first.find('=') != std::string_view::npos) {
        if (auto fault = ParseDefaults(0, colons[0])) return fault;
      }
      notesBegin = colons[0] + 1;
    }
    return ParseNotes(notesBegin, text_.size());
  }

  const Defaults& DefaultsRead() const { return defaults_; }
  const std::vector<RtttlNote>& Notes() const { return notes_; }
  const std::vector<std::string>& Notices() const { return notices_; }

 private:
  std::optional<Fault> ParseDefaults(std::size_t begin, std::size_t end) {
    Cursor cursor(text_, begin, end);
    while (!cursor.AtEnd()) {
      if (cursor.Accept(',')) continue;
      const std::size_t keyAt = cursor.Where();
      const char key = cursor.Peek();
      if (key != 'd' && key != 'o' && key != 'b' && key != 'l' && key != 's') {
        return Fault{keyAt, Unexpected(cursor, text_, "d=, o= or b=")};
      }
      cursor.Skip();
      if (!cursor.Accept('=')) return Fault{cursor.Where(), Unexpected(cursor, text_, "'='")};
      if (key == 's') {
        // The style of the extended form: only the normal one is kept apart.
        const char style = cursor.Peek();
        if (style != 'n' && style != 'c' && style != 's') {
          return Fault{cursor.Where(), Unexpected(cursor, text_, "a style n, c or s")};
        }
        cursor.Skip();
        if (style != 'n') notices_.push_back("the style s= is left out: notes play normally");
        continue;
      }
      const std::size_t valueAt = cursor.Where();
      const std::optional<int> value = cursor.Number(5);
      if (!value) return Fault{valueAt, Unexpected(cursor, text_, "a number")};
      switch (key) {
        case 'd':
          if (!IsRtttlDuration(*value))
            return Fault{valueAt, "d= must be 1, 2, 4, 8, 16, 32 or 64"};
          defaults_.duration = *value;
          break;
        case 'o':
          if (*value < kLowestRtttlOctave || *value > kHighestRtttlOctave) {
            return Fault{valueAt, "o= must be 3..8"};
          }
          defaults_.octave = *value;
          break;
        case 'b':
          if (*value < 1 || *value > kHighestRtttlBeats)
            return Fault{valueAt, "b= must be 1..9999"};
          defaults_.beats = *value;
          break;
        default:  // l=, the repeat count: a song loops by itself
          notices_.push_back("the repeat count l= is left out: playback loops the song");
          break;
      }
      if (!cursor.AtEnd() && !cursor.Accept(',')) {
        return Fault{cursor.Where(), Unexpected(cursor, text_, "','")};
      }
    }
    return std::nullopt;
  }

  std::optional<Fault> ParseNotes(std::size_t begin, std::size_t end) {
    Cursor cursor(text_, begin, end);
    while (!cursor.AtEnd()) {
      if (auto fault = ParseNote(cursor)) return fault;
      if (!cursor.AtEnd() && !cursor.Accept(',')) {
        return Fault{cursor.Where(), Unexpected(cursor, text_, "',' or the end")};
      }
    }
    return std::nullopt;
  }

  std::optional<Fault> ParseNote(Cursor& cursor) {
    static constexpr std::array<int, 7> kLetterSemitone = {9, 11, 0, 2, 4, 5, 7};  // a..g
    RtttlNote note;
    note.duration = defaults_.duration;
    note.octave = defaults_.octave;
    const std::size_t durationAt = cursor.Where();
    if (const std::optional<int> duration = cursor.Number(2)) {
      if (!IsRtttlDuration(*duration)) {
        return Fault{durationAt, "a duration must be 1, 2, 4, 8, 16, 32 or 64"};
      }
      note.duration = *duration;
    }
    const char letter = cursor.Peek();
    if (letter == 'p') {
      note.rest = true;
    } else if (letter >= 'a' && letter <= 'g') {
      note.semitone = kLetterSemitone[static_cast<std::size_t>(letter - 'a')];
    } else if (letter == 'h') {
      note.semitone = kLetterSemitone['b' - 'a'];
    } else {
      return Fault{cursor.Where(), Unexpected(cursor, text_, "a note a..g, h or the pause p")};
    }
    cursor.Skip();
    if (!note.rest && cursor.Peek() == '#') {
      cursor.Skip();
      ++note.semitone;
    }
    note.dotted = cursor.Accept('.');
    const std::size_t octaveAt = cursor.Where();
    if (const std::optional<int> octave = cursor.Number(1)) {
      if (*octave < kLowestRtttlOctave || *octave > kHighestRtttlOctave) {
        return Fault{octaveAt, "an octave must be 3..8"};
      }
      note.octave = *octave;
    }
    if (cursor.Peek() == '.') {
      if (note.dotted) return Fault{cursor.Where(), "a second dot"};
      cursor.Skip();
      note.dotted = true;
    }
    if (note.semitone == 12) {  // b#, e# is f as players read it
      note.semitone = 0;
      ++note.octave;
    }
    notes_.push_back(note);
    return std::nullopt;
  }

  std::string_view text_;
  Defaults defaults_;
  std::vector<RtttlNote> notes_;
  std::vector<std::string> notices_;
};

// The song's tempo and the factor the lengths are scaled by: a note of
// duration d is written with length d * lengthsTimes / lengthsOver, and the
// song's tempo near `tempo` (not a whole number: the ring tone's b in the
// player's tempo).
struct Scale {
  double tempo = kSongTempo;
  int lengthsTimes = 1;
  int lengthsOver = 1;
  bool exact = true;
};

bool Fits(int duration, int times, int over) {
  const int n = duration * times;
  return n % over == 0 && n / over >= kLongestLength && n / over <= kShortestLength;
}

bool InTempoRange(double tempo) {
  return tempo >= kLowestTempo && tempo <= kHighestTempo;
}

Scale ScaleFor(int beats, const std::set<int>& durations) {
  const auto allFit = [&](int times, int over) {
    return std::all_of(durations.begin(), durations.end(),
                       [&](int d) { return Fits(d, times, over); });
  };
  const double tempo = TempoOfBeats(beats);
  for (int k = 1; k <= kShortestLength; k *= 2) {
    // A fast tempo is the tempo / k with the lengths times k, a slow one the
    // tempo * k with the lengths over k: the same time for every note.
    if (InTempoRange(tempo / k) && allFit(k, 1)) return Scale{tempo / k, k, 1, true};
    if (InTempoRange(tempo * k) && allFit(1, k)) return Scale{tempo * k, 1, k, true};
  }
  // Nothing says it exactly: the nearest tempo with lengths that exist.
  if (tempo > kHighestTempo) {
    const int k = static_cast<int>(std::ceil(tempo / kHighestTempo));
    return Scale{std::clamp(tempo / k, double{kLowestTempo}, double{kHighestTempo}), k, 1, false};
  }
  const int k = static_cast<int>(std::ceil(kLowestTempo / tempo));
  return Scale{std::clamp(tempo * k, double{kLowestTempo}, double{kHighestTempo}), 1, k, false};
}

// One note or pause as the song writes it, and where the ring tone's own
// clock ends it, in player ticks from the start.
struct Planned {
  std::string entry;
  bool rest;
  double ownEnd;
};

// The tempos a note may be played at: whole tempos around the ideal one,
// near enough that a note played at any of them is still that note at that
// tempo to the ear.
std::vector<int> NearTempos(double ideal) {
  const int spread = TempoSpread(ideal);
  const int middle = static_cast<int>(std::lround(ideal));
  std::vector<int> tempos;
  for (int t = std::max(kLowestTempo, middle - spread);
       t <= std::min(kHighestTempo, middle + spread); ++t) {
    tempos.push_back(t);
  }
  return tempos;
}

// A tempo for every note, so that each note ends, and the next begins,
// within `bound` ticks of where the ring tone's clock puts it, with the
// fewest tempo entries; of those, the plan whose tempos are nearest the
// `ideal` one, then the one nearest the ring tone's time, then one that
// needs no tempo entry before the first note (the song's own 120). Empty
// when no plan keeps to the bound.
//
// The player's lengths are whole ticks of whole units, so no one tempo keeps
// a ring tone's time: the nearest drifts by up to a tick or two a note, more
// for long notes. Where a note starts depends only on the ticks written
// before it, so the plans are searched by the tick each note ends on: for
// every tempo and every end within the bound, the best way to get there.
// Preferring the tempos nearest the ideal makes neighbouring b= give
// different songs wherever the bound allows, so that the song says which b=
// it was.
std::optional<std::vector<int>> PlanTempos(const std::vector<Planned>& notes,
                                           const std::vector<int>& tempos, double ideal,
                                           double bound) {
  struct Way {
    bool open = false;
    int entries = 0;
    double distance = 0;  // the sum of how far each note's tempo is from the ideal
    double error = 0;     // the sum of how far each note ends from its own end
    bool firstEntry = false;
    std::size_t from = 0;                     // the tempo of the note before
    bool operator<(const Way& other) const {  // better
      if (!other.open) return open;
      if (!open) return false;
      if (entries != other.entries) return entries < other.entries;
      if (distance != other.distance) return distance < other.distance;
      if (error != other.error) return error < other.error;
      return !firstEntry && other.firstEntry;
    }
  };
  const std::size_t count = tempos.size();
  std::map<std::string, std::vector<uint32_t>> ticksOf;  // an entry's ticks at each tempo
  // Per note, the tempo of the note before for every tempo and end tick it
  // may take, and the first of those ticks.
  std::vector<std::vector<uint8_t>> cameFrom(notes.size());
  std::vector<int64_t> firstEnd(notes.size());
  std::vector<Way> previous;
  std::size_t previousWidth = 0;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const Planned& note = notes[i];
    std::vector<uint32_t>& ticks = ticksOf[note.entry];
    if (ticks.empty()) {
      for (const int tempo : tempos) ticks.push_back(ReadAtTempo(note.entry, tempo).ticks);
    }
    const auto first = static_cast<int64_t>(std::ceil(note.ownEnd - bound));
    const auto last = static_cast<int64_t>(std::floor(note.ownEnd + bound));
    if (last < first) return std::nullopt;
    const auto width = static_cast<std::size_t>(last - first + 1);
    const int64_t previousFirst = i == 0 ? 0 : firstEnd[i - 1];
    if (i == 0) previousWidth = 1;
    // The best way to each end tick of the note before, whatever its tempo.
    std::vector<Way> best(previousWidth);
    for (std::size_t at = 0; at < previousWidth && i > 0; ++at) {
      for (std::size_t t = 0; t < count; ++t) {
        Way way = previous[t * previousWidth + at];
        way.from = t;
        if (way < best[at]) best[at] = way;
      }
    }
    std::vector<Way> current(count * width);
    cameFrom[i].assign(count * width, 0);
    firstEnd[i] = first;
    for (std::size_t t = 0; t < count; ++t) {
      for (std::size_t at = 0; at < previousWidth; ++at) {
        const int64_t end = previousFirst + static_cast<int64_t>(at) + ticks[t];
        if (end < first || end > last) continue;
        // Staying at tempo t costs nothing, coming from another costs an
        // entry; the first tempo is free, the one that keeps time best.
        Way way;
        if (i == 0) {
          way.open = true;
          way.firstEntry = tempos[t] != kSongTempo;
        } else {
          way = previous[t * previousWidth + at];
          way.from = t;
          Way changed = best[at];
          ++changed.entries;
          if (changed < way) way = changed;
          if (!way.open) continue;
        }
        way.distance += std::abs(tempos[t] - ideal);
        way.error += std::abs(static_cast<double>(end) - note.ownEnd);
        const std::size_t slot = t * width + static_cast<std::size_t>(end - first);
        if (way < current[slot]) {
          current[slot] = way;
          cameFrom[i][slot] = static_cast<uint8_t>(way.from);
        }
      }
    }
    previous = std::move(current);
    previousWidth = width;
  }
  // The best end of the last note, then back through the notes.
  std::size_t bestSlot = 0;
  for (std::size_t slot = 1; slot < previous.size(); ++slot) {
    if (previous[slot] < previous[bestSlot]) bestSlot = slot;
  }
  if (previous.empty() || !previous[bestSlot].open) return std::nullopt;
  std::vector<int> plan(notes.size());
  std::size_t t = bestSlot / previousWidth;
  int64_t end = firstEnd.back() + static_cast<int64_t>(bestSlot % previousWidth);
  for (std::size_t i = notes.size(); i-- > 0;) {
    plan[i] = tempos[t];
    const std::size_t noteWidth = cameFrom[i].size() / count;
    const std::size_t from =
        cameFrom[i][t * noteWidth + static_cast<std::size_t>(end - firstEnd[i])];
    end -= ticksOf[notes[i].entry][t];
    t = from;
  }
  return plan;
}

std::size_t TempoChanges(const std::vector<int>& plan) {
  std::size_t changes = 0;
  for (std::size_t i = 1; i < plan.size(); ++i) changes += plan[i] != plan[i - 1] ? 1 : 0;
  return changes;
}

}  // namespace

ConvertedSong SongOfRtttlNotes(const std::vector<RtttlNote>& notes, int beats,
                               std::vector<std::string> notices) {
  std::set<int> durations;
  for (const RtttlNote& note : notes) durations.insert(note.duration);
  const Scale scale = ScaleFor(beats, durations);
  if (!scale.exact) {
    notices.push_back("b=" + std::to_string(beats) + " is played as near as the song's tempos go");
  }

  // The entries, and where the ring tone's own clock ends each.
  std::vector<Planned> planned;
  int clampedLengths = 0;
  int movedOctaves = 0;
  double ownEnd = 0;
  for (const RtttlNote& note : notes) {
    if (planned.size() >= kSongEntries) break;  // left out, whatever the tempo entries
    const int scaled = note.duration * scale.lengthsTimes / scale.lengthsOver;
    const int length = std::clamp(scaled, kLongestLength, kShortestLength);
    if (length != scaled || (note.duration * scale.lengthsTimes) % scale.lengthsOver != 0) {
      ++clampedLengths;
    }
    ownEnd += RtttlTicks(note, beats);
    if (note.rest) {
      planned.push_back(Planned{RestEntry(length, note.dotted), true, ownEnd});
      continue;
    }
    const int octave = note.octave - kRtttlOctaveOffset;
    const int kept = std::clamp(octave, kLowestOctave, kHighestOctave);
    if (kept != octave) ++movedOctaves;
    planned.push_back(Planned{NoteEntry(note.semitone, kept, length, note.dotted), false, ownEnd});
  }

  // The tightest bound kept with at most one tempo entry to every
  // kNotesPerTempoEntry notes; failing that, the widest bound's plan, which
  // has the fewest; where no plan keeps even that (lengths the player rounds
  // far from the ring tone's), the one tempo nearest it.
  const std::vector<int> tempos = NearTempos(scale.tempo);
  const std::size_t budget = std::max<std::size_t>(1, planned.size() / kNotesPerTempoEntry);
  std::optional<std::vector<int>> plan;
  for (const double bound : kOnsetBounds) {
    std::optional<std::vector<int>> tried = PlanTempos(planned, tempos, scale.tempo, bound);
    if (!tried) continue;
    plan = std::move(tried);
    if (TempoChanges(*plan) <= budget) break;
  }
  if (!plan) {
    const int nearest =
        std::clamp(static_cast<int>(std::lround(scale.tempo)), kLowestTempo, kHighestTempo);
    plan = std::vector<int>(planned.size(), nearest);
  }

  SongBuilder song;
  int tempoEntries = 0;
  for (std::size_t i = 0; i < planned.size(); ++i) {
    if ((*plan)[i] != song.CurrentTempo() && i > 0 && !song.Full()) ++tempoEntries;
    song.Tempo((*plan)[i]);
    if (planned[i].rest) {
      song.Rest(planned[i].entry);
    } else {
      song.Note(planned[i].entry);
    }
  }
  for (std::size_t i = planned.size(); i < notes.size(); ++i) {
    song.LeaveOut(!notes[i].rest);
  }
  CountNotice(notices, clampedLengths, "note or pause", "notes and pauses",
              " at the nearest length the song has");
  CountNotice(notices, movedOctaves, "note", "notes",
              " above the top octave played an octave lower");
  CountNotice(notices, tempoEntries, "tempo entry", "tempo entries",
              " added to keep the ring tone's time");
  return std::move(song).Finish(std::move(notices));
}

ConvertedSong SongFromRtttl(std::string_view text) {
  RtttlParser parser(text);
  if (const std::optional<Fault> fault = parser.Parse()) {
    return ConvertedSong{
        "RTTTL: " + fault->what + " at character " + std::to_string(fault->position + 1), {}, {}};
  }
  const std::vector<RtttlNote>& notes = parser.Notes();
  if (std::none_of(notes.begin(), notes.end(), [](const RtttlNote& n) { return !n.rest; })) {
    return ConvertedSong{"RTTTL: the ring tone has no notes", {}, {}};
  }
  return SongOfRtttlNotes(notes, parser.DefaultsRead().beats, parser.Notices());
}

}  // namespace zivolo
