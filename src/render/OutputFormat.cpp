/*
 * Describes the output formats, input formats and sample sizes in constant tables and answers
 * questions about them by searching those tables. Paths are matched by extension and option values
 * by name, both in lower case, while sample sizes are matched exactly. The lists and error texts
 * are built from the same rows, in table order, so a new row shows up in them without further
 * change. The tables are never written to, so the functions can be called in any order.
 */
#include "render/OutputFormat.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <vector>

namespace zivolo {

namespace {

// One row a format; read as a table, so kept one line a field group.
// clang-format off
constexpr std::array<OutputFormatRow, 8> kOutputFormats = {{
    {OutputFormat::kWav, "wav", "WAV", {".wav", ""}, "PCM", OutputWriter::kSoundFile,
     {true, true, true}, true, true, SF_FORMAT_WAV, 0},
    {OutputFormat::kFlac, "flac", "FLAC", {".flac", ""}, "lossless", OutputWriter::kSoundFile,
     {true, true, false}, true, true, SF_FORMAT_FLAC, 0},
    {OutputFormat::kOggVorbis, "ogg", "Ogg Vorbis", {".ogg", ".oga"}, "Ogg Vorbis, lossy",
     OutputWriter::kSoundFile, {true, false, false}, true, true, SF_FORMAT_OGG, SF_FORMAT_VORBIS},
    {OutputFormat::kMidi, "mid", "MIDI", {".mid", ".midi"}, "Standard MIDI File",
     OutputWriter::kMidiFile, {true, false, false}, true, true, 0, 0},
    {OutputFormat::kToneTable, "csv", "CSV", {".csv", ""},
     "the tones and silences: ticks, timer divisor, Hz, ms", OutputWriter::kToneTable,
     {true, false, false}, true, true, 0, 0},
    {OutputFormat::kSongText, "txt", "song.txt", {".txt", ""}, "a Zivolo song file",
     OutputWriter::kSongFile, {true, false, false}, false, false, 0, 0},
    {OutputFormat::kRtttl, "rtttl", "RTTTL", {".rtttl", ".rtx"}, "a ring tone",
     OutputWriter::kRtttl, {true, false, false}, false, true, 0, 0},
    {OutputFormat::kCHeader, "h", "C header", {".h", ""},
     "the tones for a buzzer: a C array of Hz and ms", OutputWriter::kToneTable,
     {true, false, false}, true, true, 0, 0},
}};

// A MIDI file of a melody is rarely more than a few hundred KiB and a ring
// tone a few KiB: far larger files are not read into memory at all.
constexpr std::array<InputFormatRow, 4> kInputFormats = {{
    {InputFormat::kSong, "song", "song", {".txt", ""}, 0},
    {InputFormat::kMidi, "mid", "MIDI", {".mid", ".midi"}, std::size_t{16} << 20},
    {InputFormat::kRtttl, "rtttl", "RTTTL", {".rtttl", ".rtx"}, std::size_t{64} << 10},
    {InputFormat::kAbc, "abc", "ABC", {".abc", ""}, std::size_t{16} << 20},
}};
// clang-format on

struct BitsName {
  std::string_view name;
  SampleBits bits;
};

// The 16-bit entry has to stay first, because TakesMoreThan16Bits skips it by position.
constexpr std::array<BitsName, 3> kBitsNames = {{
    {"16", SampleBits::k16},
    {"24", SampleBits::k24},
    {"32f", SampleBits::k32Float},
}};
// A sample size added to the names but not to the rows' flags, or the other way round, stops the
// build here.
static_assert(std::tuple_size_v<decltype(OutputFormatRow::bits)> == kBitsNames.size());

// The characters go through unsigned char because tolower is undefined for negative values, which
// a plain char above 127 can have.
std::string Lowercase(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// Looks only behind the last slash, so a dot in a folder's name does not count: "a.wav/song" has
// no extension and "a/song.tar.gz" has ".gz". The dot is part of the result, as it is in the
// tables. The result points into the caller's path and must not outlive it.
std::string_view ExtensionOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  // A name that is all extension (".wav") is a hidden file without one.
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot);
}

// The sample size's numeric value is the index, so each row's flags must be in the order of the
// SampleBits values.
bool Takes(const OutputFormatRow& row, SampleBits bits) {
  return row.bits[static_cast<std::size_t>(bits)];
}

bool TakesMoreThan16Bits(const OutputFormatRow& row) {
  return std::any_of(kBitsNames.begin() + 1, kBitsNames.end(),
                     [&row](const BitsName& b) { return Takes(row, b.bits); });
}

}  // namespace

std::span<const OutputFormatRow> OutputFormats() {
  return kOutputFormats;
}

// The search result is used without a test for the end, so every OutputFormat value needs a row in
// the table.
const OutputFormatRow& RowOf(OutputFormat format) {
  return *std::find_if(kOutputFormats.begin(), kOutputFormats.end(),
                       [format](const OutputFormatRow& row) { return row.format == format; });
}

std::optional<OutputFormat> OutputFormatFor(std::string_view outPath) {
  const std::string extension = Lowercase(ExtensionOf(outPath));
  // Rows with one extension fill the second place with an empty string. Without this exit, a path
  // that has no extension would match that filler and come out as WAV.
  if (extension.empty()) return std::nullopt;
  for (const OutputFormatRow& row : kOutputFormats) {
    if (std::find(row.extensions.begin(), row.extensions.end(), extension) !=
        row.extensions.end()) {
      return row.format;
    }
  }
  return std::nullopt;
}

