// The files zivolo-render reads and writes, one row of a table each. An
// output's row has the format's name for --format, the extensions that
// choose it, what it holds (for the help text), the sample sizes it takes,
// whether it is played (so --loops and --max-hours apply) and may go to
// standard output, and which writer makes it; an input's row has its name
// for --from, its extensions and the most bytes read of it. The command
// line, the help text, the messages and the render all read the tables, so
// a format that an existing writer or reader can make is one more row.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zivolo {

enum class OutputFormat { kWav, kFlac, kOggVorbis, kMidi, kSongText, kRtttl, kToneTable, kCHeader };

// The size of a sample in a sound file: 16 bits unless asked.
enum class SampleBits : uint8_t { k16, k24, k32Float };

// How a format's file is made.
enum class OutputWriter {
  kSoundFile,  // the speaker's sound (SoundFileWriter.h; WavFile.h, libsndfile)
  kMidiFile,   // the tones as notes (MidiFile.h)
  kToneTable,  // the tones as rows of text, a table or a C header (ToneTable.h)
  kSongFile,   // the entries, by the song file's writer (SongFile.h)
  kRtttl,      // the written notes as a ring tone (convert/Conversion.h)
};

struct OutputFormatRow {
  OutputFormat format;
  std::string_view name;                       // for --format
  std::string_view title;                      // in messages: "WAV"
  std::array<std::string_view, 2> extensions;  // the second may be empty
  std::string_view holds;                      // for the help text
  OutputWriter writer;
  // The sample sizes it takes, by SampleBits: 16 bits always.
  std::array<bool, 3> bits;
  bool played;   // made by playing the song: --loops and --max-hours apply
  bool streams;  // may go to standard output
  // libsndfile's container and coding (a coding of 0 follows the bits), for
  // the sound files; a 16-bit WAV is written by WavFile.h to the same bytes.
  int soundFileContainer;
  int soundFileCoding;
};

std::span<const OutputFormatRow> OutputFormats();
const OutputFormatRow& RowOf(OutputFormat format);

// The format for OUT's extension (compared without regard to case), or
// nullopt when the extension names none of them.
std::optional<OutputFormat> OutputFormatFor(std::string_view outPath);
// The format --format names: its name or one of its extensions without the
// dot, in any case ("wav", "WAV", "midi"); nullopt when it names none.
std::optional<OutputFormat> OutputFormatNamed(std::string_view name);

// ".wav, .flac, .ogg, .oga, .mid, .midi, ...", for messages.
std::string KnownExtensions();
// "wav, flac, ogg, mid, ...", for messages and the help text; with
// `streamsOnly`, only those that may go to standard output.
std::string FormatNames(bool streamsOnly = false);
// "wav", "flac", ... in the table's order.
std::vector<std::string> FormatNameList(bool streamsOnly = false);
// "16, 24 or 32f".
std::string BitsNames();
// "16", "24", "32f".
std::vector<std::string> BitsNameList();
// The sample size --bits names, or nullopt.
std::optional<SampleBits> SampleBitsNamed(std::string_view name);

// Empty when `format` takes `bits`; otherwise the usage error:
// "FLAC takes '--bits' 16 or 24", "'--bits' goes with WAV and FLAC only".
std::string BitsError(OutputFormat format, SampleBits bits);

enum class InputFormat { kSong, kMidi, kRtttl, kAbc };

struct InputFormatRow {
  InputFormat format;
  std::string_view name;  // for --from
  std::string_view title;
  std::array<std::string_view, 2> extensions;
  std::size_t maxBytes;  // read of a file, at most; more is refused (0: the song file's own rule)
};

std::span<const InputFormatRow> InputFormats();
const InputFormatRow& RowOf(InputFormat format);
// The input's format by its extension; a song file for any other name.
InputFormat InputFormatFor(std::string_view songPath);
// The format --from names (in any case), or nullopt.
std::optional<InputFormat> InputFormatNamed(std::string_view name);
// "song, mid or rtttl".
std::string InputFormatNames();

// Words joined for a sentence: "a", "a or b", "a, b or c".
std::string ListOf(std::span<const std::string> words, std::string_view conjunction);

}  // namespace zivolo
