// The command line of zivolo-render.
//
//   zivolo-render [--loops N] [--rate HZ] [--bits 16|24|32f] [--format F]
//                 [--max-hours H] [--from F] [--track N] [--channel N]
//                 [--tune N] [--voice V] SONG OUT
//   zivolo-render --check SONG
//   zivolo-render --replaced
//   zivolo-render --list BOOK.abc
//   zivolo-render --help | --version
//
// Options may stand before, between or after the file names, in the forms
// "--loops N" and "--loops=N"; "--" ends the options. OUT "-" is standard
// output and needs --format; otherwise --format, if given, names the format
// whatever OUT's extension. SONG "-" is standard input. Parsing never touches a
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
inline constexpr int kMinAbcTune = 1;
inline constexpr int kMaxAbcTune = 999999999;

// --track and --channel given for an input that is not MIDI.
inline constexpr const char* kMidiChoiceWithoutMidi =
    "'--track' and '--channel' go with MIDI input only";

enum class RenderAction { kRender, kCheck, kHelp, kVersion, kReplaced, kList };

struct RenderOptions {
  RenderAction action = RenderAction::kRender;
  int loops = kDefaultLoops;
  int rateHz = kDefaultRenderRateHz;
  int maxHours = kDefaultMaxHours;
  InputFormat inFormat = InputFormat::kSong;  // by --from, else by SONG's name
  bool inFormatGiven = false;                 // --from named it
  int midiTrack = 0;                          // 0: not chosen
  int midiChannel = 0;                        // 0: not chosen
  int abcTune = 0;                            // the X: number of an ABC book's tune; 0: the first
  std::optional<std::string> abcVoice;
  std::string songPath;
  std::string outPath;
  OutputFormat outFormat = OutputFormat::kWav;
  SampleBits bits = SampleBits::k16;
  bool toStandardOutput = false;  // OUT was "-"
  // SONG was "-": standard input, a song, MIDI or a ring tone by its content
  // unless --from says, read as far as a file of that format is.
  bool fromStandardInput = false;
  bool keepOctaves = false;  // RTTTL out: octaves 3 and 8 as they are
};

struct ParsedArguments {
  bool ok = true;
  RenderOptions options;
  std::string error;  // the usage error, without the program name
  // The error is that OUT's extension names no format (options.outPath is
  // set): where OUT is a folder, that is what the user is told instead.
  bool unknownOutExtension = false;
};

// `arguments` excludes the program name.
ParsedArguments ParseRenderArguments(std::span<const std::string_view> arguments);

}  // namespace zivolo
