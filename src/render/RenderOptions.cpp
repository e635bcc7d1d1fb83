#include "render/RenderOptions.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <vector>

namespace zivolo {

namespace {

struct ExtensionFormat {
  std::string_view extension;
  SoundFileType type;
};

constexpr std::array<ExtensionFormat, 6> kExtensionFormats = {{
    {".wav", SoundFileType::kWavPcm16},
    {".flac", SoundFileType::kFlacPcm16},
    {".ogg", SoundFileType::kOggVorbis},
    {".oga", SoundFileType::kOggVorbis},
    {".mid", SoundFileType::kMidi},
    {".midi", SoundFileType::kMidi},
}};

constexpr std::array<ExtensionFormat, 4> kFormatNames = {{
    {"wav", SoundFileType::kWavPcm16},
    {"flac", SoundFileType::kFlacPcm16},
    {"ogg", SoundFileType::kOggVorbis},
    {"mid", SoundFileType::kMidi},
}};

struct BitsName {
  std::string_view name;
  SampleBits bits;
};

constexpr std::array<BitsName, 3> kBitsNames = {{
    {"16", SampleBits::k16},
    {"24", SampleBits::k24},
    {"32f", SampleBits::k32Float},
}};

std::string Lowercase(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

std::string_view ExtensionOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  // A name that is all extension (".wav") is a hidden file without one.
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot);
}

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

constexpr std::array<NumberOption, 2> kNumberOptions = {{
    {"--loops", kMinLoops, kMaxLoops, &RenderOptions::loops},
    {"--rate", kMinRenderRateHz, kMaxRenderRateHz, &RenderOptions::rateHz},
}};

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
    } else if (OptionNamed(argument, "--bits") || OptionNamed(argument, "--format")) {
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
                   const char* what) {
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
      if (!OptionValue(argument, name, value, "16, 24 or 32f")) return false;
      const auto bits = std::find_if(kBitsNames.begin(), kBitsNames.end(),
                                     [value](const BitsName& b) { return b.name == value; });
      if (bits == kBitsNames.end()) {
        result_ = UsageError("option '--bits': '" + std::string(value) + "' is not 16, 24 or 32f");
        return false;
      }
      result_.options.bits = bits->bits;
      bitsGiven_ = true;
    } else {
      if (!OptionValue(argument, name, value, "wav, flac, ogg or mid")) return false;
      format_ = SoundFileTypeNamed(value);
      if (!format_) {
        result_ = UsageError("option '--format': '" + std::string(value) +
                             "' is not wav, flac, ogg or mid");
        return false;
      }
    }
    numbersGiven_ = true;
    return true;
  }

  bool NumberOptionArgument(std::string_view argument) {
    const std::size_t equals = argument.find('=');
    const std::string_view name = argument.substr(0, equals);
    const auto option = std::find_if(kNumberOptions.begin(), kNumberOptions.end(),
                                     [name](const NumberOption& o) { return o.name == name; });
    if (option == kNumberOptions.end()) {
      result_ = UsageError("unknown option '" + std::string(argument) + "'");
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
      result_ = UsageError("option '" + std::string(name) + "': '" + std::string(value) +
                           "' is not a whole number from " + std::to_string(option->low) + " to " +
                           std::to_string(option->high));
      return false;
    }
    result_.options.*(option->field) = *number;
    numbersGiven_ = true;
    return true;
  }

  ParsedArguments CheckNames() {
    RenderOptions& options = result_.options;
    const std::size_t wanted = options.action == RenderAction::kCheck ? 1 : 2;
    if (names_.empty()) return UsageError(wanted == 1 ? "missing SONG" : "missing SONG and OUT");
    if (names_.size() < wanted) return UsageError("missing OUT");
    if (names_.size() > wanted) return UsageError("unexpected argument '" + names_[wanted] + "'");
    if (options.action == RenderAction::kCheck && numbersGiven_) {
      return UsageError("'--loops', '--rate', '--bits' and '--format' do not go with '--check'");
    }
    options.songPath = names_[0];
    if (options.action == RenderAction::kRender) {
      options.outPath = names_[1];
      options.toStandardOutput = options.outPath == "-";
      if (options.toStandardOutput && !format_) {
        return UsageError("'-' (standard output) needs --format wav, flac, ogg or mid");
      }
      const std::optional<SoundFileType> type =
          format_ ? format_ : SoundFileTypeFor(options.outPath);
      if (!type) {
        return UsageError(options.outPath +
                          ": unknown output extension (known: " + KnownExtensions() + ")");
      }
      options.outType = *type;
      if (std::string error = BitsError(options); !error.empty()) return UsageError(error);
    }
    return result_;
  }

  std::string BitsError(const RenderOptions& options) const {
    if (!bitsGiven_ || options.bits == SampleBits::k16) return {};
    switch (options.outType) {
      case SoundFileType::kWavPcm16:
        return {};
      case SoundFileType::kFlacPcm16:
        return options.bits == SampleBits::k24 ? "" : "FLAC takes '--bits' 16 or 24";
      case SoundFileType::kOggVorbis:
      case SoundFileType::kMidi:
        break;
    }
    return "'--bits' goes with WAV and FLAC only";
  }

  std::span<const std::string_view> arguments_;
  std::size_t next_ = 0;
  bool optionsEnded_ = false;
  bool finished_ = false;
  bool numbersGiven_ = false;  // any option that shapes a render
  bool bitsGiven_ = false;
  std::optional<SoundFileType> format_;
  std::vector<std::string> names_;
  ParsedArguments result_;
};

}  // namespace

