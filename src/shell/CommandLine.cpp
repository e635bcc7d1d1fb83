/*
 * Decides from the arguments whether the program runs, prints a text and ends, or ends with a
 * usage error. HandleCommandLine gathers the arguments, ParseCommandLine judges them without
 * printing, and the resulting action picks the text, the stream and the exit status.
 */
#include "shell/CommandLine.h"

#include <ostream>
#include <vector>

#include "base/QuotedText.h"

namespace zivolo {

namespace {

constexpr int kExitSuccess = 0;

ParsedCommandLine UsageError(std::string error) {
  return {.action = CommandLineAction::kUsageError, .error = std::move(error)};
}

}  // namespace

ParsedCommandLine ParseCommandLine(std::span<const std::string_view> arguments) {
  // The default action is kRun, so no arguments means a normal start; past this line arguments[0]
  // exists.
  if (arguments.empty()) return {};
  const std::string_view first = arguments[0];
  ParsedCommandLine parsed;
  // -h too, as zivolo-render and most programs take it.
  if (first == "--help" || first == "-h") {
    parsed.action = CommandLineAction::kHelp;
  } else if (first == "--version") {
    parsed.action = CommandLineAction::kVersion;
  } else {
    // The text is quoted and escaped so that any argument, even one with a
    // line end in it, gives exactly one line.
    const char* what = first.starts_with('-') ? "unknown option " : "unexpected argument ";
    // An empty argument counts as unexpected, like a plain word; a lone "-" counts as an unknown
    // option.
    return UsageError(what + QuotedText(first));
  }
  // A valid option must stand alone: "--help --version" drops the help action and reports the
  // second argument.
  if (arguments.size() > 1) return UsageError("unexpected argument " + QuotedText(arguments[1]));
  return parsed;
}

std::string UsageText() {
  return "Usage: zivolo [-h | --help | --version]\n"
         "\n"
         "Zivolo is a composer for single-voice music on an emulated PC speaker. It\n"
         "runs full screen and is worked with the mouse alone; Alt+Enter or F11\n"
         "switches between full screen and a window, and Esc leaves full screen. Its\n"
         "song file is song.txt in the folder it is started from (EXPORT SONG writes\n"
         "it, LOAD SONG reads it).\n"
         "\n"
         "  -h, --help  show this help and exit\n"
         "  --version   show the version and exit\n"
         "\n"
         "Exit status: 0 when the program ends (QUIT or the window closed); 1 when it\n"
         "cannot start (no display); 2 on a usage error.\n"
         "See also zivolo(1) and zivolo-render(1).\n";
}

std::optional<int> HandleCommandLine(int argc, const char* const* argv, std::ostream& out,
                                     std::ostream& err) {
  // With argc 0 there is no program name to skip, and argv + 1 would put the start of the range
  // past its end.
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const ParsedCommandLine parsed = ParseCommandLine(arguments);
  switch (parsed.action) {
    case CommandLineAction::kRun:
      return std::nullopt;
    case CommandLineAction::kHelp:
      out << UsageText() << std::flush;
      return kExitSuccess;
    case CommandLineAction::kVersion:
      out << kVersionLine << '\n' << std::flush;
      return kExitSuccess;
    case CommandLineAction::kUsageError:
      break;
  }
  // Only kUsageError gets here, as the other actions have returned; the parser's bare text gets
  // its prefix and line end now.
  err << "zivolo: " << parsed.error << "\nTry 'zivolo --help' for more information.\n"
      << std::flush;
  return kExitUsage;
}

}  // namespace zivolo
