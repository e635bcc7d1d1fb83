// One ABC tune into written order: the header fields, then the music of one
// voice, each note's pitch and length worked out as it is read. What a
// single voice cannot play (the lower notes of a chord, grace notes) and what
// does not sound (guitar chords, annotations, decorations, lyrics) is passed
// over and counted for the notices. What cannot be read is an error that
// names its line and column in the book.
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>

#include "convert/Abc.h"
#include "convert/AbcText.h"
#include "convert/Melody.h"
#include "convert/SongBuilder.h"

namespace zivolo {

namespace {

// --- The tunes of a book ----------------------------------------------------------

constexpr std::size_t kMostElements = std::size_t{1} << 18;

// Tallies for the closing notices. They grow only while the voice being played is current, so
// nothing is reported about a voice that is not heard.
struct Counts {
  int chords = 0;
  int graces = 0;
  int passedOver = 0;  // decorations, guitar chords, annotations
  int lyrics = 0;
  int overlays = 0;
};

// What one voice carries from symbol to symbol. State() copies the header's values into it when
// the voice first appears, so a key, meter or unit changed in one voice leaves the others alone.
// AddBar clears the accidentals, the overlay and the last note; a tie, a tuplet and a pending
// broken rhythm run on over the bar line.
struct VoiceState {
  Signature signature{};
  std::array<std::map<int, int>, 7> barAccidentals;  // per letter: octave -> semitones
  double unit = 1.0 / 8;
  double meter = 1.0;
  // A tuplet in effect: its ratio and the notes it still takes.
  double tupletRatio = 1;
  // Counts down in TakeFactors; at 0 the ratio is ignored, so it need not be set back to 1.
  int tupletLeft = 0;
  double brokenNext = 1;  // the length factor a broken rhythm leaves the next note
  bool overlay = false;   // in the second voice of a bar (after "&"), not played
  // The last note written, for a broken rhythm and a tie's pitch.
  std::optional<std::size_t> lastNote;
  // The letter 0..6 of a note just tied, or -1 for none. AddNote sets it back to -1, so a tie
  // reaches no further than the next note or rest.
  int tiedLetter = -1;
  int tiedOctave = 0;
  int tiedKey = 0;
};

// Reads one tune, once: Parse() moves the result out at the end. Errors are not thrown but left in
// result_.error, and each loop over lines or symbols stops when it is no longer empty.
class TuneParser {
 public:
  TuneParser(const std::vector<std::string_view>& lines, const AbcTuneLines& tune,
             const std::optional<std::string>& voice)
      : lines_(lines), tune_(tune), wanted_(voice) {}

  // Picks the voice, takes the defaults of the book's header, then walks the tune's lines. Fields
  // before the first K: or the first music fill header_; EndHeader() settles the unit and the
  // tempo, and after it fields change the current voice. The other voices are read too, so an
  // error in them also stops the tune, but their notes are not kept.
  AbcParsedTune Parse() {
    result_.number = tune_.number;
    result_.title = tune_.title;
    result_.voices = tune_.voices;
    if (wanted_) {
      if (std::find(tune_.voices.begin(), tune_.voices.end(), *wanted_) == tune_.voices.end()) {
        std::string known;
        for (const std::string& id : tune_.voices) known += (known.empty() ? "" : ", ") + id;
        result_.error = "tune " + std::to_string(tune_.number) + " has no voice " + *wanted_ +
                        (known.empty() ? " (it has one voice)" : " (its voices: " + known + ")");
        return result_;
      }
      result_.voice = *wanted_;
    } else if (!tune_.voices.empty()) {
      result_.voice = tune_.voices.front();
    }
    // The book's own L:, M: and Q: come first, so that the same field in the tune's header
    // overwrites them. Its other fields are not applied.
    for (std::size_t i = 0; i < tune_.bookHeaderEnd && result_.error.empty(); ++i) {
      lineIndex_ = i;
      const std::string_view line = WithoutComment(lines_[i]);
      if (IsFieldLine(line) && std::string_view("LMQ").find(line[0]) != std::string_view::npos) {
        Field(line[0], line.substr(2), 2);
      }
    }
    bool inHeader = true;
    // firstLine is the X: line itself, which Field() lets through as a field that changes nothing.
    for (std::size_t i = tune_.firstLine; i < tune_.endLine && result_.error.empty(); ++i) {
      lineIndex_ = i;
      const std::string_view line = WithoutComment(lines_[i]);
      if (Trimmed(line).empty()) continue;
      if (inHeader) {
        if (IsFieldLine(line)) {
          if (line[0] == 'K') {
            // Leaving before EndHeader() is harmless here, as the error is already set and the
            // check after the loop returns it.
            if (!Field(line[0], line.substr(2), 2)) break;
            EndHeader();
            inHeader = false;
          } else if (!Field(line[0], line.substr(2), 2)) {
            break;
          }
          continue;
        }
        // Music before K:: the header ends there, in C major.
        EndHeader();
        // There is no continue on this path: the line that ended the header is music and must
        // still be read below.
        inHeader = false;
        notices_.push_back("the tune has no K: field: it is read in C major");
      }
      if (IsFieldLine(line)) {
        if (line[0] == 'w' || line[0] == 'W') {
          if (Playing()) ++counts_.lyrics;
          continue;
        }
        // The result can be ignored, since a field that fails has set the error that ends the
        // loop.
        Field(line[0], line.substr(2), 2);
        continue;
      }
      Music(line);
    }
    if (!result_.error.empty()) return result_;
    // A tune that is all header still gets its tempo element, then fails below for having no
    // notes.
    if (inHeader) EndHeader();
    // Looks for a real note: tempo, bars and rests alone do not make a tune.
    const bool anyNote =
        std::any_of(result_.elements.begin(), result_.elements.end(),
                    [](const AbcElement& e) { return e.kind == AbcElement::Kind::kNote; });
    if (!anyNote) {
      result_.error = "tune " + std::to_string(tune_.number) + " has no notes" +
                      (result_.voice.empty() ? "" : " in voice " + result_.voice);
      return result_;
    }
    Notices();
    result_.notices.insert(result_.notices.begin(), notices_.begin(), notices_.end());
    // result_ is a member, so it would be copied without the move.
    return std::move(result_);
  }