std::optional<SoundFileType> SoundFileTypeFor(std::string_view outPath) {
  const std::string extension = Lowercase(ExtensionOf(outPath));
  for (const ExtensionFormat& format : kExtensionFormats) {
    if (format.extension == extension) return format.type;
  }
  return std::nullopt;
}

std::string KnownExtensions() {
  std::string list;
  for (const ExtensionFormat& format : kExtensionFormats) {
    if (!list.empty()) list += ", ";
    list += format.extension;
  }
  return list;
}

std::optional<SoundFileType> SoundFileTypeNamed(std::string_view name) {
  for (const ExtensionFormat& format : kFormatNames) {
    if (format.extension == name) return format.type;
  }
  return std::nullopt;
}

ParsedArguments ParseRenderArguments(std::span<const std::string_view> arguments) {
  return ArgumentParser(arguments).Run();
}

std::string RenderUsageText() {
  return "Usage: zivolo-render [--loops N] [--rate HZ] [--bits 16|24|32f] SONG OUT\n"
         "       zivolo-render [options] --format wav|flac|ogg|mid SONG -\n"
         "       zivolo-render --check SONG\n"
         "\n"
         "Renders a Zivolo song file (such as the song.txt that EXPORT SONG writes) to a\n"
         "sound file or a MIDI file, as Zivolo's playback plays it: the same notes on\n"
         "the same player ticks, without waiting for real time. SONG is read as LOAD\n"
         "SONG reads it. OUT's extension picks the format: .wav (PCM), .flac, .ogg or\n"
         ".oga (Ogg Vorbis), .mid or .midi (Standard MIDI File). OUT is replaced only\n"
         "once the render is complete. OUT '-' writes to standard output, in the format\n"
         "--format names.\n"
         "\n"
         "  --loops N     play the song N times through (1.." +
         std::to_string(kMaxLoops) +
         ", default 1)\n"
         "  --rate HZ     sample rate in Hz (" +
         std::to_string(kMinRenderRateHz) + ".." + std::to_string(kMaxRenderRateHz) + ", default " +
         std::to_string(kDefaultRenderRateHz) +
         ")\n"
         "  --bits B      sample size: 16 (default), 24, or 32f (32-bit float, WAV\n"
         "                only); for WAV and FLAC. 24 and 32f are rendered with a band\n"
         "                limit at 0.42 of the rate (16 bits: 0.46) that keeps every\n"
         "                alias below -110 dBc\n"
         "  --format F    wav, flac, ogg or mid, whatever OUT's extension; needed for -\n"
         "  --check       list the entries of SONG that are not valid music strings\n"
         "  --help        show this help and exit\n"
         "  --version     show the version and exit\n"
         "\n"
         "A WAV file holds at most 4 GiB (about 12 hours at 48 kHz and 16 bits); a longer\n"
         "render is refused before it starts, leaving no file. To standard output, WAV\n"
         "and FLAC carry no final length patch: WAV's header has the length computed\n"
         "beforehand, a piped FLAC stream leaves its total unknown.\n"
         "\n"
         "MIDI: one track, one note per tone the speaker sounds (legato notes of one\n"
         "pitch are one note), at its exact tick: 300 ticks per quarter note (a quarter\n"
         "at T120), tempo 514926 us per quarter (the tick, 2048/1193180 s, to within\n"
         "1 ppm). The pitch is the MIDI note nearest the sounded frequency,\n"
         "1193180/floor(1193180/f) Hz: O0 C (N1) is note 36, O6 B (N84) note 119; N0\n"
         "and P are rests, time between notes; notes beyond 0..127 would be clamped.\n"
         "Program: General MIDI 81, Lead 1 (square).\n"
         "\n"
         "Exit status: 0 on success; 1 when SONG cannot be read, OUT cannot be written,\n"
         "or --check finds an invalid entry; 2 on a usage error.\n";
}

}  // namespace zivolo
