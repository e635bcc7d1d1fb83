// The small readers of ABC's text that the tune parser is made of: blanks,
// numbers, fractions and fields, and the values of the header fields that
// change how the notes are read (the key, the meter, the tempo).
#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "convert/AbcText.h"

namespace zivolo {

// A field line: a letter, a colon, its value; "+:" goes on with the field
// before. A note or rest before a repeat ("A:|", "z::") is music.
bool IsFieldLine(std::string_view line) {
  if (line.size() < 2 || line[1] != ':') return false;
  if (line[0] == '+') return true;
  if (!IsLetter(line[0])) return false;
  const bool noteOrRest =
      std::string_view("abcdefgABCDEFGzxZ").find(line[0]) != std::string_view::npos;
  return !(noteOrRest && line.size() > 2 && (line[2] == ':' || line[2] == '|'));
}

// A line without its comment ("%" to the end; "\%" is a percent sign).
std::string_view WithoutComment(std::string_view line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '%' && (i == 0 || line[i - 1] != '\\')) return line.substr(0, i);
  }
  return line;
}

// Printable text: control bytes as blanks.
std::string Shown(std::string_view text) {
  std::string shown(Trimmed(text));
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  return shown;
}

// A positive whole number of at most `maxDigits` digits at `at`.
std::optional<int> NumberAt(std::string_view text, std::size_t& at, int maxDigits) {
  if (at >= text.size() || !IsDigit(text[at])) return std::nullopt;
  int value = 0;
  for (int i = 0; i < maxDigits && at < text.size() && IsDigit(text[at]); ++i, ++at) {
    value = value * 10 + (text[at] - '0');
  }
  return value;
}

std::string Described(std::string_view line, std::size_t at) {
  if (at >= line.size()) return "the end of the line";
  const char c = line[at];
  if (c == ' ') return "a blank";
  if (c > 0x20 && c < 0x7f) return std::string("'") + c + "'";
  return "byte " + std::to_string(static_cast<unsigned char>(c));
}

// A fraction "n/d", or a whole number, as a
// number.
std::optional<double> Fraction(std::string_view text) {
  text = Trimmed(text);
  std::size_t at = 0;
  const std::optional<int> top = NumberAt(text, at);
  if (!top) return std::nullopt;
  if (at == text.size()) return *top;
  if (text[at] != '/') return std::nullopt;
  ++at;
  const std::optional<int> bottom = NumberAt(text, at);
  if (!bottom || *bottom == 0 || at != text.size()) return std::nullopt;
  return static_cast<double>(*top) / *bottom;
}

// --- Keys ---------------------------------------------------------------------

namespace {

// The letters in the order sharps are added (flats the other way round).
constexpr std::array<int, 7> kSharpOrder = {5, 2, 6, 3, 0, 4, 1};  // f c g d a e b as a..g
// Sharps of the major key of each letter a..g.
constexpr std::array<int, 7> kMajorSharps = {3, 5, 0, 2, 4, -1, 1};

struct Mode {
  std::string_view name;
  int sharps;  // relative to the major key of the same tonic
};
constexpr std::array<Mode, 8> kModes = {{
    {"maj", 0},
    {"ion", 0},
    {"mix", -1},
    {"dor", -2},
    {"min", -3},
    {"aeo", -3},
    {"phr", -4},
    {"lyd", 1},
}};
constexpr Mode kLocrian = {"loc", -5};

Signature SignatureOf(int sharps) {
  Signature signature{};
  for (int i = 0; i < std::abs(sharps) && i < 7; ++i) {
    const int letter = sharps > 0 ? kSharpOrder[static_cast<std::size_t>(i)]
                                  : kSharpOrder[static_cast<std::size_t>(6 - i)];
    signature[static_cast<std::size_t>(letter)] = sharps > 0 ? 1 : -1;
  }
  return signature;
}

std::optional<int> ModeSharps(std::string_view word) {
  std::string lower;
  for (char c : word) lower += Lower(c);
  if (lower == "m") return -3;
  if (lower.size() < 3) return std::nullopt;
  const std::string_view head = std::string_view(lower).substr(0, 3);
  for (const Mode& mode : kModes) {
    if (head == mode.name) return mode.sharps;
  }
  if (head == kLocrian.name) return kLocrian.sharps;
  return std::nullopt;
}

}  // namespace

