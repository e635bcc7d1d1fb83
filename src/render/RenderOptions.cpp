#include "render/RenderOptions.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <vector>

#include "render/ShownName.h"

namespace zivolo {

namespace {

// Plain decimal digits only: no sign, no blanks, nothing after them.
std::optional<int> ParseNumber(std::string_view text, int low, int high) {
  if (text.empty() || !std::all_of(text.begin(), text.end(),
                                   [](unsigned char c) { return std::isdigit(c) != 0; })) {
    return std::nullopt;
  }
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

struct NumberOption {
  std::string_view name;
  int low;
  int high;
  int RenderOptions::*field;
};

constexpr std::array<NumberOption, 5> kNumberOptions = {{
    {"--loops", kMinLoops, kMaxLoops, &RenderOptions::loops},
    {"--rate", kMinRenderRateHz, kMaxRenderRateHz, &RenderOptions::rateHz},
    {"--max-hours", kMinMaxHours, kMaxMaxHours, &RenderOptions::maxHours},
    {"--track", kMinMidiTrack, kMaxMidiTrack, &RenderOptions::midiTrack},
    {"--channel", kMinMidiChannel, kMaxMidiChannel, &RenderOptions::midiChannel},
}};

// The options that shape a render, which --check does not take.
constexpr std::string_view kRenderShapingOptions[] = {"--loops", "--rate", "--bits", "--format",
                                                      "--max-hours"};

ParsedArguments UsageError(std::string error) {
  ParsedArguments parsed;
  parsed.ok = false;
  parsed.error = std::move(error);
  return parsed;
}

class ArgumentParser {
 public:
  explicit ArgumentParser(std::span<const std::string_view> arguments) : arguments_(arguments) {}

  ParsedArguments Run() {
    for (next_ = 0; next_ < arguments_.size();) {
      const std::string_view argument = arguments_[next_++];
      if (optionsEnded_ || argument == "-" || !argument.starts_with('-')) {
        names_.push_back(std::string(argument));
      } else if (!Option(argument)) {
        return result_;
      }
      if (finished_) return result_;
    }
    return CheckNames();
  }

 private:
  // False when the option was an error (result_ then says which).
  bool Option(std::string_view argument) {
    if (argument == "--") {
      optionsEnded_ = true;
    } else if (argument == "--help" || argument == "-h") {
      Finish(RenderAction::kHelp);
    } else if (argument == "--version") {
      Finish(RenderAction::kVersion);
    } else if (argument == "--check") {
      result_.options.action = RenderAction::kCheck;
    } else if (argument == "--keep-octaves") {
      result_.options.keepOctaves = true;
    } else if (OptionNamed(argument, "--bits") || OptionNamed(argument, "--format") ||
               OptionNamed(argument, "--from")) {
      return WordOptionArgument(argument);
    } else {
      return NumberOptionArgument(argument);
    }
    return true;
  }

  void Finish(RenderAction action) {
    result_.options.action = action;
    finished_ = true;
  }

  static bool OptionNamed(std::string_view argument, std::string_view name) {
    return argument == name || (argument.starts_with(name) && argument.size() > name.size() &&
                                argument[name.size()] == '=');
  }

  // The value of "--name V" or "--name=V"; false when it is missing.
  bool OptionValue(std::string_view argument, std::string_view& name, std::string_view& value,
                   const std::string& what) {
    const std::size_t equals = argument.find('=');
    name = argument.substr(0, equals);
    if (equals != std::string_view::npos) {
      value = argument.substr(equals + 1);
    } else if (next_ < arguments_.size()) {
      value = arguments_[next_++];
    } else {
      result_ = UsageError("option '" + std::string(name) + "' needs " + what);
      return false;
    }
    return true;
  }

  bool WordOptionArgument(std::string_view argument) {
    std::string_view name;
    std::string_view value;
    if (argument.starts_with("--bits")) {
      if (!OptionValue(argument, name, value, BitsNames())) return false;
      const std::optional<SampleBits> bits = SampleBitsNamed(value);
      if (!bits) {
        result_ = UsageError("option '--bits': " + ShownArgument(value) + " is not " + BitsNames());
        return false;
      }
      result_.options.bits = *bits;
    } else if (argument.starts_with("--from")) {
      if (!OptionValue(argument, name, value, InputFormatNames())) return false;
      from_ = InputFormatNamed(value);
      if (!from_) {
        result_ = UsageError("option '--from': " + ShownArgument(value) + " is not " +
                             InputFormatNames());
        return false;
      }
    } else {
      if (!OptionValue(argument, name, value, FormatNames())) return false;
      format_ = OutputFormatNamed(value);
      if (!format_) {
        result_ =
            UsageError("option '--format': " + ShownArgument(value) + " is not " + FormatNames());
        return false;
      }
    }
    given_.push_back(name);
    return true;
  }

  bool NumberOptionArgument(std::string_view argument) {
    const std::size_t equals = argument.find('=');
    const std::string_view name = argument.substr(0, equals);
    const auto option = std::find_if(kNumberOptions.begin(), kNumberOptions.end(),
                                     [name](const NumberOption& o) { return o.name == name; });
    if (option == kNumberOptions.end()) {
      result_ = UsageError("unknown option " + ShownArgument(argument));
      return false;
    }
    std::string_view value;
    if (equals != std::string_view::npos) {
      value = argument.substr(equals + 1);
    } else if (next_ < arguments_.size()) {
      value = arguments_[next_++];
    } else {
      result_ = UsageError("option '" + std::string(name) + "' needs a number");
      return false;
    }
    const std::optional<int> number = ParseNumber(value, option->low, option->high);
    if (!number) {
      result_ = UsageError("option '" + std::string(name) + "': " + ShownArgument(value) +
                           " is not a whole number from " + std::to_string(option->low) + " to " +
                           std::to_string(option->high));
      return false;
    }
    result_.options.*(option->field) = *number;
    given_.push_back(option->name);
    return true;
  }

  ParsedArguments CheckNames() {
    RenderOptions& options = result_.options;
    const std::size_t wanted = options.action == RenderAction::kCheck ? 1 : 2;
    if (names_.empty()) return UsageError(wanted == 1 ? "missing SONG" : "missing SONG and OUT");
    if (names_.size() < wanted) return UsageError("missing OUT");
    if (names_.size() > wanted) {
      return UsageError("unexpected argument " + ShownArgument(names_[wanted]));
    }
    if (names_[0].empty()) return UsageError("SONG is an empty name");
    if (wanted == 2 && names_[1].empty()) return UsageError("OUT is an empty name");
    if (options.action == RenderAction::kCheck &&
        std::any_of(std::begin(kRenderShapingOptions), std::end(kRenderShapingOptions),
                    [this](std::string_view option) { return Given(option); })) {
      return UsageError(
          "'--loops', '--rate', '--bits', '--format' and '--max-hours' do not go with '--check'");
    }
    options.songPath = names_[0];
    options.inFormat = from_ ? *from_ : InputFormatFor(options.songPath);
    if ((Given("--track") || Given("--channel")) && options.inFormat != InputFormat::kMidi) {
      return UsageError("'--track' and '--channel' go with MIDI input only");
    }
    if (options.action == RenderAction::kRender) {
      options.outPath = names_[1];
      options.toStandardOutput = options.outPath == "-";
      if (options.toStandardOutput && !format_) {
        return UsageError("'-' (standard output) needs --format " + FormatNames(true));
      }
      const std::optional<OutputFormat> format =
          format_ ? format_ : OutputFormatFor(options.outPath);
      if (!format) {
        return UsageError(ShownName(options.outPath) +
                          ": unknown output extension (known: " + KnownExtensions() + ")");
      }
      options.outFormat = *format;
      const OutputFormatRow& row = RowOf(*format);
      if (options.keepOctaves && options.outFormat != OutputFormat::kRtttl) {
        return UsageError("'--keep-octaves' goes with RTTTL output only");
      }
      if (Given("--bits")) {
        if (std::string error = BitsError(options.outFormat, options.bits); !error.empty()) {
          return UsageError(error);
        }
      }
      if (!row.played && (Given("--loops") || Given("--max-hours"))) {
        return UsageError("'--loops' and '--max-hours' do not go with " + std::string(row.title) +
                          " output, which is not played");
      }
      if (options.toStandardOutput && !row.streams) {
        return UsageError(std::string(row.title) + " output cannot go to standard output");
      }
    }
    return result_;
  }

  std::span<const std::string_view> arguments_;
  std::size_t next_ = 0;
  bool optionsEnded_ = false;
  bool finished_ = false;
  bool Given(std::string_view option) const {
    return std::find(given_.begin(), given_.end(), option) != given_.end();
  }

  std::vector<std::string_view> given_;  // the options given, by name
  std::optional<OutputFormat> format_;
  std::optional<InputFormat> from_;
  std::vector<std::string> names_;
  ParsedArguments result_;
};

}  // namespace

namespace {

constexpr std::size_t kHelpWidth = 79;

// `text` after `lead` as lines of at most kHelpWidth characters, broken at
// blanks; the lines after the first start under the first's text.
std::string Wrapped(const std::string& lead, const std::string& text) {
  std::string lines;
  std::string line = lead;
  bool lineHasText = false;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view word = std::string_view(text).substr(start, end - start);
    if (lineHasText && line.size() + 1 + word.size() > kHelpWidth) {
      lines += line + '\n';
      line = std::string(lead.size(), ' ');
      lineHasText = false;
    }
    if (lineHasText) line += ' ';
    line += word;
    lineHasText = true;
    start = end + 1;
  }
  return lines + line + '\n';
}

std::string Joined(std::span<const std::string> words, std::string_view between) {
  std::string joined;
  for (const std::string& word : words) {
    if (!joined.empty()) joined += between;
    joined += word;
  }
  return joined;
}

}  // namespace

ParsedArguments ParseRenderArguments(std::span<const std::string_view> arguments) {
  return ArgumentParser(arguments).Run();
}

std::string RenderUsageText() {
  std::vector<std::string> kinds;
  for (const OutputFormatRow& row : OutputFormats()) {
    std::vector<std::string> extensions;
    for (const std::string_view extension : row.extensions) {
      if (!extension.empty()) extensions.emplace_back(extension);
    }
    kinds.push_back(ListOf(extensions, "or") + " (" + std::string(row.holds) + ")");
  }
  std::vector<std::string> inputs;
  std::vector<std::string> inputNames;
  for (const InputFormatRow& row : InputFormats()) {
    inputNames.emplace_back(row.name);
    if (row.format == InputFormat::kSong) continue;
    std::vector<std::string> extensions;
    for (const std::string_view extension : row.extensions) {
      if (!extension.empty()) extensions.emplace_back(extension);
    }
    inputs.push_back(ListOf(extensions, "or") + " (" + std::string(row.title) + ")");
  }
  std::vector<std::string> bitsRules;
  for (const OutputFormatRow& row : OutputFormats()) {
    std::vector<std::string> taken;
    for (const std::string& name : BitsNameList()) {
      if (BitsError(row.format, *SampleBitsNamed(name)).empty()) taken.push_back(name);
    }
    if (taken.size() > 1) {
      bitsRules.push_back(std::string(row.title) + " (" + ListOf(taken, "or") + ")");
    }
  }
  return "Usage: zivolo-render [--loops N] [--rate HZ] [--bits " + Joined(BitsNameList(), "|") +
         "] SONG OUT\n"
         "       zivolo-render [options] --format " +
         Joined(FormatNameList(true), "|") +
         " SONG -\n"
         "       zivolo-render --check SONG\n"
         "\n" +
         Wrapped("",
                 "Renders a Zivolo song file (such as the song.txt that EXPORT SONG writes) to a "
                 "sound file or a MIDI file, as Zivolo's playback plays it: the same notes on "
                 "the same player ticks, without waiting for real time; or converts a melody "
                 "to and from a song. SONG is read as LOAD SONG reads it, or, by its "
                 "extension, as " +
                     Joined(inputs, ", ") + " made into a song; --from " + Joined(inputNames, "|") +
                     " says what it is whatever its name. OUT's extension picks the format: " +
                     Joined(kinds, ", ") +
                     ". OUT is replaced only once the render is complete. OUT '-' writes to "
                     "standard output, in the format --format names.") +
         "\n"
         "  --loops N     play the song N times through (1.." +
         std::to_string(kMaxLoops) +
         ", default 1)\n"
         "  --rate HZ     sample rate in Hz (" +
         std::to_string(kMinRenderRateHz) + ".." + std::to_string(kMaxRenderRateHz) + ", default " +
         std::to_string(kDefaultRenderRateHz) + ")\n" +
         Wrapped("  --max-hours H ",
                 "refuse, before it starts, a render of more than H hours of "
                 "sound (" +
                     std::to_string(kMinMaxHours) + ".." + std::to_string(kMaxMaxHours) +
                     ", default " + std::to_string(kDefaultMaxHours) + ")") +
         Wrapped("  --bits B      ",
                 "sample size: 16 (the default), 24 or 32f (32-bit float), for " +
                     ListOf(bitsRules, "and") +
                     ". 24 and 32f are rendered with a band limit at 0.42 of the rate (16 bits: "
                     "0.46) that keeps every alias below -110 dBc") +
         Wrapped("  --format F    ", FormatNames() +
                                         " (or an extension, in any case), whatever OUT's "
                                         "extension; needed for -") +
         Wrapped("  --from F      ", InputFormatNames() + ": what SONG is, whatever its name") +
         Wrapped("  --track N     ", "MIDI input: the melody from track N (counted from 1)") +
         Wrapped("  --channel N   ",
                 "MIDI input: the melody from channel N (1..16); without either, the highest "
                 "note sounding at any moment on any channel but 10 (drums)") +
         Wrapped("  --keep-octaves ",
                 "RTTTL out: keep octaves 3 and 8 as they are, for the readers that play "
                 "them, instead of moving the song into 4..7") +
         "  --check       list the entries of SONG that are not valid music strings\n"
         "  --help        show this help and exit\n"
         "  --version     show the version and exit\n"
         "\n" +
         Wrapped("",
                 "A WAV file holds at most 4 GiB (about 12 hours at 48 kHz and 16 bits); a longer "
                 "render is refused before it starts, leaving no file. To standard output, WAV "
                 "and FLAC carry no final length patch: WAV's header has the length computed "
                 "beforehand, a piped FLAC stream leaves its total unknown.") +
         "\n" +
         Wrapped("",
                 "MIDI: one track, one note per tone the speaker sounds (legato notes of one "
                 "pitch are one note), on its tick to within 0.13 ms. Each quarter note is one "
                 "beat: a tempo event wherever the song's tempo changes says how long its "
                 "quarter lasts as the player plays it (T120: 299 ticks of 2048/1193180 s, "
                 "513210 us), 7680 ticks per quarter. The pitch is the MIDI note nearest the "
                 "sounded frequency, 1193180/floor(1193180/f) Hz: O0 C (N1) is note 36, O6 B "
                 "(N84) note 119; N0 and P are rests, time between notes; notes beyond 0..127 "
                 "would be clamped. Program: General MIDI 81, Lead 1 (square).") +
         "\n" +
         Wrapped("",
                 "CSV: the tones and the silences between them, one line each after a header "
                 "line: start tick, length in ticks (the player's, 1193180/2048 a second, from "
                 "the music's first tick, one tick ahead of a sound file's), the timer's "
                 "divisor and the frequency in Hz, 1193180/divisor, to three decimals (0 for a "
                 "silence), then the start and length in milliseconds.") +
         "\n" +
         Wrapped("",
                 "C header (.h): the same tones and silences as a C99 array "
                 "zivolo_melody[] of { uint16_t hz; uint16_t ms; } (hz 0 for silence) and "
                 "ZIVOLO_MELODY_LENGTH, to play with a tone()-style call.") +
         "\n" +
         Wrapped("",
                 "A MIDI file or a ring tone becomes one note or rest per entry, as "
                 "Zivolo writes its own, at most 1000 entries (a line says how many notes "
                 "were left out). From MIDI one voice is kept: velocity, the other notes "
                 "of chords, pitch bend and the drums are lost. Every note starts within 14 ms "
                 "of the file's own time, at any tempo: tempo entries between them keep it "
                 "(T120 is 116.5 quarters a minute), a note longer than a whole is tied in "
                 "legato, a repeated note keeps its gap; where a note is shorter than the "
                 "player's shortest, the song plays slower and a line says by how much. "
                 "RTTTL out holds the written notes and the tempo (T120 is b=117; a ring tone "
                 "read in gives back its b=), not the gaps of the articulation, in what the "
                 "strict readers take: durations 1..32, octaves 4..7 (the song moved by whole "
                 "octaves), a name of at most 10 letters and digits; what RTTTL cannot say is "
                 "approximated, with a line saying so. For a buzzer: zivolo-render song.txt "
                 "- --format rtttl") +
         "\n" +
         Wrapped("",
                 "Exit status: 0 on success; 1 when SONG cannot be read, OUT cannot be written, "
                 "or --check finds an invalid entry; 2 on a usage error.");
}

}  // namespace zivolo
