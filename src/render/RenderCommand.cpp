#include "render/RenderCommand.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/AtomicFileWriter.h"
#include "base/FileResult.h"
#include "convert/Conversion.h"
#include "music/OfflineRenderer.h"
#include "render/MidiFile.h"
#include "render/OutputTarget.h"
#include "render/RenderLength.h"
#include "render/RenderOptions.h"
#include "render/RenderReference.h"
#include "render/ReplacedList.h"
#include "render/SamplePipeline.h"
#include "render/SongCheck.h"
#include "render/SongInput.h"
#include "render/SoundFileWriter.h"
#include "render/ToneTable.h"
#include "render/ToneTimeline.h"
#include "song/SongList.h"
#include "song/SongRender.h"
#include "songfile/SongFile.h"

namespace zivolo {

namespace {

constexpr uint64_t kSecondsPerHour = 3600;

void Report(std::ostream& err, std::string_view line) {
  err << kRenderProgramName << ": " << line << '\n' << std::flush;
}

// Usage errors have an exit status of their own, 2, so a caller can tell a mistyped command from a
// render that failed with 1.
int UsageError(std::ostream& err, std::string_view error) {
  Report(err, error);
  err << "Try '" << kRenderProgramName << " --help' for more information.\n" << std::flush;
  return kRenderExitUsage;
}

// An unset callback counts as no interruption; calling an empty std::function would throw.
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

// Callers get here before their commit, so a file can be reported as not written. Standard output
// may already have received bytes, so its message makes no such claim.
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

int RenderTones(const RenderOptions& options, const SongList& song, int loops,
                const RenderEnvironment& env, ToneWriter& writer) {
  ProgressLine progressLine(env.err, env.errIsTerminal, OutLabel(options), options.rateHz,
                            env.clock);
  TimelineHooks hooks;
  hooks.tone = writer.tone;
  hooks.progress = [&progressLine](const PlaybackProgress& p) { progressLine.Update(p); };
  hooks.stop = [&](uint64_t) { return writer.failed() || Interrupted(env); };
  const Timeline timeline = TraceSong(song, loops, options.rateHz, 0, hooks);
  progressLine.Clear();
  if (Interrupted(env)) return InterruptedExit(options, env);
  if (FileResult result = writer.finish(timeline.musicTicks); !result.ok) {
    ReportFileError(env.err, result);
    return kRenderExitFailure;
  }
  return kRenderExitSuccess;
}

int RenderMidi(const RenderOptions& options, const SongList& song, int loops,
               const RenderEnvironment& env, OutputTarget& target) {
  MidiFileBuilder builder(TempoMap(song.Entries(), loops));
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
  return RenderTones(options, song, loops, env, writer);
}

int RenderToneTable(const RenderOptions& options, const SongList& song, int loops,
                    const RenderEnvironment& env, OutputTarget& target) {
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
  return RenderTones(options, song, loops, env, writer);
}

// The song's entries as a song file, written as EXPORT SONG writes one.
int WriteSongFile(const RenderOptions& options, const SongList& song, const RenderEnvironment& env,
                  const ReplaceRules& rules) {
  if (options.toStandardOutput) {
    // A pipe or a terminal named as OUT: the bytes as they are.
    OutputTarget stream(env.outFd);
    if (FileResult result = stream.Write(SongFileBytes(song)); !result.ok) {
      ReportFileError(env.err, result);
      return kRenderExitFailure;
    }
    return kRenderExitSuccess;
  }
  if (FileResult result = ExportSong(song, options.outPath, rules); !result.ok) {
    ReportFileError(env.err, result);
    return kRenderExitFailure;
  }
  return kRenderExitSuccess;
}

int WriteRtttl(const RenderOptions& options, const SongList& song, const RenderEnvironment& env,
               OutputTarget& target) {
  // The ring tone is named after its file, or on standard output its song
  // (which standard input gives no name).
  const std::string name =
      options.toStandardOutput && options.fromStandardInput
          ? std::string("song")
          : std::filesystem::path(options.toStandardOutput ? options.songPath : options.outPath)
                .stem()
                .string();
  const RtttlText rtttl = RtttlFromSong(song.Entries(), name, options.keepOctaves);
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
bool RenderSamples(const RenderOptions& options, const SongList& song, int loops,
                   const RenderEnvironment& env, SoundFileWriter& writer) {
  // The speaker's levels go to the writer's own thread, rounded there.
  SamplePipeline pipeline(writer, options.bits == SampleBits::k16);
  ProgressLine progressLine(env.err, env.errIsTerminal, OutLabel(options), options.rateHz,
                            env.clock);
  PlaybackHooks hooks;
  hooks.quiet = true;  // invalid entries are summed up once, at the end
  hooks.progress = [&progressLine](const PlaybackProgress& p) { progressLine.Update(p); };
  hooks.stop = [&pipeline, &env] { return pipeline.Failed() || Interrupted(env); };
  const bool complete =
      StreamSong(song, loops, options.rateHz, pipeline, kDefaultTailMs, hooks).complete;
  pipeline.Finish();
  return complete;
}

int RenderSound(const RenderOptions& options, const SongList& song, int loops,
                const RenderEnvironment& env, SoundFileWriter& writer) {
  const bool complete = RenderSamples(options, song, loops, env, writer);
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
  // One hour at 48000 Hz allows 3600 * 48000 = 172800000 frames. Exactly that many pass; one more
  // is refused.
  if (length.frames > static_cast<uint64_t>(options.maxHours) * kSecondsPerHour * rate) {
    // The duration is rounded up to a whole second, so a render one frame over an hour reads
    // 1:00:01 and not 1:00:00, which would look like the limit itself.
    return OutLabel(options) + ": the render would last " +
           DurationText((length.frames + rate - 1) / rate) + " of sound, more than the limit of " +
           std::to_string(options.maxHours) + (options.maxHours == 1 ? " hour" : " hours") +
           " (--max-hours)";
  }
  // This second limit depends on the format and the sample size, and holds for sound files alone.
  // RenderMidi watches its own size while tracing.
  if (RowOf(options.outFormat).writer == OutputWriter::kSoundFile &&
      length.frames > SoundFileWriter::MaxFrames(options.outFormat, options.bits)) {
    return FileError(OutName(options), kTooLongForWav).error;
  }
  return {};
}

// OUT as it is opened before any work: the writer of a sound file or a
// file made in pieces. A song file's own writer opens, writes and replaces
// in one, so OUT is only checked for it; a WAV stream's header holds the
// length, so a stream waits.
struct OpenedOutput {
  std::optional<SoundFileWriter> soundFile;
  std::optional<OutputTarget> target;
  // The writers check the song again where they replace OUT.
  ReplaceRules rules;
  // OUT that leads to a pipe or a terminal, written as standard output is.
  UniqueFd stream;
};

// The path through which the song's file is compared with OUT.
std::string SongIdentityPath(const RenderOptions& options, const RenderEnvironment& env) {
  if (!options.fromStandardInput) return options.songPath;
  std::string path = "/proc/self/fd/";
  path += std::to_string(env.inFd);
  return path;
}

// Refuses an OUT that is the song or cannot be created, before the input
// is made into a song: kRenderExitSuccess when OUT is open. An OUT that
// leads to a pipe or a terminal (/dev/stdout, /proc/self/fd/1, /dev/tty)
// turns `options` and `env` to standard output, as if OUT were "-".
int OpenOutput(RenderOptions& options, const std::string& songLabel, RenderEnvironment& env,
               OpenedOutput& output) {
  const int outFd = options.toStandardOutput ? env.outFd : -1;
  const std::string songIdentity = SongIdentityPath(options, env);
  if (IsTheSongFile(songIdentity, options.outPath, outFd)) {
    Report(env.err,
           OutLabel(options) + ": is the song file " + songLabel + " itself; nothing was written");
    return kRenderExitFailure;
  }
  output.rules =
      OutputRules(songIdentity, [err = &env.err](const std::string& line) { Report(*err, line); });
  if (!options.toStandardOutput) {
    if (FileResult result =
            AtomicFileWriter(options.outPath, output.rules).OpenStream(output.stream);
        !result.ok) {
      ReportFileError(env.err, result);
      return kRenderExitFailure;
    }
    if (output.stream.IsOpen()) {
      options.toStandardOutput = true;
      env.outFd = output.stream.Get();
    }
  }
  const OutputWriter kind = RowOf(options.outFormat).writer;
  const bool sound = kind == OutputWriter::kSoundFile;
  FileResult opened;
  if (kind == OutputWriter::kSongFile) {
    // Opened and let go: the new file is never named, and what it checked
    // (the folder, a link, a file not to be written) holds when the song
    // file's writer opens OUT again.
    if (!options.toStandardOutput) {
      AtomicFileWriter check(options.outPath, output.rules);
      opened = check.Open();
    }
  } else if (sound && !options.toStandardOutput) {
    output.soundFile.emplace(options.outPath, output.rules);
    opened = output.soundFile->Open(options.outFormat, options.rateHz, options.bits);
  } else if (!sound) {
    if (options.toStandardOutput) {
      env.out << std::flush;
      output.target.emplace(env.outFd);
    } else {
      output.target.emplace(std::filesystem::path(options.outPath), output.rules);
    }
    opened = output.target->Open();
  }
  if (!opened.ok) {
    ReportFileError(env.err, opened);
    return kRenderExitFailure;
  }
  return kRenderExitSuccess;
}

int Render(const RenderOptions& options, const std::string& songLabel, const SongList& song,
           const RenderEnvironment& env, OpenedOutput& output) {
  const OutputWriter kind = RowOf(options.outFormat).writer;
  const bool sound = kind == OutputWriter::kSoundFile;
  std::optional<SoundFileWriter>& soundFile = output.soundFile;
  std::optional<OutputTarget>& target = output.target;
  if (kind == OutputWriter::kSongFile) return WriteSongFile(options, song, env, output.rules);
  if (kind == OutputWriter::kRtttl) return WriteRtttl(options, song, env, *target);

  const RenderLength length =
      MeasureRender(song, options.loops, options.rateHz, sound ? kDefaultTailMs : 0,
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
      status = RenderSound(options, song, loops, env, *soundFile);
      break;
    case OutputWriter::kMidiFile:
      status = RenderMidi(options, song, loops, env, *target);
      break;
    case OutputWriter::kToneTable:
      status = RenderToneTable(options, song, loops, env, *target);
      break;
    case OutputWriter::kSongFile:
    case OutputWriter::kRtttl:
      break;  // written above: they are not played
  }
  if (status != kRenderExitSuccess) return status;
  if (const int invalid = CountInvalidEntries(song.Entries()); invalid > 0) {
    Report(env.err, InvalidEntriesSummary(songLabel, invalid));
  }
  return kRenderExitSuccess;
}

}  // namespace

int RunRenderCommand(std::span<const std::string_view> arguments, const RenderEnvironment& env) {
  const ParsedArguments parsed = ParseRenderArguments(arguments);
  if (!parsed.ok) {
    // A folder given as OUT has no extension to speak of: it is a folder.
    struct stat out {};
    if (parsed.unknownOutExtension && ::stat(parsed.options.outPath.c_str(), &out) == 0 &&
        S_ISDIR(out.st_mode)) {
      ReportFileError(env.err, FileError(parsed.options.outPath, EISDIR));
      return kRenderExitFailure;
    }
    return UsageError(env.err, parsed.error);
  }
  // OUT is opened before the song is made, and may turn out to be a stream:
  // the options and the environment the render goes on with.
  RenderOptions options = parsed.options;
  RenderEnvironment outEnv = env;
  switch (options.action) {
    case RenderAction::kHelp:
      env.out << RenderUsageText() << std::flush;
      return kRenderExitSuccess;
    case RenderAction::kVersion:
      env.out << kRenderVersionLine << '\n' << std::flush;
      return kRenderExitSuccess;
    case RenderAction::kReplaced:
      return WriteReplacedList(env.out, env.err);
    case RenderAction::kCheck:
    case RenderAction::kRender:
    case RenderAction::kList:
      break;
  }

  // No say before every refusal: the input is read and looked at, OUT
  // checked and opened, and only then is the input made into a song.
  const SongSource source = ReadSongSource(options, env.inFd, env.interrupted);
  if (!source.error.empty()) {
    Report(env.err, source.error);
    return source.interrupted ? kRenderExitInterrupted : kRenderExitFailure;
  }
  if (source.format != InputFormat::kMidi && (options.midiTrack > 0 || options.midiChannel > 0)) {
    return UsageError(env.err, kMidiChoiceWithoutMidi);
  }
  OpenedOutput output;
  if (options.action == RenderAction::kRender) {
    if (const int status = OpenOutput(options, source.label, outEnv, output);
        status != kRenderExitSuccess) {
      return status;
    }
  }
  const SongInput input = MakeSong(source, options);
  if (!input.error.empty()) {
    Report(env.err, input.error);
    return kRenderExitFailure;
  }
  for (const std::string& notice : input.notices) Report(env.err, notice);
  if (options.action == RenderAction::kList) {
    for (const std::string& tune : input.tunes) env.out << tune << '\n';
    env.out << std::flush;
    return kRenderExitSuccess;
  }
  const SongList& song = input.song;
  if (options.action == RenderAction::kCheck) {
    const int invalid = WriteSongCheck(song.Entries(), env.out);
    env.out << std::flush;
    return invalid > 0 ? kRenderExitFailure : kRenderExitSuccess;
  }
  if (song.SongLength() == 0) {
    Report(env.err, source.label + ": the song has no entries");
    return kRenderExitFailure;
  }
  return Render(options, source.label, song, outEnv, output);
}

}  // namespace zivolo