 private:
  void Fail(std::size_t column, std::string what) {
    if (!result_.error.empty()) return;
    result_.error = "line " + std::to_string(lineIndex_ + 1) + ", column " +
                    std::to_string(column + 1) + ": " + std::move(what);
  }

  // One field, header or body; `offset` is where its value starts in the
  // line. False when it cannot be read.
  bool Field(char letter, std::string_view value, std::size_t offset) {
    // In the header, values go to header_, from which each voice starts. In the body they go to
    // State(), the current voice alone: an L:1/16 under V:2 leaves voice 1 at its own unit.
    switch (letter) {
      case 'K': {
        Signature signature{};
        if (auto failure = ReadKey(value, offset, signature)) {
          Fail(failure->column, failure->what);
          return false;
        }
        // Accidentals already written in the bar stay in force after a change of key, because
        // barAccidentals is cleared only at a bar line.
        if (inBody_) {
          State().signature = signature;
        } else {
          header_.signature = signature;
        }
        return true;
      }
      case 'M': {
        const std::optional<double> meter = ReadMeter(value);
        if (!meter) {
          Fail(offset, "the meter must be C, C|, none or a fraction such as 6/8");
          return false;
        }
        if (inBody_) {
          State().meter = *meter;
        } else {
          header_.meter = *meter;
          // EndHeader() needs to know that a meter was given, since the default unit depends on
          // it.
          meterGiven_ = true;
        }
        return true;
      }
      case 'L': {
        const std::optional<double> unit = Fraction(value);
        if (!unit || *unit <= 0 || *unit > 16) {
          Fail(offset, "the unit length must be a fraction such as 1/8");
          return false;
        }
        if (inBody_) {
          State().unit = *unit;
        } else {
          header_.unit = *unit;
          unitGiven_ = true;
        }
        return true;
      }
      case 'Q': {
        const std::optional<TempoRead> tempo = ReadTempo(value);
        if (!tempo) {
          Fail(offset, "the tempo must be such as 1/4=120 or 120");
          return false;
        }
        if (!inBody_) {
          // Held back until EndHeader(): a bare "120" counts unit lengths, and the L: that sets
          // the unit may still follow.
          headerTempo_ = *tempo;
        } else if (Playing()) {
          AddTempo(*tempo, State().unit);
        }
        return true;
      }
      case 'P': {
        if (!inBody_) {
          // The order the parts are played in: "AABB", "A2B2", "(AB)2C".
          std::size_t at = 0;
          // Stopping short of the end is an error as well, and `at` then tells the column where
          // reading stopped.
          if (!PartOrder(value, at, result_.partOrder, 0) || at != value.size()) {
            Fail(offset + std::min(at, value.size()),
                 "the order of the parts must be such as AABB, A2B2 or (AB)2C");
            return false;
          }
          return true;
        }
        const std::string_view label = Trimmed(value);
        if (!label.empty()) {
          AbcElement part;
          part.kind = AbcElement::Kind::kPart;
          part.part = label[0];
          Keep(part);
          // No broken rhythm or separate "-" after the label may reach back to a note of the part
          // before.
          for (auto& [id, state] : voices_) {
            (void)id;
            state.lastNote.reset();
          }
        }
        return true;
      }
      case 'V': {
        const auto words = Words(value);
        const std::string id = words.empty() ? std::string() : std::string(words[0].first);
        // A V: in the header does not switch voices, as there is no music yet; FindAbcTunes has
        // already listed it.
        if (inBody_) voice_ = id;
        return true;
      }
      default:  // titles, composer, origin, notes, parts...: nothing that sounds
        return true;
    }
  }

  // Items of an order of parts from `at`, each a letter or a group in
  // brackets, with a count after it, until the end or a closing bracket.
  static bool PartOrder(std::string_view text, std::size_t& at, std::string& order, int depth) {
    // Counts multiply when groups are nested: four levels of 99 would be 99^4 letters. Each level
    // stops adding once the next copy would pass this length, without an error.
    constexpr std::size_t kLongestOrder = 1000;
    while (at < text.size()) {
      const char c = text[at];
      if (IsBlank(c) || c == '.') {
        ++at;
        continue;
      }
      // The bracket is left in place for the caller, which opened the group, to step over. At
      // depth 0 nothing is open, so it is an error.
      if (c == ')') return depth > 0;
      std::string item;
      if (c >= 'A' && c <= 'Z') {
        item = std::string(1, c);
        ++at;
      } else if (c == '(' && depth < 4) {
        ++at;
        if (!PartOrder(text, at, item, depth + 1) || at >= text.size()) return false;
        ++at;  // the ')'
      } else {
        return false;
      }
      // No count means once, and a count of 0 leaves the item out. In "(AB)2C" the group gives
      // "AB", the 2 makes it "ABAB", and C ends it as "ABABC".
      int times = NumberAt(text, at, 2).value_or(1);
      while (times-- > 0 && order.size() + item.size() <= kLongestOrder) order += item;
    }
    // Reaching the end of the text inside a group means its bracket was not closed.
    return depth == 0;
  }

