#include "render/RenderCommand.h"

#include <ostream>
#include <string>
#include <vector>

#include "render/RenderOptions.h"
#include "render/SongCheck.h"
#include "render/SoundFileWriter.h"
#include "song/SongList.h"
#include "song/SongRender.h"
#include "songfile/SongFile.h"

namespace zivolo {

namespace {

void Report(std::ostream& err, std::string_view line) {
  err << kRenderProgramName << ": " << line << '\n' << std::flush;
}

int UsageError(std::ostream& err, std::string_view error) {
  Report(err, error);
  err << "Try '" << kRenderProgramName << " --help' for more information.\n" << std::flush;
  return kRenderExitUsage;
}

bool Interrupted(const RenderEnvironment& env) {
  return env.interrupted && env.interrupted();
}

std::string InvalidEntriesSummary(const std::string& songPath, int invalid) {
  return songPath + ": " + CountOfEntries(invalid) +
         (invalid == 1 ? " was not a valid music string and was played only up to its fault"
                       : " were not valid music strings and were played only up to their fault") +
         " (see --check)";
}

int Render(const RenderOptions& options, const std::vector<std::string>& entries,
           const RenderEnvironment& env) {
  SoundFileWriter writer(options.outPath);
  if (FileResult result = writer.Open(options.outType, options.rateHz); !result.ok) {
    Report(env.err, result.error);
    return kRenderExitFailure;
  }
  bool complete = false;
  {
    ProgressLine progressLine(env.err, env.errIsTerminal, options.outPath, options.rateHz,
                              env.clock);
    PlaybackHooks hooks;
    hooks.quiet = true;  // invalid entries are summed up once, below
    hooks.progress = [&progressLine](const PlaybackProgress& p) { progressLine.Update(p); };
    hooks.stop = [&writer, &env] { return !writer.Status().ok || Interrupted(env); };
    complete = StreamSong(
        entries, options.loops, options.rateHz,
        [&writer](std::span<const int16_t> samples) { writer.Write(samples); }, kDefaultTailMs,
        hooks);
  }
  if (Interrupted(env)) {
    Report(env.err, "interrupted; " + options.outPath + " was not written");
    return kRenderExitInterrupted;
  }
  if (!writer.Status().ok || !complete) {
    Report(env.err, writer.Status().error);
    return kRenderExitFailure;
  }
  if (FileResult result = writer.Commit(); !result.ok) {
    Report(env.err, result.error);
    return kRenderExitFailure;
  }
  if (const int invalid = CountInvalidEntries(entries); invalid > 0) {
    Report(env.err, InvalidEntriesSummary(options.songPath, invalid));
  }
  return kRenderExitSuccess;
}

}  // namespace

int RunRenderCommand(std::span<const std::string_view> arguments, const RenderEnvironment& env) {
  const ParsedArguments parsed = ParseRenderArguments(arguments);
  if (!parsed.ok) return UsageError(env.err, parsed.error);
  const RenderOptions& options = parsed.options;
  switch (options.action) {
    case RenderAction::kHelp:
      env.out << RenderUsageText() << std::flush;
      return kRenderExitSuccess;
    case RenderAction::kVersion:
      env.out << kRenderVersionLine << '\n' << std::flush;
      return kRenderExitSuccess;
    case RenderAction::kCheck:
    case RenderAction::kRender:
      break;
  }

  SongList song;
  if (FileResult result = LoadSong(song, options.songPath); !result.ok) {
    Report(env.err, result.error);
    return kRenderExitFailure;
  }
  const std::vector<std::string> entries = SongEntries(song);
  if (options.action == RenderAction::kCheck) {
    const int invalid = WriteSongCheck(entries, env.out);
    env.out << std::flush;
    return invalid > 0 ? kRenderExitFailure : kRenderExitSuccess;
  }
  if (entries.empty()) {
    Report(env.err, options.songPath + ": the song has no entries");
    return kRenderExitFailure;
  }
  return Render(options, entries, env);
}

}  // namespace zivolo
