#include "render/RenderCommand.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "convert/Conversion.h"
#include "music/OfflineRenderer.h"
#include "music/Speaker.h"
#include "render/MidiFile.h"
#include "render/OutputTarget.h"
#include "render/RenderLength.h"
#include "render/RenderOptions.h"
#include "render/SamplePipeline.h"
#include "render/ShownName.h"
#include "render/SongCheck.h"
#include "render/SongInput.h"
#include "render/SoundFileWriter.h"
#include "render/ToneTable.h"
#include "render/ToneTimeline.h"
#include "song/SongList.h"
#include "song/SongRender.h"
#include "songfile/AtomicFileWriter.h"
#include "songfile/SongFile.h"

namespace zivolo {

namespace {

constexpr uint64_t kSecondsPerHour = 3600;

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

// The output as FileError takes it (it shows the name itself)...
std::string OutName(const RenderOptions& options) {
  return options.toStandardOutput ? std::string(kStandardOutputLabel) : options.outPath;
}

// ...and as a message of this file shows it.
std::string OutLabel(const RenderOptions& options) {
  return options.toStandardOutput ? std::string(kStandardOutputLabel) : ShownName(options.outPath);
}

// The writers' and readers' messages name their files through ShownName.
void ReportFileError(std::ostream& err, const FileResult& result) {
  Report(err, result.error);
}

int InterruptedExit(const RenderOptions& options, const RenderEnvironment& env) {
  Report(env.err, options.toStandardOutput
                      ? std::string("interrupted")
                      : "interrupted; " + OutLabel(options) + " was not written");
  return kRenderExitInterrupted;
}

// A file made of the song's tones alone, traced without synthesis.
struct ToneWriter {
  std::function<void(const TimedTone&)> tone;
  std::function<bool()> failed;  // stops the trace
  // Completes the file once the music has ended on this tick.
  std::function<FileResult(uint64_t endTick)> finish;
};

int RenderTones(const RenderOptions& options, const std::vector<std::string>& entries, int loops,
                const RenderEnvironment& env, ToneWriter& writer) {
  ProgressLine progressLine(env.err, env.errIsTerminal, OutLabel(options), options.rateHz,
                            env.clock);
  TimelineHooks hooks;
  hooks.tone = writer.tone;
  hooks.progress = [&progressLine](const PlaybackProgress& p) { progressLine.Update(p); };
  hooks.stop = [&](uint64_t) { return writer.failed() || Interrupted(env); };
  const Timeline timeline = TraceSong(entries, loops, options.rateHz, 0, hooks);
  progressLine.Clear();
  if (Interrupted(env)) return InterruptedExit(options, env);
  if (FileResult result = writer.finish(timeline.musicTicks); !result.ok) {
    ReportFileError(env.err, result);
    return kRenderExitFailure;
  }
  return kRenderExitSuccess;
}

int RenderMidi(const RenderOptions& options, const std::vector<std::string>& entries, int loops,
               const RenderEnvironment& env, OutputTarget& target) {
  MidiFileBuilder builder(TempoMap(entries, loops));
  ToneWriter writer;
  writer.tone = [&builder](const TimedTone& tone) { builder.Add(tone); };
  writer.failed = [&builder] { return builder.Size() > kMaxMidiBytes; };
  writer.finish = [&](uint64_t endTick) {
    if (builder.Size() > kMaxMidiBytes) {
      return FileError(OutName(options), "too long for a MIDI file (over 256 MiB)");
    }
    if (FileResult result = target.Write(builder.Finish(endTick)); !result.ok) return result;
    return target.Commit();
  };
  return RenderTones(options, entries, loops, env, writer);
}

int RenderToneTable(const RenderOptions& options, const std::vector<std::string>& entries,
                    int loops, const RenderEnvironment& env, OutputTarget& target) {
  constexpr std::size_t kChunkBytes = 64 * 1024;
  ToneText text(options.outFormat == OutputFormat::kCHeader ? ToneText::Kind::kCHeader
                                                            : ToneText::Kind::kTable);
  std::string pending = text.Begin();
  ToneWriter writer;
  writer.tone = [&](const TimedTone& tone) {
    pending += text.Add(tone);
    if (pending.size() >= kChunkBytes) {
      target.Write(pending);
      pending.clear();
    }
  };
  writer.failed = [&target] { return target.Failed(); };
  writer.finish = [&](uint64_t endTick) {
    pending += text.End(endTick);
    if (FileResult result = target.Write(pending); !result.ok) return result;
    return target.Commit();
  };
  return RenderTones(options, entries, loops, env, writer);
}

// The song's entries as a song file, written as EXPORT SONG writes one.
int WriteSongFile(const RenderOptions& options, const std::vector<std::string>& entries,
                  const RenderEnvironment& env) {
  if (FileResult result = ExportSong(SongList::Holding(entries), options.outPath); !result.ok) {
    ReportFileError(env.err, result);
    return kRenderExitFailure;
  }
  return kRenderExitSuccess;
}

int WriteRtttl(const RenderOptions& options, const std::vector<std::string>& entries,
               const RenderEnvironment& env, OutputTarget& target) {
  // The ring tone is named after its file, or on standard output its song.
  const std::string name =
      std::filesystem::path(options.toStandardOutput ? options.songPath : options.outPath)
          .stem()
          .string();
  const RtttlText rtttl = RtttlFromSong(entries, name, options.keepOctaves);
  for (const std::string& notice : rtttl.notices)
    Report(env.err, OutLabel(options) + ": " + notice);
  FileResult result = target.Write(rtttl.text + "\n");
  if (result.ok) result = target.Commit();
  if (!result.ok) {
    ReportFileError(env.err, result);
    return kRenderExitFailure;
  }
  return kRenderExitSuccess;
}

// Renders the song into `writer`; false when stopped early (a failed write,
// an interruption).
bool RenderSamples(const RenderOptions& options, const std::vector<std::string>& entries, int loops,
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
      entries, loops, options.rateHz, [](std::span<const int16_t>) {}, kDefaultTailMs, hooks);
  pipeline.Finish();
  return complete;
}

int RenderSound(const RenderOptions& options, const std::vector<std::string>& entries, int loops,
                const RenderEnvironment& env, SoundFileWriter& writer) {
  const bool complete = RenderSamples(options, entries, loops, env, writer);
  if (Interrupted(env)) return InterruptedExit(options, env);
  if (!writer.Status().ok || !complete) {
    ReportFileError(env.err, writer.Status());
    return kRenderExitFailure;
  }
  if (FileResult result = writer.Commit(); !result.ok) {
    ReportFileError(env.err, result);
    return kRenderExitFailure;
  }
  return kRenderExitSuccess;
}

// Empty, or why a render of this length is refused before it starts.
std::string LengthError(const RenderOptions& options, const RenderLength& length) {
  const auto rate = static_cast<uint64_t>(options.rateHz);
  if (length.frames > static_cast<uint64_t>(options.maxHours) * kSecondsPerHour * rate) {
    return OutLabel(options) + ": the render would last " +
           DurationText((length.frames + rate - 1) / rate) + " of sound, more than the limit of " +
           std::to_string(options.maxHours) + (options.maxHours == 1 ? " hour" : " hours") +
           " (--max-hours)";
  }
  if (RowOf(options.outFormat).writer == OutputWriter::kSoundFile &&
      length.frames > SoundFileWriter::MaxFrames(options.outFormat, options.bits)) {
    return FileError(OutName(options), kTooLongForWav).error;
  }
  return {};
}

int Render(const RenderOptions& options, const std::vector<std::string>& entries,
           const RenderEnvironment& env) {
  const int outFd = options.toStandardOutput ? env.outFd : -1;
  if (IsTheSongFile(options.songPath, options.outPath, outFd)) {
    Report(env.err, OutLabel(options) + ": is the song file " + ShownName(options.songPath) +
                        " itself; nothing was written");
    return kRenderExitFailure;
  }
  const OutputWriter kind = RowOf(options.outFormat).writer;
  const bool sound = kind == OutputWriter::kSoundFile;
  // The song file's writer opens, writes and replaces in one.
  if (kind == OutputWriter::kSongFile) return WriteSongFile(options, entries, env);

  // The output first: one that cannot be created is reported before any
  // work. (A WAV stream's header holds the length, so a stream waits.)
  std::optional<SoundFileWriter> soundFile;
  std::optional<OutputTarget> target;
  FileResult opened;
  if (sound && !options.toStandardOutput) {
    soundFile.emplace(options.outPath);
    opened = soundFile->Open(options.outFormat, options.rateHz, options.bits);
  } else if (!sound) {
    if (options.toStandardOutput) {
      env.out << std::flush;
      target.emplace(env.outFd);
    } else {
      target.emplace(std::filesystem::path(options.outPath));
    }
    opened = target->Open();
  }
  if (!opened.ok) {
    ReportFileError(env.err, opened);
    return kRenderExitFailure;
  }
  if (kind == OutputWriter::kRtttl) return WriteRtttl(options, entries, env, *target);

  const RenderLength length =
      MeasureRender(entries, options.loops, options.rateHz, sound ? kDefaultTailMs : 0,
                    [&env] { return Interrupted(env); });
  if (!length.complete) return InterruptedExit(options, env);
  if (std::string error = LengthError(options, length); !error.empty()) {
    Report(env.err, error);
    return kRenderExitFailure;
  }
  // Music that queues nothing is the same once as a million times.
  const int loops = length.musicTicks == 0 ? 1 : options.loops;

  int status = kRenderExitSuccess;
  switch (kind) {
    case OutputWriter::kSoundFile:
      if (options.toStandardOutput) {
        env.out << std::flush;
        soundFile.emplace(env.outFd, kStandardOutputLabel, length.frames);
        if (FileResult result = soundFile->Open(options.outFormat, options.rateHz, options.bits);
            !result.ok) {
          ReportFileError(env.err, result);
          return kRenderExitFailure;
        }
      }
      status = RenderSound(options, entries, loops, env, *soundFile);
      break;
    case OutputWriter::kMidiFile:
      status = RenderMidi(options, entries, loops, env, *target);
      break;
    case OutputWriter::kToneTable:
      status = RenderToneTable(options, entries, loops, env, *target);
      break;
    case OutputWriter::kSongFile:
    case OutputWriter::kRtttl:
      break;  // written above: they are not played
  }
  if (status != kRenderExitSuccess) return status;
  if (const int invalid = CountInvalidEntries(entries); invalid > 0) {
    Report(env.err, InvalidEntriesSummary(ShownName(options.songPath), invalid));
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

  const SongInput input = ReadSongInput(options);
  if (!input.error.empty()) {
    Report(env.err, input.error);
    return kRenderExitFailure;
  }
  for (const std::string& notice : input.notices) Report(env.err, notice);
  const std::vector<std::string>& entries = input.entries;
  if (options.action == RenderAction::kCheck) {
    const int invalid = WriteSongCheck(entries, env.out);
    env.out << std::flush;
    return invalid > 0 ? kRenderExitFailure : kRenderExitSuccess;
  }
  if (entries.empty()) {
    Report(env.err, ShownName(options.songPath) + ": the song has no entries");
    return kRenderExitFailure;
  }
  return Render(options, entries, env);
}

}  // namespace zivolo