  // Must run once, before any music: State() copies header_ for each new voice, so the unit has to
  // be final by then. Without an L:, M:2/4 (0.5) gives 1/16, while 4/4, a free meter or no meter
  // gives 1/8.
  void EndHeader() {
    if (!unitGiven_) header_.unit = DefaultUnit(meterGiven_ ? header_.meter : 0.0);
    inBody_ = true;
    // Music before any V: in the body is the first voice's.
    voice_ = tune_.voices.empty() ? std::string() : tune_.voices.front();
    AbcElement tempo;
    tempo.kind = AbcElement::Kind::kTempo;
    tempo.quartersPerMinute = kAbcDefaultQuartersPerMinute;
    if (headerTempo_) {
      // A bare number counts unit lengths: Q:120 with L:1/8 is 120 * 1/8 * 4 = 60 quarters a
      // minute. A tempo of words alone matches neither case and keeps the default.
      if (headerTempo_->ofUnit) {
        tempo.quartersPerMinute = headerTempo_->beatsPerMinute * header_.unit * 4;
      } else if (headerTempo_->quartersPerMinute) {
        tempo.quartersPerMinute = *headerTempo_->quartersPerMinute;
      }
    }
    Keep(tempo);
  }

  // A tempo change in the body. `unit` is the current voice's, which an L: in the body may have
  // changed since the header.
  void AddTempo(const TempoRead& read, double unit) {
    AbcElement tempo;
    tempo.kind = AbcElement::Kind::kTempo;
    if (read.ofUnit) {
      tempo.quartersPerMinute = read.beatsPerMinute * unit * 4;
    } else if (read.quartersPerMinute) {
      tempo.quartersPerMinute = *read.quartersPerMinute;
    } else {
      return;  // words alone keep the tempo
    }
    Keep(tempo);
  }

  // In a tune without V: fields both names are empty, so they match and its music is played.
  bool Playing() const { return voice_ == result_.voice; }
  // Counts what does not sound, in the voice played.
  void PassOver() {
    if (Playing()) ++counts_.passedOver;
  }

  // An element of the tune, up to the most a tune keeps: the music of a
  // tune is a few thousand of them, so a text of megabytes is read in
  // bounded memory, and the notes after that are counted, not kept.
  bool Keep(const AbcElement& element) {
    // The limit holds for every kind of element: rests, bars and tempos past it are dropped
    // without being counted.
    if (result_.elements.size() >= kMostElements) {
      if (element.kind == AbcElement::Kind::kNote) ++result_.notesBeyond;
      return false;
    }
    result_.elements.push_back(element);
    return true;
  }

  // The current voice's state, made from header_ on first use, even when the voice first appears
  // late in the tune. The reference stays valid when other voices are added, because std::map does
  // not move its entries.
  VoiceState& State() {
    auto found = voices_.find(voice_);
    if (found == voices_.end()) found = voices_.emplace(voice_, header_).first;
    return found->second;
  }

  // --- The music of one line ---

  void Music(std::string_view line) {
    line_ = line;
    at_ = 0;
    while (at_ < line_.size() && result_.error.empty()) Symbol();
  }

  // Gives '\0' past the end of the line, so callers can look ahead without checking bounds, and
  // loops that wait for a given mark stop there.
  char Peek(std::size_t ahead = 0) const {
    return at_ + ahead < line_.size() ? line_[at_ + ahead] : '\0';
  }