std::optional<OutputFormat> OutputFormatNamed(std::string_view name) {
  if (name.empty()) return std::nullopt;
  const std::string lower = Lowercase(name);
  // Tried as an extension first, so a second spelling works as a name too: "midi" becomes
  // "name.midi" and finds the row named "mid", and "oga" finds Ogg Vorbis.
  if (const std::optional<OutputFormat> format = OutputFormatFor("name." + lower)) return format;
  for (const OutputFormatRow& row : kOutputFormats) {
    if (row.name == lower) return row.format;
  }
  return std::nullopt;
}

std::string KnownExtensions() {
  std::string list;
  for (const OutputFormatRow& row : kOutputFormats) {
    for (const std::string_view extension : row.extensions) {
      // Skips the filler of rows that have one extension, which would leave a stray comma in the
      // list.
      if (extension.empty()) continue;
      if (!list.empty()) list += ", ";
      list += extension;
    }
  }
  return list;
}

std::vector<std::string> FormatNameList(bool streamsOnly) {
  std::vector<std::string> names;
  for (const OutputFormatRow& row : kOutputFormats) {
    // Without streamsOnly every row passes; with it, a row needs its streams flag set.
    if (row.streams || !streamsOnly) names.emplace_back(row.name);
  }
  return names;
}

std::string FormatNames(bool streamsOnly) {
  return ListOf(FormatNameList(streamsOnly), "or");
}

std::span<const InputFormatRow> InputFormats() {
  return kInputFormats;
}

const InputFormatRow& RowOf(InputFormat format) {
  return *std::find_if(kInputFormats.begin(), kInputFormats.end(),
                       [format](const InputFormatRow& row) { return row.format == format; });
}

// Never fails: a path with an unknown extension, or with none, is taken for a song file. A caller
// that must tell the two apart cannot do so from the result.
InputFormat InputFormatFor(std::string_view songPath) {
  const std::string extension = Lowercase(ExtensionOf(songPath));
  for (const InputFormatRow& row : kInputFormats) {
    if (!extension.empty() && std::find(row.extensions.begin(), row.extensions.end(), extension) !=
                                  row.extensions.end()) {
      return row.format;
    }
  }
  return InputFormat::kSong;
}

// Unlike OutputFormatNamed, this compares with the row names alone, so "mid" is found but "midi"
// is not.
std::optional<InputFormat> InputFormatNamed(std::string_view name) {
  const std::string lower = Lowercase(name);
  for (const InputFormatRow& row : kInputFormats) {
    if (row.name == lower) return row.format;
  }
  return std::nullopt;
}

std::string InputFormatNames() {
  std::vector<std::string> names;
  for (const InputFormatRow& row : kInputFormats) names.emplace_back(row.name);
  return ListOf(names, "or");
}

std::vector<std::string> BitsNameList() {
  std::vector<std::string> names;
  for (const BitsName& b : kBitsNames) names.emplace_back(b.name);
  return names;
}

std::string BitsNames() {
  return ListOf(BitsNameList(), "or");
}

// The case counts here: "32f" is found, "32F" is not.
std::optional<SampleBits> SampleBitsNamed(std::string_view name) {
  const auto found = std::find_if(kBitsNames.begin(), kBitsNames.end(),
                                  [name](const BitsName& b) { return b.name == name; });
  if (found == kBitsNames.end()) return std::nullopt;
  return found->bits;
}

// An empty result means the format takes this sample size. Otherwise the text depends on whether
// the format offers a choice at all: FLAC with 32f gives "FLAC takes '--bits' 16 or 24", while
// MIDI with 24 gives "'--bits' goes with WAV and FLAC only".
std::string BitsError(OutputFormat format, SampleBits bits) {
  const OutputFormatRow& row = RowOf(format);
  if (Takes(row, bits)) return {};
  if (TakesMoreThan16Bits(row)) {
    std::vector<std::string> taken;
    for (const BitsName& b : kBitsNames) {
      if (Takes(row, b.bits)) taken.emplace_back(b.name);
    }
    return std::string(row.title) + " takes '--bits' " + ListOf(taken, "or");
  }
  std::vector<std::string> wider;
  for (const OutputFormatRow& other : kOutputFormats) {
    if (TakesMoreThan16Bits(other)) wider.emplace_back(other.title);
  }
  return "'--bits' goes with " + ListOf(wider, "and") + " only";
}

// Puts the conjunction before the last word, with no comma there: one word stands alone, two give
// "16 or 24", three give "16, 24 or 32f". No words give an empty string.
std::string ListOf(std::span<const std::string> words, std::string_view conjunction) {
  std::string list;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // Appended piece by piece: GCC 12 at -O3 takes " " + std::string for an
    // overlapping copy (-Wrestrict).
    if (i > 0 && i + 1 == words.size()) {
      list += ' ';
      list += conjunction;
      list += ' ';
    } else if (i > 0) {
      list += ", ";
    }
    list += words[i];
  }
  return list;
}

}  // namespace zivolo