// Splits at blanks; each word with where it starts.
std::vector<std::pair<std::string_view, std::size_t>> Words(std::string_view text) {
  std::vector<std::pair<std::string_view, std::size_t>> words;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && IsBlank(text[at])) ++at;
    const std::size_t begin = at;
    while (at < text.size() && !IsBlank(text[at])) ++at;
    if (at > begin) words.emplace_back(text.substr(begin, at - begin), begin);
  }
  return words;
}

namespace {

// A clef named alone ("K:bass"): no tonic, C major.
bool IsClef(std::string_view word) {
  for (const std::string_view clef : {"treble", "bass", "alto", "tenor", "perc", "clef"}) {
    if (word.substr(0, clef.size()) == clef) return true;
  }
  return false;
}

}  // namespace

// "D", "Ador", "F# min", "Bb mix", "none", "HP", "D exp ^c _b": the
// signature, or what is wrong and where (`offset` is where the value starts
// in its line).
std::optional<Failure> ReadKey(std::string_view value, std::size_t offset, Signature& signature) {
  const auto words = Words(value);
  std::size_t next = 0;
  Signature key{};
  if (!words.empty()) {
    const std::string_view first = words[0].first;
    const std::size_t firstAt = offset + words[0].second;
    if (first == "none" || first == "HP") {
      next = 1;
    } else if (first == "Hp") {
      key = SignatureOf(2);
      key[6] = 0;  // the pipes' g is natural, their c and f sharp
      next = 1;
    } else if (first.find('=') != std::string_view::npos || first[0] == '^' || first[0] == '_' ||
               first[0] == '=' || IsClef(first)) {
      next = 0;  // no tonic: C major, the accidentals and clef follow
    } else {
      const char tonic = Lower(first[0]);
      if (tonic < 'a' || tonic > 'g') {
        return Failure{firstAt, "the key must start with its tonic A..G (or be none)"};
      }
      int sharps = kMajorSharps[static_cast<std::size_t>(tonic - 'a')];
      std::size_t at = 1;
      if (at < first.size() && first[at] == '#') {
        sharps += 7;
        ++at;
      } else if (at < first.size() && first[at] == 'b') {
        sharps -= 7;
        ++at;
      }
      std::string_view mode = first.substr(at);
      next = 1;
      if (mode.empty() && words.size() > 1 && ModeSharps(words[1].first)) {
        mode = words[1].first;
        next = 2;
      }
      if (!mode.empty()) {
        const std::optional<int> modeSharps = ModeSharps(mode);
        if (!modeSharps) {
          // Appended rather than added: GCC 12 at -O3 sees an overlap in
          // a short literal plus a string that cannot happen (-Wrestrict).
          std::string what = "'";
          what.append(mode).append("' is not a mode");
          return Failure{firstAt + at, what};
        }
        sharps += *modeSharps;
      }
      if (sharps < -7 || sharps > 7) return Failure{firstAt, "no key has that many accidentals"};
      key = SignatureOf(sharps);
    }
  }
  // Explicit accidentals, "exp" to take them alone; clefs and the like
  // ("clef=bass", "treble") do not change the notes.
  Signature explicitOnly{};
  bool exp = false;
  std::map<int, int> changed;
  for (std::size_t w = next; w < words.size(); ++w) {
    const std::string_view word = words[w].first;
    if (word == "exp") {
      exp = true;
      continue;
    }
    int offsetSemitones = 0;
    std::size_t at = 0;
    if (word[0] == '^' || word[0] == '_' || word[0] == '=') {
      while (at < word.size() && (word[at] == '^' || word[at] == '_' || word[at] == '=')) {
        offsetSemitones += word[at] == '^' ? 1 : word[at] == '_' ? -1 : 0;
        ++at;
      }
      const char letter = at < word.size() ? Lower(word[at]) : '\0';
      if (at + 1 != word.size() || letter < 'a' || letter > 'g' || std::abs(offsetSemitones) > 2) {
        return Failure{offset + words[w].second,
                       "an accidental of the key must be ^, ^^, _, __ "
                       "or = and a note A..G"};
      }
      changed[letter - 'a'] = offsetSemitones;
    }
  }
  signature = exp ? explicitOnly : key;
  for (const auto& [letter, semitones] : changed) {
    signature[static_cast<std::size_t>(letter)] = semitones;
  }
  return std::nullopt;
}