  // Reads one symbol at at_. Each branch must move at_ forward or call Fail(), or the loop in
  // Music() would not end. The order of the tests matters where symbols begin alike, as with ".|"
  // and "." or the several uses of "[".
  void Symbol() {
    const char c = line_[at_];
    if (IsBlank(c) || c == '`' || c == '$' || c == 'y' || c == '\\' || c == '*') {
      ++at_;
      return;
    }
    if (c == '"') return Skip('"', "an annotation or guitar chord \"...\" is not closed");
    if (c == '!' || c == '+') {
      const std::size_t close = line_.find(c, at_ + 1);
      if (close == std::string_view::npos) {
        if (c == '+') return Fail(at_, "a decoration +...+ is not closed");
        ++at_;  // a lone "!" is an old line break
        return;
      }
      PassOver();
      at_ = close + 1;
      return;
    }
    // Tested before the decorations, which would otherwise take the dot of a dotted bar line as a
    // staccato mark.
    if (c == '.' && Peek(1) == '|') {
      ++at_;
      return Bar();
    }
    // The letter ranges stop at w, and begin at h, so that notes a..g and rests x and z in either
    // case stay clear of them.
    if (c == '.' || c == '~' || (c >= 'H' && c <= 'W') || (c >= 'h' && c <= 'w')) {
      PassOver();
      ++at_;
      return;
    }
    if (c == '{') return Grace();
    if (c == '(') {
      if (IsDigit(Peek(1))) return Tuplet();
      ++at_;  // a slur
      return;
    }
    if (c == ')') {
      ++at_;
      return;
    }
    // What follows up to the bar line is still read and checked, but AddNote() drops it while
    // overlay is set; AddBar() ends it.
    if (c == '&') {
      if (Playing()) ++counts_.overlays;
      State().overlay = true;
      ++at_;
      return;
    }
    if (c == '|' || c == ':') return Bar();
    if (c == '[') {
      // A letter and a colon make a field, so "[K:D]" is told from the chord "[KCE]" by its third
      // character. What is no field, bar or ending is left to Chord().
      if (IsLetter(Peek(1)) && Peek(2) == ':') return InlineField();
      if (Peek(1) == '|') return Bar();
      if (IsDigit(Peek(1))) {
        ++at_;
        // An ending that stands apart from its bar line, as in "| [1", becomes a bar element of
        // its own that carries the endings.
        AbcElement bar;
        bar.kind = AbcElement::Kind::kBar;
        if (!Endings(bar)) return;
        return AddBar(bar);
      }
      return Chord();
    }
    if (c == '>' || c == '<') return Broken();
    if (c == '-') {
      // A tie written apart from its note ("a -b" is rare but read so).
      if (auto last = State().lastNote) {
        MarkTie(*last);
        ++at_;
        return;
      }
      // lastNote is empty by design in a voice that is not played and in an overlay, so its
      // absence is no error there.
      if (!Playing() || State().overlay) {
        ++at_;  // the notes it ties are not kept
        return;
      }
      return Fail(at_, "a tie '-' must follow a note");
    }
    if (c == 'z' || c == 'x') return Rest();
    if (c == 'Z' || c == 'X') return BarRest();
    if (c == '^' || c == '_' || c == '=' || (Lower(c) >= 'a' && Lower(c) <= 'g')) {
      return NoteElement();
    }
    Fail(at_, Described(line_, at_) + " is not ABC music");
  }

  // Jumps over quoted text and counts it. The closing mark must be on the same line. On failure
  // at_ does not move, so a caller's loop has to check the error.
  void Skip(char close, const char* unclosed) {
    const std::size_t end = line_.find(close, at_ + 1);
    if (end == std::string_view::npos) return Fail(at_, unclosed);
    PassOver();
    at_ = end + 1;
  }

  void InlineField() {
    const std::size_t close = line_.find(']', at_);
    if (close == std::string_view::npos) return Fail(at_, "an inline field [X:...] is not closed");
    const char letter = line_[at_ + 1];
    const std::size_t valueAt = at_ + 3;
    // The length cannot go below zero: Symbol() has seen the letter and the colon, so the bracket
    // found is at at_ + 3 or later.
    const std::string_view value = line_.substr(valueAt, close - valueAt);
    at_ = close + 1;
    // The field's columns count in the line, not in the brackets.
    if (!Field(letter, value, valueAt)) return;
  }

  // "1", "1,2", "1-3", after "[" or a bar.
  bool Endings(AbcElement& bar) {
    for (;;) {
      const std::size_t numberAt = at_;
      const std::optional<int> first = NumberAt(line_, at_, 2);
      if (!first || *first == 0) {
        Fail(numberAt, "an ending must be numbered, as [1 or [2");
        return false;
      }
      int last = *first;
      if (Peek() == '-') {
        ++at_;
        const std::optional<int> to = NumberAt(line_, at_, 2);
        if (!to || *to < *first) {
          Fail(numberAt, "an ending's range must run up, as [1-3");
          return false;
        }
        last = *to;
      }
      // Checked before the loop below, which sets one bit for each number of the range.
      if (last > kMostEndings) {
        Fail(numberAt, "an ending's number must be 1.." + std::to_string(kMostEndings));
        return false;
      }
      // The bits add up over the whole list: "1,3" sets those of 1 and 3, "1-3" those of 1, 2 and
      // 3.
      for (int n = *first; n <= last; ++n) bar.endings |= EndingBit(n);
      if (Peek() != ',' || !IsDigit(Peek(1))) return true;
      ++at_;
    }
  }

  // Collects the run of bar marks, then judges it by its ends. ":|" ends a repeat, "|:" starts
  // one, and "::" or ":|:" does both. An ending's number may follow directly, as in "|1" or ":|2".
  void Bar() {
    AbcElement bar;
    bar.kind = AbcElement::Kind::kBar;
    const std::size_t begin = at_;
    std::string marks;
    while (at_ < line_.size()) {
      const char c = line_[at_];
      // A "[" belongs to the bar only before "|". In "|[1" it starts an ending and in "|[CEG]" a
      // chord, so it is left unread.
      if (c == ':' || c == '|' || c == ']' || (c == '[' && Peek(1) == '|')) {
        if (c == ']' && marks.find('|') == std::string::npos) break;
        marks += c;
        ++at_;
        continue;
      }
      break;
    }
    if (marks.find('|') == std::string::npos && marks.find_first_not_of(':') == std::string::npos) {
      if (marks.size() < 2) return Fail(begin, "':' must be part of a bar line, as :| or |:");
      // "::" is a repeat's end and the next one's start.
    }
    bar.repeatEnd = marks.front() == ':';
    bar.repeatStart = marks.back() == ':';
    // A double or thick bar closes a section only when it does not also repeat: "||" does, ":||"
    // does not.
    bar.sectionEnd =
        !bar.repeatEnd && !bar.repeatStart &&
        (marks.find("||") != std::string::npos || marks.find("|]") != std::string::npos ||
         marks.find("[|") != std::string::npos);
    if (IsDigit(Peek()) || (Peek() == '[' && IsDigit(Peek(1)))) {
      if (Peek() == '[') ++at_;
      if (!Endings(bar)) return;
    }
    AddBar(bar);
  }

