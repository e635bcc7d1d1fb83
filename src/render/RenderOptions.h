// The command line of zivolo-render.
//
//   zivolo-render [--loops N] [--rate HZ] [--bits 16|24|32f] [--format F]
//                 [--max-hours H] [--from F] [--track N] [--channel N] SONG OUT
//   zivolo-render --check SONG
//   zivolo-render --help | --version
//
// Options may stand before, between or after the file names, in the forms
// "--loops N" and "--loops=N"; "--" ends the options. OUT "-" is standard
// output and needs --format; otherwise --format, if given, names the format
// whatever OUT's extension. Parsing never touches a
// file: a bad number, an unknown option, a missing or extra name, or an OUT
// whose extension names no known format, or an empty name, is a usage error,
// reported in one line that says what was wrong.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ZivoloVersion.h"
#include "render/OutputFormat.h"

namespace zivolo {

inline constexpr const char* kRenderProgramName = "zivolo-render";
inline constexpr const char* kRenderVersionLine = "zivolo-render " ZIVOLO_VERSION;

inline constexpr int kDefaultLoops = 1;
inline constexpr int kMinLoops = 1;
inline constexpr int kMaxLoops = 1000000;
inline constexpr int kDefaultRenderRateHz = 48000;
inline constexpr int kMinRenderRateHz = 8000;
inline constexpr int kMaxRenderRateHz = 192000;
// A render longer than this many hours of sound is refused before it starts.
inline constexpr int kDefaultMaxHours = 24;
inline constexpr int kMinMaxHours = 1;
inline constexpr int kMaxMaxHours = 100000;
inline constexpr int kMinMidiTrack = 1;
inline constexpr int kMaxMidiTrack = 65535;
inline constexpr int kMinMidiChannel = 1;
inline constexpr int kMaxMidiChannel = 16;

enum class RenderAction { kRender, kCheck, kHelp, kVersion };

struct RenderOptions {
  RenderAction action = RenderAction::kRender;
  int loops = kDefaultLoops;
  int rateHz = kDefaultRenderRateHz;
  int maxHours = kDefaultMaxHours;
  InputFormat inFormat = InputFormat::kSong;
  int midiTrack = 0;    // 0: not chosen
  int midiChannel = 0;  // 0: not chosen
  std::string songPath;
  std::string outPath;
  OutputFormat outFormat = OutputFormat::kWav;
  SampleBits bits = SampleBits::k16;
  bool toStandardOutput = false;  // OUT was "-"
  bool keepOctaves = false;       // RTTTL out: octaves 3 and 8 as they are
};

struct ParsedArguments {
  bool ok = true;
  RenderOptions options;
  std::string error;  // the usage error, without the program name
};

// `arguments` excludes the program name.
ParsedArguments ParseRenderArguments(std::span<const std::string_view> arguments);

// The text of --help.
std::string RenderUsageText();

}  // namespace zivolo
