#include "music/MusicPlayer.h"

#include <algorithm>
#include <array>
#include <iostream>
#include <optional>

#include "base/QuotedText.h"
#include "music/SongLanguage.h"

namespace zivolo {

namespace {

// A note's or rest's own length of 0: the note takes the length in effect,
// the rest is none.
constexpr int kNoOwnLength = 0;
constexpr int kMaxDigits = 4;
constexpr int kNumberModulus = 256;
// Tempo is in quarter notes per minute and a length of n is 1/n of a whole
// note; 96000 / (t * n) gives the duration in the units the articulation
// splits, and a unit is 1.5 ticks.
constexpr int kUnitsPerWholeAtOneBeatPerMinute = 96000;

// Octave 6, C .. B; lower octaves halve these, rounding half up.
constexpr std::array<int, kNotesPerOctave> kTopOctaveHz = {4186, 4435, 4699, 4978, 5274, 5588,
                                                           5920, 6272, 6645, 7040, 7459, 7902};
// Semitone of A..G above C.
constexpr std::array<int, 7> kLetterSemitone = {9, 11, 0, 2, 4, 5, 7};

// Where the reader puts the entries of notes and rests.
class EntrySink {
 public:
  virtual ~EntrySink() = default;
  virtual void Add(const QueueEntry& entry) = 0;
  // Each note and rest, after its entries.
  virtual void Written(const WrittenNote&) {}
};

class NullSink final : public EntrySink {
 public:
  void Add(const QueueEntry&) override {}
};

class WrittenSink final : public EntrySink {
 public:
  explicit WrittenSink(const std::function<void(const WrittenNote&)>& written)
      : written_(written) {}
  void Add(const QueueEntry& entry) override {
    ticks_ += entry.ticks;
    if (entry.frequency != 0) soundTicks_ += entry.ticks;
  }
  void Written(const WrittenNote& note) override {
    WrittenNote timed = note;
    timed.ticks = ticks_;
    timed.soundTicks = soundTicks_;
    ticks_ = 0;
    soundTicks_ = 0;
    if (written_) written_(timed);
  }

 private:
  const std::function<void(const WrittenNote&)>& written_;
  uint32_t ticks_ = 0;
  uint32_t soundTicks_ = 0;
};

class QueueSink final : public EntrySink {
 public:
  explicit QueueSink(NoteQueue& queue) : queue_(queue) {}
  void Add(const QueueEntry& entry) override {
    queue_.Add(entry);
    ++added_;
  }
  int Added() const { return added_; }