  // Takes each bar line of each voice, since accidentals must be cleared in a silent voice too;
  // only the bars of the voice played are kept. The tie is left alone, because ReadPitch() needs
  // it for the first note of the next bar.
  void AddBar(AbcElement bar) {
    VoiceState& state = State();
    for (auto& octaves : state.barAccidentals) octaves.clear();
    state.overlay = false;
    state.lastNote.reset();
    if (Playing()) Keep(bar);
  }

  // A length after a note: "2", "/2", "/", "3/2", "//".
  std::optional<double> Length() {
    const std::size_t begin = at_;
    // A factor on the unit length, 1 when nothing is written. "3/2" gives 1.5, and "//" halves
    // twice to 1/4.
    double length = 1;
    if (IsDigit(Peek())) {
      const std::optional<int> top = NumberAt(line_, at_);
      // NumberAt() stops at its limit of digits, so a digit still standing here means the number
      // was too long.
      if (IsDigit(Peek())) {
        Fail(begin, "a length has at most four digits");
        return std::nullopt;
      }
      length = *top;
    }
    while (Peek() == '/') {
      ++at_;
      if (IsDigit(Peek())) {
        const std::optional<int> bottom = NumberAt(line_, at_);
        if (*bottom == 0 || IsDigit(Peek())) {
          Fail(begin, "a length's divisor must be 1..9999");
          return std::nullopt;
        }
        length /= *bottom;
      } else {
        length /= 2;
      }
      // Checked after each division, so a long run of slashes ends early: twelve halvings reach
      // 1/4096 exactly, and the thirteenth fails.
      if (length < 1.0 / 4096) {
        Fail(begin, "a length is too short");
        return std::nullopt;
      }
    }
    if (length == 0) {
      Fail(begin, "a length of 0");
      return std::nullopt;
    }
    return length;
  }

  // Accidentals, a letter, octave marks: the key and its letter and octave
  // for the accidentals to the bar line.
  struct Pitch {
    // Octave 0 begins at middle C: "C" is in octave 0, "c" in 1, "C," in -1 and "c'" in 2.
    int key = kMidiKeyOfMiddleC;
    int letter = 0;  // a..g as 0..6
    int octave = 0;
    bool explicitAccidental = false;
  };

  // Reads accidentals, letter and octave marks in that order, then finds the semitones: the note's
  // own accidental first, then one written earlier in the bar, then the signature. It also records
  // an accidental for the rest of the bar, so notes that are not kept must still pass through
  // here.
  std::optional<Pitch> ReadPitch() {
    const std::size_t begin = at_;
    int accidental = 0;
    bool given = false;
    if (Peek() == '^' || Peek() == '_') {
      const char mark = Peek();
      // Only the same mark may repeat; after "^_" a letter is expected, and the note fails.
      while (Peek() == mark) {
        accidental += mark == '^' ? 1 : -1;
        ++at_;
      }
      given = true;
      if (std::abs(accidental) > 2) {
        Fail(begin, "at most two sharps or flats on a note");
        return std::nullopt;
      }
    } else if (Peek() == '=') {
      ++at_;
      // A natural is stored as 0 like the others, so it overrides the signature until the bar
      // line.
      given = true;
    }
    const char letter = Peek();
    if (Lower(letter) < 'a' || Lower(letter) > 'g') {
      Fail(at_, Described(line_, at_) + " where a note A..G should follow its accidental");
      return std::nullopt;
    }
    ++at_;
    Pitch pitch;
    pitch.letter = Lower(letter) - 'a';
    pitch.octave = letter >= 'a' ? 1 : 0;
    while (Peek() == '\'' || Peek() == ',') {
      pitch.octave += Peek() == '\'' ? 1 : -1;
      ++at_;
    }
    if (pitch.octave < -5 || pitch.octave > 5) {
      Fail(begin, "a note more than five octaves from middle C");
      return std::nullopt;
    }
    VoiceState& state = State();
    // Accidentals hold for one letter in one octave: after "^f" a later "f" in the bar is sharp,
    // but "F" is not.
    auto& inBar = state.barAccidentals[static_cast<std::size_t>(pitch.letter)];
    int semitones = state.signature[static_cast<std::size_t>(pitch.letter)];
    if (given) {
      inBar[pitch.octave] = accidental;
      semitones = accidental;
    } else if (auto found = inBar.find(pitch.octave); found != inBar.end()) {
      semitones = found->second;
    }
    pitch.explicitAccidental = given;
    // With middle C as key 60, "^f" is 60 + 12 for its octave + 5 for f + 1 = 78.
    pitch.key = kMidiKeyOfMiddleC + kNotesPerOctave * pitch.octave +
                kLetterSemitone[static_cast<std::size_t>(pitch.letter)] + semitones;
    // A note tied over from the bar before keeps that note's pitch.
    if (!given && state.tiedLetter == pitch.letter && state.tiedOctave == pitch.octave) {
      pitch.key = state.tiedKey;
    }
    return pitch;
  }

