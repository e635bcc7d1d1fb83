#include "render/SongInput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <span>

#include "convert/Conversion.h"
#include "render/ShownName.h"
#include "render/SongCheck.h"
#include "song/SongList.h"
#include "songfile/SongFile.h"
#include "songfile/UniqueFd.h"

namespace zivolo {

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;
constexpr std::size_t kKiB = 1024;
constexpr std::size_t kMiB = 1024 * 1024;

// The whole file, when it is at most `maxBytes` long.
FileResult ReadBounded(const std::string& path, std::size_t maxBytes, std::string_view title,
                       std::string& bytes) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd.IsOpen()) return FileError(path, errno);
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0) return FileError(path, errno);
  if (S_ISDIR(info.st_mode)) return FileError(path, EISDIR);
  const std::string tooLarge = "too large to be read as " + std::string(title) + " (over " +
                               (maxBytes % kMiB == 0 ? std::to_string(maxBytes / kMiB) + " MiB)"
                                                     : std::to_string(maxBytes / kKiB) + " KiB)");
  if (S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) > maxBytes) {
    return FileError(path, tooLarge);
  }
  bytes.clear();
  for (;;) {
    const std::size_t used = bytes.size();
    bytes.resize(used + kReadChunk);
    const ssize_t got = ::read(fd.Get(), bytes.data() + used, kReadChunk);
    if (got < 0 && errno == EINTR) {
      bytes.resize(used);
      continue;
    }
    if (got < 0) return FileError(path, errno);
    bytes.resize(used + static_cast<std::size_t>(got));
    if (got == 0) return {};
    if (bytes.size() > maxBytes) return FileError(path, tooLarge);
  }
}

SongInput Converted(ConvertedSong song, const std::string& path) {
  SongInput input;
  if (!song.error.empty()) {
    input.error = ShownName(path) + ": " + song.error;
    return input;
  }
  input.entries = std::move(song.entries);
  for (const std::string& notice : song.notices) {
    input.notices.push_back(ShownName(path) + ": " + notice);
  }
  return input;
}

AbcTuneChoice AbcChoice(const RenderOptions& options) {
  AbcTuneChoice choice;
  if (options.abcTune > 0) choice.tune = options.abcTune;
  choice.voice = options.abcVoice;
  return choice;
}

// A line a tune: its number and title, and its voices where it has several.
SongInput AbcTuneList(const std::string& bytes, const std::string& path) {
  SongInput input;
  const AbcTunes book = AbcTunesOf(bytes);
  if (!book.error.empty()) {
    input.error = ShownName(path) + ": " + book.error;
    return input;
  }
  for (const AbcTune& tune : book.tunes) {
    std::string line = std::to_string(tune.number);
    if (!tune.title.empty()) line += " " + tune.title;
    if (tune.voices.size() > 1) {
      line += " (voices:";
      for (const std::string& voice : tune.voices) line += " " + voice;
      line += ")";
    }
    input.tunes.push_back(std::move(line));
  }
  return input;
}

}  // namespace

SongInput ReadSongInput(const RenderOptions& options) {
  const std::string& path = options.songPath;
  SongInput input;
  const InputFormatRow& row = RowOf(options.inFormat);
  if (options.inFormat == InputFormat::kSong) {
    SongList song;
    FileResult result = LoadSong(song, path);
    if (!result.ok) {
      input.error = result.error;
      return input;
    }
    // A load that left part of a long song out says so, and goes on.
    if (!result.error.empty()) input.notices.push_back(result.error);
    input.entries = SongEntries(song);
    return input;
  }
  std::string bytes;
  if (FileResult result = ReadBounded(path, row.maxBytes, row.title, bytes); !result.ok) {
    input.error = result.error;
    return input;
  }
  switch (options.inFormat) {
    case InputFormat::kMidi: {
      MidiVoiceChoice choice;
      if (options.midiTrack > 0) choice.track = options.midiTrack;
      if (options.midiChannel > 0) choice.channel = options.midiChannel;
      const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
      return Converted(SongFromMidi(std::span(data, bytes.size()), choice), path);
    }
    case InputFormat::kRtttl:
      return Converted(SongFromRtttl(bytes), path);
    case InputFormat::kAbc:
      if (options.action == RenderAction::kList) return AbcTuneList(bytes, path);
      return Converted(SongFromAbc(bytes, AbcChoice(options)), path);
    case InputFormat::kSong:
      break;
  }
  return input;
}

}  // namespace zivolo
