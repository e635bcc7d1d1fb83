// RTTTL as the firmware that plays it reads it: "name:d=4,o=5,b=125:8g,8p,
// a#.6", defaults in any order or missing (d=4, o=6, b=63 then), upper or
// lower case, blanks and line breaks anywhere between the characters that
// matter, the dot before or after the octave, "h" for b as some players
// take it.
//
// Time: b= is quarter notes a minute of real time, which the song's tempo is
// not (a quarter at T lasts 36000 / T ticks of 2048 / 1193180 s), so b=120 is
// T123.6. The notes go to the one tempo planner (Melody.h) as a melody at
// b= quarter notes a minute, which keeps every note within 14 ms of the ring
// tone's own clock, however long, slow or fast the tune.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <set>

#include "convert/Conversion.h"
#include "convert/Melody.h"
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

}  // namespace

Melody MelodyOfRtttlNotes(const std::vector<RtttlNote>& notes, int beats) {
  Melody melody;
  melody.clockOwner = "the ring tone's";
  melody.firstTempoNearest = true;  // so that the writer gives b= back
  melody.tempos.push_back(MelodyTempo{0, static_cast<double>(beats)});
  double now = 0;
  for (const RtttlNote& note : notes) {
    const double seconds = RtttlTicks(note, beats) / kPlayerTicksPerSecond;
    const int key = note.rest ? kMelodyRest
                              : (note.octave - kRtttlOctaveOffset) * kNotesPerOctave +
                                    kMidiKeyOfOctaveZeroC + note.semitone;
    melody.notes.push_back(MelodyNote{now, seconds, key});
    now += seconds;
  }
  melody.endSeconds = now;
  return melody;
}

ConvertedSong SongOfRtttlNotes(const std::vector<RtttlNote>& notes, int beats,
                               std::vector<std::string> notices) {
  return SongFromMelody(MelodyOfRtttlNotes(notes, beats), std::move(notices));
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
  ConvertedSong song = SongOfRtttlNotes(notes, parser.DefaultsRead().beats, parser.Notices());
  if (!HoldsANote(song.entries)) {
    return ConvertedSong{"RTTTL: the ring tone's notes come after more pauses than a song's " +
                             std::to_string(kSongEntries) + " entries hold",
                         {},
                         {}};
  }
  return song;
}

}  // namespace zivolo