  // The length factor of a tuplet and a broken rhythm for the next note,
  // which they then no longer wait for.
  double TakeFactors() {
    // Each call uses up one note of the tuplet and the pending broken rhythm, so it must be made
    // exactly once for a note, chord or rest, after its text has been read without error. Both can
    // apply at once: the first note after ">" in a triplet gets 1/2 * 2/3 = 1/3.
    VoiceState& state = State();
    double factor = state.brokenNext;
    state.brokenNext = 1;
    if (state.tupletLeft > 0) {
      factor *= state.tupletRatio;
      --state.tupletLeft;
    }
    return factor;
  }

  // Every note, rest and chord passes here, and lastNote is left empty for what is not kept. As
  // this clears the tie, callers must call Tie() after it, not before.
  void AddNote(AbcElement note) {
    VoiceState& state = State();
    state.tiedLetter = -1;
    if (!Playing() || state.overlay) {
      state.lastNote.reset();
      return;
    }
    if (!Keep(note)) {
      state.lastNote.reset();
      return;
    }
    // An index rather than a pointer, because the vector may move its elements as it grows.
    state.lastNote = result_.elements.size() - 1;
  }

  void MarkTie(std::size_t index) {
    if (index < result_.elements.size()) result_.elements[index].tied = true;
  }

  void NoteElement() {
    const std::optional<Pitch> pitch = ReadPitch();
    if (!pitch) return;
    const std::optional<double> length = Length();
    if (!length) return;
    AbcElement note;
    note.kind = AbcElement::Kind::kNote;
    note.key = pitch->key;
    // In "(3abc" with L:1/8 each note is 1 * 1/8 * 2/3 = 1/12, and the three fill a quarter.
    note.length = *length * State().unit * TakeFactors();
    note.tied = Peek() == '-';
    if (note.tied) ++at_;
    AddNote(note);
    if (note.tied) Tie(*pitch);
  }

  void Tie(const Pitch& pitch) {
    VoiceState& state = State();
    state.tiedLetter = pitch.letter;
    state.tiedOctave = pitch.octave;
    state.tiedKey = pitch.key;
  }

  // Takes the same factors as a note, so a rest fills its place in a tuplet or a broken rhythm.
  void Rest() {
    ++at_;
    const std::optional<double> length = Length();
    if (!length) return;
    AbcElement rest;
    rest.kind = AbcElement::Kind::kRest;
    rest.length = *length * State().unit * TakeFactors();
    AddNote(rest);
  }

  // Whole bars are measured by the voice's meter, without the unit, tuplets or broken rhythm: Z4
  // in 3/4 lasts 4 * 0.75 = 3 whole notes. A free meter has no bar length, so one whole note
  // stands for a bar.
  void BarRest() {
    const std::size_t begin = at_;
    ++at_;
    int bars = 1;
    if (IsDigit(Peek())) {
      bars = *NumberAt(line_, at_, 3);
      if (IsDigit(Peek()) || bars == 0) return Fail(begin, "a rest of 1..999 bars");
    }
    AbcElement rest;
    rest.kind = AbcElement::Kind::kRest;
    const double meter = State().meter;
    rest.length = bars * (meter > 0 ? meter : 1.0);
    AddNote(rest);
  }

  // Becomes a single note: the highest key, with the length of the first note written times the
  // length after the bracket. "[C2E2G2]2" plays G for 2 * 2 = 4 units. A "-" on any of the notes
  // or after the bracket ties it.
  void Chord() {
    const std::size_t begin = at_;
    ++at_;
    std::optional<Pitch> top;
    std::optional<double> first;
    bool tied = false;
    int notes = 0;
    while (Peek() != ']') {
      // Skip() leaves at_ where it was when it fails, so without this check the loop would not
      // end.
      if (!result_.error.empty()) return;
      if (at_ >= line_.size()) return Fail(begin, "a chord [...] is not closed");
      const char c = Peek();
      if (IsBlank(c) || c == '(' || c == ')') {
        ++at_;
        continue;
      }
      if (c == '"') {
        Skip('"', "an annotation or guitar chord \"...\" is not closed");
        continue;
      }
      if (c == '!' || c == '.' || c == '~' || (c >= 'H' && c <= 'W') || (c >= 'h' && c <= 'w')) {
        if (c == '!') {
          const std::size_t close = line_.find('!', at_ + 1);
          if (close == std::string_view::npos) return Fail(at_, "a decoration !...! is not closed");
          // Stops on the closing mark, which the shared step below then passes over.
          at_ = close;
        }
        PassOver();
        ++at_;
        continue;
      }
      const std::optional<Pitch> pitch = ReadPitch();
      if (!pitch) return;
      const std::optional<double> length = Length();
      if (!length) return;
      if (Peek() == '-') {
        tied = true;
        ++at_;
      }
      if (!first) first = *length;
      if (!top || pitch->key > top->key) top = pitch;
      ++notes;
    }
    ++at_;
    if (!top) return Fail(begin, "a chord [] without notes");
    const std::optional<double> length = Length();
    if (!length) return;
    if (Peek() == '-') {
      tied = true;
      ++at_;
    }
    // Brackets around a single note lose nothing, so they are not reported.
    if (notes > 1 && Playing()) ++counts_.chords;
    AbcElement note;
    note.kind = AbcElement::Kind::kNote;
    note.key = top->key;
    note.length = *first * *length * State().unit * TakeFactors();
    note.tied = tied;
    AddNote(note);
    if (tied) Tie(*top);
  }

