// The command line of zivolo-render and the sound file formats it writes.
//
//   zivolo-render [--loops N] [--rate HZ] [--bits 16|24|32f] [--format F] SONG OUT
//   zivolo-render --check SONG
//   zivolo-render --help | --version
//
// Options may stand before, between or after the file names, in the forms
// "--loops N" and "--loops=N"; "--" ends the options. OUT "-" is standard
// output and needs --format; otherwise --format, if given, names the format
// whatever OUT's extension. Parsing never touches a
// file: a bad number, an unknown option, a missing or extra name, or an OUT
// whose extension names no known format is a usage error, reported in one
// line that says what was wrong.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ZivoloVersion.h"

namespace zivolo {

inline constexpr const char* kRenderProgramName = "zivolo-render";
inline constexpr const char* kRenderVersionLine = "zivolo-render " ZIVOLO_VERSION;

inline constexpr int kDefaultLoops = 1;
inline constexpr int kMinLoops = 1;
inline constexpr int kMaxLoops = 1000000;
inline constexpr int kDefaultRenderRateHz = 48000;
inline constexpr int kMinRenderRateHz = 8000;
inline constexpr int kMaxRenderRateHz = 192000;

// The container and coding; WAV and FLAC take the sample size from
// SampleBits (16 bits unless asked), the names say the default.
enum class SoundFileType { kWavPcm16, kFlacPcm16, kOggVorbis, kMidi };
enum class SampleBits { k16, k24, k32Float };

// The format for OUT's extension (compared without regard to case), or
// nullopt when the extension names none of them.
std::optional<SoundFileType> SoundFileTypeFor(std::string_view outPath);
// ".wav, .flac, .ogg, .oga, .mid, .midi", for messages and the help text.
std::string KnownExtensions();
// The format --format names ("wav", "flac", "ogg", "mid"), or nullopt.
std::optional<SoundFileType> SoundFileTypeNamed(std::string_view name);

enum class RenderAction { kRender, kCheck, kHelp, kVersion };

struct RenderOptions {
  RenderAction action = RenderAction::kRender;
  int loops = kDefaultLoops;
  int rateHz = kDefaultRenderRateHz;
  std::string songPath;
  std::string outPath;
  SoundFileType outType = SoundFileType::kWavPcm16;
  SampleBits bits = SampleBits::k16;
  bool toStandardOutput = false;  // OUT was "-"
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
