// zivolo-render as a function: the whole command, from its arguments to its
// exit status, with its streams, terminal test, clock and interruption given
// from outside so that tests can run it in-process.
//
// Render: SONG is read as "LOAD SONG" reads "song.txt" (into a fresh song,
// slots from 1), played as playback plays it, `loops` times through, and the
// sound written to OUT (see SoundFileWriter.h) at the player's own timing,
// sample for sample. Invalid entries run up to their fault, as in the
// program, and are reported in one summary line instead of one line each.
// Check: the invalid entries are listed on the output stream (SongCheck.h).
// Errors are one line on the error stream, "zivolo-render: " and the reason,
// naming the file ("zivolo-render: song.txt: No such file or directory").
#pragma once

#include <chrono>
#include <functional>
#include <iosfwd>
#include <span>
#include <string_view>

#include "render/ProgressLine.h"

namespace zivolo {

inline constexpr int kRenderExitSuccess = 0;
// SONG cannot be read or holds no entry, OUT cannot be written, or the check
// found an invalid entry.
inline constexpr int kRenderExitFailure = 1;
inline constexpr int kRenderExitUsage = 2;
// What a shell reports for a program ended by SIGINT.
inline constexpr int kRenderExitInterrupted = 130;

struct RenderEnvironment {
  std::ostream& out;
  // Where OUT "-" writes the sound: the descriptor behind `out`, which is
  // flushed first.
  int outFd = 1;
  std::ostream& err;
  bool errIsTerminal = false;              // show the progress line
  std::function<bool()> interrupted = {};  // polled during a render; may be empty
  ProgressLine::Clock clock = std::chrono::steady_clock::now;
  int inFd = 0;  // where SONG "-" is read from: standard input
};

// `arguments` excludes the program name.
int RunRenderCommand(std::span<const std::string_view> arguments, const RenderEnvironment& env);

}  // namespace zivolo