  // Reads the notes for their accidentals and to check them, then drops them. TakeFactors() is not
  // called, so a tuplet or broken rhythm around them waits for the next full note.
  void Grace() {
    const std::size_t begin = at_;
    const std::size_t close = line_.find('}', at_);
    if (close == std::string_view::npos) return Fail(begin, "grace notes {...} are not closed");
    ++at_;
    if (Peek() == '/') ++at_;  // an acciaccatura
    int notes = 0;
    while (at_ < close) {
      const char c = Peek();
      if (IsBlank(c)) {
        ++at_;
        continue;
      }
      // Their accidentals hold to the bar line as any note's do.
      if (!ReadPitch()) return;
      if (!Length()) return;
      if (at_ > close) return Fail(begin, "grace notes {...} are not closed");
      ++notes;
    }
    at_ = close + 1;
    if (Playing()) counts_.graces += notes;
  }

  // Reads "(p:q:r": p notes in the time of q, for the next r notes. Either of the last two may be
  // left out, even as "(3::2", where q is worked out and r is 2.
  void Tuplet() {
    const std::size_t begin = at_;
    ++at_;
    const int p = *NumberAt(line_, at_, 1);
    if (p < 2 || p > 9) return Fail(begin, "a tuplet of 2..9 notes, as (3");
    std::optional<int> q;
    std::optional<int> r;
    if (Peek() == ':') {
      ++at_;
      q = NumberAt(line_, at_, 1);
      if (Peek() == ':') {
        ++at_;
        r = NumberAt(line_, at_, 2);
      }
    }
    if (!q) {
      // Three in the time of two, two in the time of three; the odd ones in
      // the time of two, or three in a compound meter.
      const double meter = State().meter;
      // Compound here means a bar of six or more eighths that divides by three. 9/8 gives 9, so
      // "(5" is 5 in the time of 3; 4/4 gives 8, so it is 5 in the time of 2.
      const bool compound = meter > 0 && std::fmod(meter * 8, 3) == 0 && meter * 8 >= 6;
      q = (p == 3 || p == 6) ? 2 : (p == 2 || p == 4 || p == 8) ? 3 : compound ? 3 : 2;
    }
    if (*q == 0 || (r && *r == 0)) return Fail(begin, "a tuplet's numbers start at 1");
    VoiceState& state = State();
    // "(3" makes the ratio 2/3 and, without an r, leaves it in effect for 3 notes.
    state.tupletRatio = static_cast<double>(*q) / p;
    state.tupletLeft = r.value_or(p);
  }

  // Works on both sides of the mark: the note before is already stored and is changed in place,
  // while the next one finds its factor in brokenNext.
  void Broken() {
    const std::size_t begin = at_;
    const char mark = Peek();
    int count = 0;
    while (Peek() == mark) {
      ++count;
      ++at_;
    }
    // The limit also keeps the shift below small.
    if (count > 3) return Fail(begin, "a broken rhythm of at most three marks");
    VoiceState& state = State();
    if (!state.lastNote && Playing() && !state.overlay) {
      return Fail(begin, "a broken rhythm must stand between two notes");
    }
    // The two factors add up to 2, so the pair keeps its total length: ">" gives 3/2 and 1/2, ">>"
    // gives 7/4 and 1/4, ">>>" gives 15/8 and 1/8. "<" swaps them.
    const double shortPart = 1.0 / (1 << count);
    const double longPart = 2 - shortPart;
    if (state.lastNote) {
      result_.elements[*state.lastNote].length *= mark == '>' ? longPart : shortPart;
    }
    state.brokenNext = mark == '>' ? shortPart : longPart;
  }

  // Called when the whole tune has been read, as the counts are complete only then. Chords have
  // their own wording because "its" and "their" must agree with the number.
  void Notices() {
    if (counts_.chords > 0) {
      notices_.push_back(
          Count(counts_.chords, "chord", "chords") +
          (counts_.chords == 1 ? " played as its top note" : " played as their top notes"));
    }
    CountNotice(notices_, counts_.graces, "grace note", "grace notes", " left out");
    CountNotice(notices_, counts_.passedOver, "decoration, guitar chord or annotation",
                "decorations, guitar chords and annotations", " passed over");
    CountNotice(notices_, counts_.lyrics, "line of words", "lines of words", " passed over");
    CountNotice(notices_, counts_.overlays, "second voice in a bar (&)",
                "second voices in bars (&)", " left out");
    if (tune_.voices.size() > 1) {
      notices_.push_back("tune " + std::to_string(tune_.number) + " has " +
                         std::to_string(tune_.voices.size()) + " voices: voice " + result_.voice +
                         " is played");
    }
  }