// --- Meters, lengths, tempos ----------------------------------------------------

// "C", "C|", "none", "6/8", "2+3+2/8", "(2+3)/8": the bar's length in whole
// notes, 0 for a free meter; empty when it is not a meter.
std::optional<double> ReadMeter(std::string_view value) {
  value = Trimmed(value);
  if (value == "C") return 1.0;
  if (value == "C|") return 1.0;
  if (value == "none" || value.empty()) return 0.0;
  const std::size_t slash = value.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view top = Trimmed(value.substr(0, slash));
  if (top.size() >= 2 && top.front() == '(' && top.back() == ')')
    top = top.substr(1, top.size() - 2);
  int beats = 0;
  std::size_t at = 0;
  for (;;) {
    const std::optional<int> part = NumberAt(top, at);
    if (!part) return std::nullopt;
    beats += *part;
    if (at == top.size()) break;
    if (top[at] != '+') return std::nullopt;
    ++at;
  }
  const std::optional<double> bottom = Fraction(value.substr(slash + 1));
  if (!bottom || *bottom <= 0) return std::nullopt;
  return beats / *bottom;
}

// The unit length when a tune gives none: a sixteenth for meters under
// 3/4, an eighth otherwise (and for a free meter).
double DefaultUnit(double meter) {
  return meter > 0 && meter < 0.75 ? 1.0 / 16 : 1.0 / 8;
}

// "1/4=120", "120", "\"Allegro\" 1/4=120", "1/8 3/8=40", "\"Slow\"".
std::optional<TempoRead> ReadTempo(std::string_view value) {
  std::string plain;
  bool quoted = false;
  for (char c : value) {
    if (c == '"') {
      quoted = !quoted;
      plain += ' ';
    } else if (!quoted) {
      plain += c;
    }
  }
  if (quoted) return std::nullopt;
  const std::string_view rest = Trimmed(plain);
  TempoRead read;
  if (rest.empty()) return read;
  const std::size_t equals = rest.find('=');
  if (equals == std::string_view::npos) {
    const std::optional<double> bpm = Fraction(rest);
    if (!bpm || *bpm <= 0 || rest.find('/') != std::string_view::npos) return std::nullopt;
    read.ofUnit = true;
    read.beatsPerMinute = *bpm;
    return read;
  }
  double beat = 0;
  for (const auto& [word, at] : Words(rest.substr(0, equals))) {
    (void)at;
    std::optional<double> part = Fraction(word);
    if (!part && word.size() == 1 && Lower(word[0]) == 'c') part = 0.25;  // an old "C=120"
    if (!part || *part <= 0) return std::nullopt;
    beat += *part;
  }
  const std::optional<int> bpm = [&]() -> std::optional<int> {
    const std::string_view digits = Trimmed(rest.substr(equals + 1));
    std::size_t at = 0;
    const std::optional<int> n = NumberAt(digits, at, 5);
    if (!n || at != digits.size()) return std::nullopt;
    return n;
  }();
  if (beat <= 0 || !bpm || *bpm <= 0) return std::nullopt;
  read.quartersPerMinute = *bpm * beat * 4;
  return read;
}

}  // namespace zivolo
