// The small readers of ABC's text (AbcFields.cpp) that the tune parser is
// made of: blanks, numbers, fractions and field lines, and the values of the
// header fields that change how notes are read: the key, the meter, the
// tempo. Columns are 0-based within their line.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zivolo {

inline bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}
inline bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
inline bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool IsFieldLine(std::string_view line);
std::string_view WithoutComment(std::string_view line);
std::string Shown(std::string_view text);
// A whole number of at most `maxDigits` digits at `at`, which moves past it.
std::optional<int> NumberAt(std::string_view text, std::size_t& at, int maxDigits = 4);
// The character at `at` as a message names it ("'#'", "a blank").
std::string Described(std::string_view line, std::size_t at);
// "3/8", "2", as a number.
std::optional<double> Fraction(std::string_view text);
// The words of `text` and where each starts.
std::vector<std::pair<std::string_view, std::size_t>> Words(std::string_view text);

struct Failure {
  std::size_t column = 0;
  std::string what;
};

// Semitones of the letters a..g above C.
inline constexpr std::array<int, 7> kLetterSemitone = {9, 11, 0, 2, 4, 5, 7};

// A key signature: a semitone offset for each letter a..g.
using Signature = std::array<int, 7>;

// A K: field's value ("D", "Ador", "F# min", "none", "D exp ^c"), whose
// value starts at `offset` in its line.
std::optional<Failure> ReadKey(std::string_view value, std::size_t offset, Signature& signature);

// An M: field's value as the bar's length in whole notes (0: a free meter).
std::optional<double> ReadMeter(std::string_view value);
// The unit length a tune without L: takes from its meter.
double DefaultUnit(double meter);

struct TempoRead {
  std::optional<double> quartersPerMinute;  // none when only text was given
  bool ofUnit = false;                      // "Q:120": beats of the unit length
  double beatsPerMinute = 0;
};

// A Q: field's value.
std::optional<TempoRead> ReadTempo(std::string_view value);

}  // namespace zivolo