  // The parser refers to the caller's lines, tune and voice without copying them, so all three
  // must outlive it.
  const std::vector<std::string_view>& lines_;
  const AbcTuneLines& tune_;
  const std::optional<std::string>& wanted_;
  AbcParsedTune result_;
  std::vector<std::string> notices_;
  Counts counts_;
  // The values each voice starts from; once a voice has its copy, changes here would no longer
  // reach it.
  VoiceState header_;
  bool meterGiven_ = false;
  bool unitGiven_ = false;
  std::optional<TempoRead> headerTempo_;
  bool inBody_ = false;
  // The voice that the music being read belongs to, which need not be the one played.
  std::string voice_;
  std::map<std::string, VoiceState> voices_;
  std::size_t lineIndex_ = 0;
  // The line being read, without its comment, and below it the position in it; both are set by
  // Music() and shared by all the readers of symbols.
  std::string_view line_;
  std::size_t at_ = 0;
};

// Keeps the order of first appearance, which matters because the first voice is the default one.
// The id is the first word, as in Field(): "1 clef=bass" and "1" are the same voice.
void AddVoice(std::vector<std::string>& voices, std::string_view value) {
  const auto words = Words(value);
  const std::string id = words.empty() ? std::string() : std::string(words[0].first);
  if (std::find(voices.begin(), voices.end(), id) == voices.end()) voices.push_back(id);
}

}  // namespace

// The lines are views into `text`, which must outlive them. Empty lines are kept, so that an index
// here matches the line number shown in an error.
std::vector<std::string_view> AbcLines(std::string_view text) {
  // A book saved with a UTF-8 byte-order mark starts with its X: all the same.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<std::string_view> lines;
  std::size_t begin = 0;
  // Runs one step past the last character, so that a last line without a line end is taken too.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\n' || text[i] == '\r') {
      // A text that ends with a line end does not get an extra empty line after it.
      if (i == text.size() && begin == i) break;
      lines.push_back(text.substr(begin, i - begin));
      // "\r\n" is one line end; without this step it would add an empty line, which ends a tune.
      if (i + 1 < text.size() && text[i] == '\r' && text[i + 1] == '\n') ++i;
      begin = i + 1;
    }
  }
  return lines;
}

// Finds where each tune starts and ends, with its number, title and voices, without reading the
// notes. An X: field opens a tune; the next X:, a blank line or the end of the text closes it.
// Lines outside a tune are passed over.
std::vector<AbcTuneLines> FindAbcTunes(const std::vector<std::string_view>& lines) {
  std::vector<AbcTuneLines> tunes;
  bool open = false;
  bool inHeader = false;
  // Music before any V: field is the first voice's, "1" when a V: comes
  // only later.
  bool unnamedMusic = false;
  const auto endTune = [&](std::size_t end) {
    AbcTuneLines& tune = tunes.back();
    // One past the last line of the tune.
    tune.endLine = end;
    if (unnamedMusic && !tune.voices.empty()) {
      // "1" must come first, since the parser gives music before any V: to the front voice.
      // Erasing it first avoids a double when a later V:1 named it: voices 2, 1 become 1, 2. A
      // tune without any V: keeps an empty list.
      tune.voices.erase(std::remove(tune.voices.begin(), tune.voices.end(), "1"),
                        tune.voices.end());
      tune.voices.insert(tune.voices.begin(), "1");
    }
    open = false;
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = WithoutComment(lines[i]);
    if (IsFieldLine(line) && line[0] == 'X') {
      if (open) endTune(i);
      AbcTuneLines tune;
      std::string_view value = Trimmed(line.substr(2));
      std::size_t at = 0;
      // Nine digits fit in an int; an X: without a number gives 0.
      tune.number = NumberAt(value, at, 9).value_or(0);
      tune.firstLine = i;
      tunes.push_back(tune);
      open = true;
      inHeader = true;
      unnamedMusic = false;
      continue;
    }
    if (!open) continue;
    // A blank line ends a tune (a comment line does not).
    if (Trimmed(lines[i]).empty()) {
      endTune(i);
      continue;
    }
    if (Trimmed(line).empty()) continue;  // a comment
    if (!IsFieldLine(line)) {
      inHeader = false;
      // Must come before the search below, which adds the voices of this same line and would hide
      // that it began unnamed.
      if (tunes.back().voices.empty() && !Trimmed(line).starts_with("[V:")) unnamedMusic = true;
      // Voices switched inside a line of music: "[V:2] ab".
      for (std::size_t at = line.find("[V:"); at != std::string_view::npos;
           at = line.find("[V:", at + 1)) {
        const std::size_t close = line.find(']', at);
        // An unclosed bracket is passed over here; the parser reports it with its column when it
        // reads the line.
        if (close != std::string_view::npos) {
          AddVoice(tunes.back().voices, line.substr(at + 3, close - at - 3));
        }
      }
      continue;
    }
    AbcTuneLines& tune = tunes.back();
    // The first T: of the header is the title; later ones do not replace it.
    if (line[0] == 'T' && tune.title.empty() && inHeader) tune.title = Shown(line.substr(2));
    if (line[0] == 'K') inHeader = false;
    if (line[0] == 'V') AddVoice(tune.voices, line.substr(2));
  }
  if (open) endTune(lines.size());
  std::size_t bookHeaderEnd = tunes.empty() ? 0 : tunes.front().firstLine;
  for (std::size_t i = 0; i < bookHeaderEnd; ++i) {
    // The book's header ends at its first blank line, or at the first X: if there is none.
    // Lowering the bound also ends the loop.
    if (Trimmed(lines[i]).empty()) bookHeaderEnd = i;
  }
  for (AbcTuneLines& tune : tunes) tune.bookHeaderEnd = bookHeaderEnd;
  return tunes;
}

// Each call makes a new parser, so nothing carries over from one tune or voice to another.
AbcParsedTune ParseAbcTune(const std::vector<std::string_view>& lines, const AbcTuneLines& tune,
                           const std::optional<std::string>& voice) {
  return TuneParser(lines, tune, voice).Parse();
}

}  // namespace zivolo
