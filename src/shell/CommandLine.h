// The program's command line. Zivolo itself takes no arguments: started
// without one it opens its window as always. "--help" (or "-h") and "--version"
// print and end the process before any window or sound device is opened; anything
// else is a usage error, reported in one line naming the argument and a hint
// at "--help", with exit status 2.
#pragma once

#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ZivoloVersion.h"

namespace zivolo {

inline constexpr const char* kVersionLine = "zivolo " ZIVOLO_VERSION;
inline constexpr int kExitUsage = 2;

enum class CommandLineAction { kRun, kHelp, kVersion, kUsageError };

struct ParsedCommandLine {
  CommandLineAction action = CommandLineAction::kRun;
  std::string error;  // for a usage error: the line without "zivolo: " and line end
};

// The arguments after the program name.
ParsedCommandLine ParseCommandLine(std::span<const std::string_view> arguments);

std::string UsageText();

// Parses main's arguments and does what they ask. Returns the exit status
// when the process should end now, nothing when the program should run.
std::optional<int> HandleCommandLine(int argc, const char* const* argv, std::ostream& out,
                                     std::ostream& err);

}  // namespace zivolo
