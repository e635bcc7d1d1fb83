/*
 * Turns the command line into options or a one-line usage error, in two stages. Run walks the
 * arguments once and sorts them into file names and options; the option handlers fill result_ and
 * note in given_ what was typed. CheckNames then counts the names and tests the combinations,
 * which must wait for the end because options may follow the names they bear on. The first error
 * ends the parse, and help, version and the list of replaced files end it at once, skipping the
 * second stage. Number options are looked up in the reference's table, while word options and
 * flags are matched here by name.
 */
#include "render/RenderOptions.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

#include "render/RenderReference.h"
#include "render/ShownArgument.h"

namespace zivolo {

namespace {

// Plain decimal digits only: no sign, no blanks, nothing after them.
std::optional<int> ParseNumber(std::string_view text, int low, int high) {
  // The digit test comes first because from_chars would take "-5" for an int. The unsigned char
  // keeps isdigit defined for bytes above 127.
  if (text.empty() || !std::all_of(text.begin(), text.end(),
                                   [](unsigned char c) { return std::isdigit(c) != 0; })) {
    return std::nullopt;
  }
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number too big for an int, such as 99999999999, is an error from from_chars and is refused
  // like one out of range. Leading zeros pass: "007" is 7.
  if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

// The options that shape a render, which --check does not take.
constexpr std::string_view kRenderShapingOptions[] = {"--loops", "--rate", "--bits", "--format",
                                                      "--max-hours"};

// Starts from fresh options, so those read before the error are dropped; whoever needs one of them
// copies it back, as CheckNames does with outPath.
ParsedArguments UsageError(std::string error) {
  ParsedArguments parsed;
  parsed.ok = false;
  parsed.error = std::move(error);
  return parsed;
}

// Parses one command line and is then spent: Run resets next_ but not the names, flags and result
// gathered. It holds views into the caller's strings, which must outlive it.
class ArgumentParser {
 public:
  explicit ArgumentParser(std::span<const std::string_view> arguments) : arguments_(arguments) {}

  ParsedArguments Run() {
    // The loop has no step of its own because an option may also move next_: in "--loops 3 a b"
    // the handler takes "3" and the loop goes on with "a".
    for (next_ = 0; next_ < arguments_.size();) {
      const std::string_view argument = arguments_[next_++];
      // A lone "-" is a name, for standard input or output. An empty argument counts as a name
      // too, and CheckNames refuses it.
      if (optionsEnded_ || argument == "-" || !argument.starts_with('-')) {
        names_.push_back(std::string(argument));
      } else if (!Option(argument)) {
        return result_;
      }
      // Nothing after a finishing option is read: "--help --nonsense" shows the help, while
      // "--nonsense --help" is an error.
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
    } else if (argument == "--replaced") {
      Finish(RenderAction::kReplaced);
    } else if (argument == "--check") {
      // Does not finish the parse, as SONG may still follow. Of --check and --list, the later one
      // wins.
      result_.options.action = RenderAction::kCheck;
    } else if (argument == "--list") {
      result_.options.action = RenderAction::kList;
    } else if (OptionNamed(argument, "--voice")) {
      std::string_view name;
      std::string_view value;
      if (!OptionValue(argument, name, value, "a voice's id")) return false;
      // "--voice=" and an empty next argument both get this far, since OptionValue takes an empty
      // value as present.
      if (value.empty()) {
        result_ = UsageError("option '--voice' needs a voice's id");
        return false;
      }
      result_.options.abcVoice = std::string(value);
      given_.push_back("--voice");
    } else if (argument == "--keep-octaves") {
      result_.options.keepOctaves = true;
    } else if (OptionNamed(argument, "--bits") || OptionNamed(argument, "--format") ||
               OptionNamed(argument, "--from")) {
      return WordOptionArgument(argument);
    } else {
      // Unknown options land here as well and are refused when the table has no number row for
      // them.
      return NumberOptionArgument(argument);
    }
    return true;
  }

  void Finish(RenderAction action) {
    result_.options.action = action;
    finished_ = true;
  }

  static bool OptionNamed(std::string_view argument, std::string_view name) {
    // Asking for '=' right after the name keeps "--bitsy" from passing for --bits.
    return argument == name || (argument.starts_with(name) && argument.size() > name.size() &&
                                argument[name.size()] == '=');
  }

  // The value of "--name V" or "--name=V"; false when it is missing.
  bool OptionValue(std::string_view argument, std::string_view& name, std::string_view& value,
                   const std::string& what) {
    // Split at the first '=', so "--voice=a=b" gives the value "a=b".
    const std::size_t equals = argument.find('=');
    name = argument.substr(0, equals);
    if (equals != std::string_view::npos) {
      value = argument.substr(equals + 1);
    } else if (next_ < arguments_.size()) {
      // The next argument is taken whatever it looks like: "--voice --check" asks for a voice
      // called "--check".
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
    // The prefix is enough here, because Option lets through only the three names, alone or
    // followed by '='.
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
    // The number options, their ranges and their fields are rows of the
    // reference, so a new one is a row there.
    const RenderOptionRow* option = RenderOptionNamed(name);
    // Flags and word options have rows too, so the kind is tested as well: "--check=1" finds the
    // row of --check and is still an unknown option.
    if (option == nullptr || option->kind != OptionKind::kNumber) {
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
    // The field is a pointer to a member of RenderOptions. It is null in the rows of other kinds,
    // which the test above has turned away.
    result_.options.*(option->field) = *number;
    given_.push_back(option->name);
    return true;
  }

  ParsedArguments CheckNames() {
    RenderOptions& options = result_.options;
    // Help, version and --replaced never get here, so the action is a render, with two names, or
    // --check or --list, with one.
    const std::size_t wanted = options.action == RenderAction::kRender ? 2 : 1;
    if (names_.empty()) return UsageError(wanted == 1 ? "missing SONG" : "missing SONG and OUT");
    if (names_.size() < wanted) return UsageError("missing OUT");
    if (names_.size() > wanted) {
      // Names the first one too many: "--check a b" complains of "b".
      return UsageError("unexpected argument " + ShownArgument(names_[wanted]));
    }
    if (names_[0].empty()) return UsageError("SONG is an empty name");
    if (wanted == 2 && names_[1].empty()) return UsageError("OUT is an empty name");
    if (options.action != RenderAction::kRender &&
        std::any_of(std::begin(kRenderShapingOptions), std::end(kRenderShapingOptions),
                    [this](std::string_view option) { return Given(option); })) {
      return UsageError(
          "'--loops', '--rate', '--bits', '--format' and '--max-hours' do not go "
          "with '" +
          std::string(options.action == RenderAction::kList ? "--list" : "--check") + "'");
    }
    options.songPath = names_[0];
    options.fromStandardInput = options.songPath == "-";
    // Kept apart from inFormat, which is filled either way and cannot show whether --from chose
    // it.
    options.inFormatGiven = from_.has_value();
    options.inFormat = from_ ? *from_ : InputFormatFor(options.songPath);
    // Standard input's format is known only once it is read.
    const bool formatKnown = options.inFormatGiven || !options.fromStandardInput;
    if ((Given("--track") || Given("--channel")) && formatKnown &&
        options.inFormat != InputFormat::kMidi) {
      return UsageError(kMidiChoiceWithoutMidi);
    }
    if ((Given("--tune") || Given("--voice") || options.action == RenderAction::kList) &&
        options.inFormat != InputFormat::kAbc) {
      return UsageError("'--tune', '--voice' and '--list' go with ABC input only");
    }
    // Comes after the test for ABC input, so "--list --tune 3 book.abc" gets this message rather
    // than that one.
    if (options.action == RenderAction::kList && (Given("--tune") || Given("--voice"))) {
      return UsageError("'--list' lists every tune: it takes no '--tune' or '--voice'");
    }
    if (options.action == RenderAction::kRender) {
      options.outPath = names_[1];
      options.toStandardOutput = options.outPath == "-";
      // "-" has no extension to go by, so only --format can choose the format.
      if (options.toStandardOutput && !format_) {
        return UsageError("'-' (standard output) needs --format " + FormatNames(true));
      }
      const std::optional<OutputFormat> format =
          format_ ? format_ : OutputFormatFor(options.outPath);
      if (!format) {
        ParsedArguments unknown =
            UsageError(ShownName(options.outPath) +
                       ": unknown output extension (known: " + KnownExtensions() + ")");
        // UsageError has cleared the options, and the caller needs the path to tell whether OUT is
        // a folder.
        unknown.options.outPath = options.outPath;
        unknown.unknownOutExtension = true;
        return unknown;
      }
      options.outFormat = *format;
      const OutputFormatRow& row = RowOf(*format);
      if (options.keepOctaves && options.outFormat != OutputFormat::kRtttl) {
        return UsageError("'--keep-octaves' goes with RTTTL output only");
      }
      // Only sizes that were typed are tested; an empty string from BitsError means that the
      // format takes the size.
      if (Given("--bits")) {
        if (std::string error = BitsError(options.outFormat, options.bits); !error.empty()) {
          return UsageError(error);
        }
      }
      // Goes by what was typed, not by the values, since the defaults are set for every render.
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

  // The views point at the caller's arguments, at literals or at the reference's rows, all of
  // which outlive the parser.
  std::vector<std::string_view> given_;  // the options given, by name
  // Empty until --format is given; then it wins over OUT's extension.
  std::optional<OutputFormat> format_;
  std::optional<InputFormat> from_;
  std::vector<std::string> names_;
  ParsedArguments result_;
};

}  // namespace

ParsedArguments ParseRenderArguments(std::span<const std::string_view> arguments) {
  return ArgumentParser(arguments).Run();
}

}  // namespace zivolo