 private:
  NoteQueue& queue_;
  int added_ = 0;
};

uint16_t PitchHz(int semitone, int octave) {
  const int shift = kMaxOctave - octave;
  const int top = kTopOctaveHz[static_cast<std::size_t>(semitone)];
  if (shift == 0) {
    return static_cast<uint16_t>(top);
  }
  // The last bit shifted out rounds the result up.
  return static_cast<uint16_t>(((top >> (shift - 1)) + 1) >> 1);
}

uint16_t TicksOf(int units) {
  return static_cast<uint16_t>(units + units / 2);
}

int DottedUnits(int tempo, int length, std::size_t dots) {
  int units = kUnitsPerWholeAtOneBeatPerMinute / (tempo * length);
  int added = units;
  for (std::size_t dot = 0; dot < dots && added > 0; ++dot) {
    added /= 2;
    units += added;
  }
  return units;
}

// "octave out of range 0..6": a fault names the range the language allows.
std::string OutOfRange(const char* what, int low, int high) {
  return std::string(what) + " out of range " + std::to_string(low) + ".." + std::to_string(high);
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// A number as the commands use it: its low 8 bits, and where it began.
struct Number {
  int value = 0;
  std::size_t position = 0;
};

// Reads a music string from left to right and carries out each command as soon
// as it is complete, so that everything before a fault has taken effect.
class Reader {
 public:
  Reader(std::string_view text, MusicState& state, EntrySink& sink)
      : text_(text), state_(state), sink_(sink) {}

  PlayResult Run() {
    while (ok_ && !AtEnd()) {
      Command();
    }
    return result_;
  }

 private:
  // --- The cursor. Blanks never count, so every look skips them first. ---
  bool AtEnd() {
    while (pos_ < text_.size() && IsBlank(text_[pos_])) {
      ++pos_;
    }
    return pos_ >= text_.size();
  }
  char Peek() { return AtEnd() ? '\0' : Upper(text_[pos_]); }
  bool Accept(char c) {
    if (AtEnd() || Upper(text_[pos_]) != c) {
      return false;
    }
    ++pos_;
    return true;
  }

  void Fail(std::size_t position, std::string_view reason) {
    if (ok_) {
      ok_ = false;
      result_ = PlayResult{false, position, std::string(reason)};
    }
  }

  // --- Commands. ---
  void Command() {
    const std::size_t start = pos_;
    const char command = Upper(text_[pos_++]);
    switch (command) {
      case 'A':
      case 'B':
      case 'C':
      case 'D':
      case 'E':
      case 'F':
      case 'G':
        return Note(command);
      case 'L':
        return Setting(state_.defaultLength, kMinLength, kMaxLength, "L needs a length", "length");
      case 'O':
        return Setting(state_.octave, kMinOctave, kMaxOctave, "O needs an octave", "octave");
      case 'T':
        return Setting(state_.tempo, kMinTempo, kMaxTempo, "T needs a tempo", "tempo");
      case 'P':
        return Pause();
      case 'N':
        return NoteNumber();
      case '<':
        state_.octave = std::max(kMinOctave, state_.octave - 1);
        return;
      case '>':
        state_.octave = std::min(kMaxOctave, state_.octave + 1);
        return;
      case 'M':
        return Mode();
      case 'X':
        return Fail(start, "X is not allowed");
      case ';':
        return Fail(start, "';' only after a number, a note or its accidental");
      default:
        return Fail(start, "not a command");
    }
  }

  void Setting(int& setting, int low, int high, const char* missing, const char* what) {
    const std::optional<Number> number = RequiredNumber(missing);
    if (!number) {
      return;
    }
    if (number->value < low || number->value > high) {
      return Fail(number->position, OutOfRange(what, low, high));
    }
    setting = number->value;
    Accept(';');
  }

  void Note(char letter) {
    int semitone = kLetterSemitone[static_cast<std::size_t>(letter - 'A')];
    if (Accept(';')) {
      return QueueNote(semitone, state_.octave, state_.defaultLength, 0);
    }
    if (!Accidental(letter, semitone)) {
      return;
    }
    if (Accept(';')) {
      return QueueNote(semitone, state_.octave, state_.defaultLength, 0);
    }
    std::optional<Number> number = OptionalNumber();
    if (!ok_) {
      return;
    }
    int length = state_.defaultLength;
    if (number) {
      if (number->value > kMaxLength) {
        return Fail(number->position, OutOfRange("note length", kNoOwnLength, kMaxLength));
      }
      if (number->value != 0) {
        length = number->value;
      }
      if (Accept(';')) {
        return QueueNote(semitone, state_.octave, length, 0);
      }
    }
    QueueNote(semitone, state_.octave, length, Dots());
  }

  // The accidental stays inside the octave: no sharp of E or B, no flat of C
  // or F.
  bool Accidental(char letter, int& semitone) {
    const std::size_t at = pos_;
    if (Accept('#') || Accept('+')) {
      if (letter == 'E' || letter == 'B') {
        Fail(at, "no sharp of E or B");
        return false;
      }
      ++semitone;
    } else if (Accept('-')) {
      if (letter == 'C' || letter == 'F') {
        Fail(at, "no flat of C or F");
        return false;
      }
      --semitone;
    }
    return true;
  }

  void Pause() {
    const std::optional<Number> number = RequiredNumber("P needs a length");
    if (!number) {
      return;
    }
    if (number->value > kMaxLength) {
      return Fail(number->position, OutOfRange("rest length", kNoOwnLength, kMaxLength));
    }
    const std::size_t dots = Accept(';') ? 0 : Dots();
    if (number->value != 0) {
      QueueRest(number->value, dots);
    }
  }

  void NoteNumber() {
    const std::optional<Number> number = RequiredNumber("N needs a note number");
    if (!number) {
      return;
    }
    if (number->value > kMaxNoteNumber) {
      return Fail(number->position, OutOfRange("note number", kMinNoteNumber, kMaxNoteNumber));
    }
    int length = state_.defaultLength;
    std::size_t dots = 0;
    if (!Accept(';')) {
      // Digits after the note number are more of it; a sign begins a length,
      // as it does after a note letter.
      if (AtSign() && !SignedLength(length)) {
        return;
      }
      dots = Accept(';') ? 0 : Dots();
    }
    if (number->value == 0) {
      return QueueRest(length, dots);
    }
    const int note = number->value - 1;
    QueueNote(note % kNotesPerOctave, note / kNotesPerOctave, length, dots);
  }

  bool AtSign() { return !AtEnd() && (text_[pos_] == '+' || text_[pos_] == '-'); }

  // A note's length, 0..64; 0 keeps `length` as it is. False on a fault.
  bool SignedLength(int& length) {
    const std::optional<Number> number = OptionalNumber();
    if (!number) {
      return false;
    }
    if (number->value > kMaxLength) {
      Fail(number->position, OutOfRange("note length", kNoOwnLength, kMaxLength));
      return false;
    }
    if (number->value != 0) {
      length = number->value;
    }
    return true;
  }

  void Mode() {
    const std::size_t at = AtEnd() ? text_.size() : pos_;
    switch (Peek()) {
      case 'F':
        state_.mode = PlayMode::kForeground;
        break;
      case 'B':
        state_.mode = PlayMode::kBackground;
        break;
      case 'N':
        state_.articulation = Articulation::kNormal;
        break;
      case 'L':
        state_.articulation = Articulation::kLegato;
        break;
      case 'S':
        state_.articulation = Articulation::kStaccato;
        break;
      default:
        return Fail(at, "M needs F, B, N, L or S");
    }
    ++pos_;
  }

  // --- Numbers. ---
  std::optional<Number> RequiredNumber(const char* missing) {
    std::optional<Number> number = OptionalNumber();
    if (ok_ && !number) {
      Fail(AtEnd() ? text_.size() : pos_, missing);
    }
    return number;
  }

  // A sign and digits, or nothing (the result is empty then, and on a fault).
  std::optional<Number> OptionalNumber() {
    if (AtEnd()) {
      return std::nullopt;
    }
    const std::size_t start = pos_;
    if (text_[pos_] == '=') {
      Fail(pos_, "'=' where a number is expected");
      return std::nullopt;
    }
    const bool negative = text_[pos_] == '-';
    if (negative || text_[pos_] == '+') {
      ++pos_;
      if (AtEnd() || !IsDigit(text_[pos_])) {
        Fail(AtEnd() ? text_.size() : pos_, "sign without digits");
        return std::nullopt;
      }
    } else if (!IsDigit(text_[pos_])) {
      return std::nullopt;
    }
    const std::optional<int> magnitude = Digits();
    if (!magnitude) {
      return std::nullopt;
    }
    const int value = negative ? -*magnitude : *magnitude;
    // The low 8 bits, read as unsigned: the same as value mod 256 taken
    // towards minus infinity, so -1 is 255 and -256 is 0.
    return Number{((value % kNumberModulus) + kNumberModulus) % kNumberModulus, start};
  }

  // Up to four digits; a fifth only when nothing but blanks follows it.
  std::optional<int> Digits() {
    int value = 0;
    int count = 0;
    std::size_t fifth = 0;
    while (!AtEnd() && IsDigit(text_[pos_])) {
      ++count;
      if (count == kMaxDigits + 1) {
        fifth = pos_;
      }
      value = value * 10 + (text_[pos_] - '0');
      ++pos_;
      if (count > kMaxDigits && !AtEnd()) {
        Fail(fifth, "too many digits");
        return std::nullopt;
      }
    }
    return value;
  }

  std::size_t Dots() {
    std::size_t dots = 0;
    while (Accept('.')) {
      ++dots;
    }
    return dots;
  }

  // --- Entries. ---
  void QueueRest(int length, std::size_t dots) {
    const int units = DottedUnits(state_.tempo, length, dots);
    sink_.Add(QueueEntry{EntryKind::kCounted, TicksOf(units), 0});
    sink_.Written(WrittenNote{true, 0, 0, length, dots, state_.tempo, state_.articulation, 0});
  }

  void QueueNote(int semitone, int octave, int length, std::size_t dots) {
    const int units = DottedUnits(state_.tempo, length, dots);
    int tone = units;
    int gap = 0;
    switch (state_.articulation) {
      case Articulation::kNormal:
        tone = units * 7 / 8;
        gap = units / 8;
        break;
      case Articulation::kStaccato:
        tone = units * 3 / 4;
        gap = units / 4;
        break;
      case Articulation::kLegato:
        break;
    }
    tone = std::max(tone, 1);
    sink_.Add(QueueEntry{EntryKind::kCounted, TicksOf(tone), PitchHz(semitone, octave)});
    if (gap > 0) {
      sink_.Add(QueueEntry{EntryKind::kGap, TicksOf(gap), 0});
    }
    sink_.Written(
        WrittenNote{false, semitone, octave, length, dots, state_.tempo, state_.articulation, 0});
  }

  std::string_view text_;
  MusicState& state_;
  EntrySink& sink_;
  std::size_t pos_ = 0;
  bool ok_ = true;
  PlayResult result_;
};

}  // namespace

MusicPlayer::MusicPlayer(NoteQueue& queue) : queue_(queue), diagnostics_(&std::cerr) {}

PlayResult MusicPlayer::play(std::string_view text) {
  QueueSink sink(queue_);
  const PlayResult result = Reader(text, state_, sink).Run();
  if (!result.ok && diagnostics_ != nullptr) {
    *diagnostics_ << "zivolo: " << DescribeFault(text, result) << '\n' << std::flush;
  }
  // What ran before a fault ends like a whole text: its notes are started and
  // a foreground call waits for them. The busy test is read when the text is
  // used up, before the start: whatever keeps time may run several ticks the
  // moment it hears of the start (a clock renders a block at once), and if it
  // did so before this thread looked, a single note on an idle player would
  // hold the program for its whole length.
  const bool wait = state_.mode == PlayMode::kForeground && queue_.Busy();
  if (sink.Added() > 0) {
    queue_.StartOutput();
  }
  if (wait) {
    queue_.WaitWhileBusy();
  }
  return result;
}

uint16_t MusicPlayer::queuedNotes() const {
  return queue_.WaitingNotes();
}

PlayResult CheckMusicString(std::string_view text) {
  MusicState state;
  NullSink sink;
  return Reader(text, state, sink).Run();
}

PlayResult ReadMusicString(std::string_view text, MusicState& state,
                           const std::function<void(const WrittenNote&)>& written) {
  WrittenSink sink(written);
  return Reader(text, state, sink).Run();
}

std::string QuotedFault(std::string_view text, const PlayResult& result, std::size_t prefixLength) {
  const std::size_t index =
      result.faultPosition > prefixLength ? result.faultPosition - prefixLength : 0;
  return QuotedText(text) + " at index " + std::to_string(index) + ": " + result.reason;
}

std::string DescribeFault(std::string_view text, const PlayResult& result,
                          std::size_t prefixLength) {
  return "invalid music string " + QuotedFault(text, result, prefixLength);
}

}  // namespace zivolo
