#include "render/RenderCommand.h"

#include <unistd.h>

#include <cerrno>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "music/OfflineRenderer.h"
#include "music/Speaker.h"
#include "render/MidiFile.h"
#include "render/RenderOptions.h"
#include "render/SamplePipeline.h"
#include "render/SongCheck.h"
#include "render/SoundFileWriter.h"
#include "render/ToneTimeline.h"
#include "song/SongList.h"
#include "song/SongRender.h"
#include "songfile/AtomicFileWriter.h"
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

std::string OutLabel(const RenderOptions& options) {
  return options.toStandardOutput ? "standard output" : options.outPath;
}

int InterruptedExit(const RenderOptions& options, const RenderEnvironment& env) {
  Report(env.err, options.toStandardOutput
                      ? std::string("interrupted")
                      : "interrupted; " + options.outPath + " was not written");
  return kRenderExitInterrupted;
}

// The render's length in frames when it fits in a WAV file of these samples;
// nullopt (with the report made) when it does not or the trace was stopped.
std::optional<uint64_t> WavFrames(const RenderOptions& options,
                                  const std::vector<std::string>& entries,
                                  const RenderEnvironment& env, bool& interrupted) {
  const uint64_t limit = options.bits == SampleBits::k16
                             ? SoundFileWriter::kMaxWavFrames
                             : SoundFileWriter::MaxWavFrames(options.bits);
  TimelineHooks hooks;
  hooks.stop = [&](uint64_t framesSoFar) { return framesSoFar > limit || Interrupted(env); };
  const Timeline timeline =
      TraceSong(entries, options.loops, options.rateHz, kDefaultTailMs, hooks);
  interrupted = Interrupted(env);
  if (interrupted) return std::nullopt;
  if (!timeline.complete || timeline.frames > limit) {
    Report(env.err,
           OutLabel(options) + ": too long for a WAV file (over 4 GiB); write .flac instead");
    return std::nullopt;
  }
  return timeline.frames;
}

FileResult WriteAll(int fd, std::string_view bytes, const std::string& label) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return FileError(label, errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

int RenderMidi(const RenderOptions& options, const std::vector<std::string>& entries,
               const RenderEnvironment& env) {
  MidiFileBuilder builder;
  TimelineHooks hooks;
  hooks.tone = [&builder](const TimedTone& tone) { builder.Add(tone); };
  hooks.stop = [&](uint64_t) { return builder.Size() > kMaxMidiBytes || Interrupted(env); };
  const Timeline timeline = TraceSong(entries, options.loops, options.rateHz, 0, hooks);
  if (Interrupted(env)) return InterruptedExit(options, env);
  if (!timeline.complete || builder.Size() > kMaxMidiBytes) {
    Report(env.err, OutLabel(options) + ": too long for a MIDI file (over 256 MiB)");
    return kRenderExitFailure;
  }
  const std::string bytes = builder.Finish(timeline.musicTicks);
  FileResult result;
  if (options.toStandardOutput) {
    env.out << std::flush;
    result = WriteAll(env.outFd, bytes, OutLabel(options));
  } else {
    AtomicFileWriter file(options.outPath);
    result = file.Open();
    if (result.ok) result = file.Write(bytes);
    if (result.ok) result = file.Commit();
  }
  if (!result.ok) {
    Report(env.err, result.error);
    return kRenderExitFailure;
  }
  return kRenderExitSuccess;
}

// Renders the song into `writer`; false when stopped early (a failed write,
// an interruption).
bool RenderSamples(const RenderOptions& options, const std::vector<std::string>& entries,
                   const RenderEnvironment& env, SoundFileWriter& writer) {
  // The speaker's levels go to the writer's own thread, rounded there.
  SamplePipeline pipeline(writer, options.bits == SampleBits::k16);
  ProgressLine progressLine(env.err, env.errIsTerminal, OutLabel(options), options.rateHz,
                            env.clock);
  PlaybackHooks hooks;
  hooks.quiet = true;  // invalid entries are summed up once, at the end
  hooks.progress = [&progressLine](const PlaybackProgress& p) { progressLine.Update(p); };
  hooks.stop = [&pipeline, &env] { return pipeline.Failed() || Interrupted(env); };
  const bool wide = options.bits != SampleBits::k16;
  hooks.prepare = [&pipeline, wide](OfflineRenderer& renderer) {
    Speaker& speaker = renderer.Engine().Output();
    speaker.SetLevelTap(&SamplePipeline::Tap, &pipeline);
    speaker.SetPcm16Output(false);
    speaker.SetWideBandLimit(wide);
  };
  const bool complete = StreamSong(
      entries, options.loops, options.rateHz, [](std::span<const int16_t>) {}, kDefaultTailMs,
      hooks);
  pipeline.Finish();
  return complete;
}

int Render(const RenderOptions& options, const std::vector<std::string>& entries,
           const RenderEnvironment& env) {
  if (options.outType == SoundFileType::kMidi) return RenderMidi(options, entries, env);
  uint64_t wavFrames = 0;
  if (options.outType == SoundFileType::kWavPcm16) {
    // The song fixes the length: a file WAV cannot hold is refused before
    // any sample is made or any file created.
    bool interrupted = false;
    const std::optional<uint64_t> frames = WavFrames(options, entries, env, interrupted);
    if (interrupted) return InterruptedExit(options, env);
    if (!frames) return kRenderExitFailure;
    wavFrames = *frames;
  }
  std::optional<SoundFileWriter> streamWriter;
  std::optional<SoundFileWriter> fileWriter;
  if (options.toStandardOutput) {
    env.out << std::flush;
    streamWriter.emplace(env.outFd, OutLabel(options), wavFrames);
  } else {
    fileWriter.emplace(options.outPath);
  }
  SoundFileWriter& writer = options.toStandardOutput ? *streamWriter : *fileWriter;
  if (FileResult result = writer.Open(options.outType, options.rateHz, options.bits); !result.ok) {
    Report(env.err, result.error);
    return kRenderExitFailure;
  }
  const bool complete = RenderSamples(options, entries, env, writer);
  if (Interrupted(env)) return InterruptedExit(options, env);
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
  if (FileResult result = LoadSong(song, options.songPath); !result.error.empty()) {
    // A load that left part of a long song out says so, and goes on.
    Report(env.err, result.error);
    if (!result.ok) return kRenderExitFailure;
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
