#include "songfile/SongFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/AtomicFileWriter.h"
#include "base/ReadWriteAll.h"
#include "base/UniqueFd.h"
#include "song/SongList.h"
#include "songfile/ReplacedSongs.h"
#include "songfile/TextItemReader.h"

namespace zivolo {

namespace {

namespace fs = std::filesystem;

constexpr char kQuote = '"';
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::size_t kReadChunkBytes = 64 * 1024;
constexpr std::string_view kEmptyFile = "file is empty";
constexpr std::string_view kNotRegular = "not a regular file";
constexpr std::string_view kTooLong = "too long to be a song file";
constexpr std::string_view kUtf16 = "UTF-16 text; save it as UTF-8 or plain text";
constexpr std::string_view kUtf32 = "UTF-32 text; save it as UTF-8 or plain text";

std::string Entries(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " entry" : " entries");
}

// What a load left out of a song longer than the song list, counted to the
// end of the item, or only as far as the bound (`complete` false).
std::string LeftOutLine(std::size_t leftOutChars, bool complete) {
  const std::size_t pieces =
      complete ? (leftOutChars + kEntryLength - 1) / kEntryLength : leftOutChars / kEntryLength;
  std::string count;
  if (complete) {
    count = Entries(pieces);
  } else {
    count = pieces > 0 ? "over " + Entries(pieces) : std::string("entries");
  }
  return count + " past slot " + std::to_string(kLastSlot) + " not loaded";
}

// Reads the first item of `file` into `loadedLine`; the file is closed again
// when this returns.
FileResult ReadFirstItem(const fs::path& file, std::string& loadedLine) {
  // Non-blocking, so that a named pipe cannot hang the program while opening.
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.IsOpen()) return FileError(file, errno);
  struct stat status {};
  if (::fstat(fd.Get(), &status) != 0) return FileError(file, errno);
  if (S_ISDIR(status.st_mode)) return FileError(file, EISDIR);
  // A device or a pipe may never end (think of /dev/zero).
  if (!S_ISREG(status.st_mode)) return FileError(file, kNotRegular);

  TextItemReader reader;
  std::size_t fed = 0;
  bool cutAtBound = false;
  // Whole chunks, as some files (in /proc) take no other reads: so one more
  // chunk past the bound tells a file that ends there from a longer one.
  const int error = ReadAll(fd.Get(), kReadChunkBytes, [&](std::string_view piece) {
    const std::size_t usable = std::min(piece.size(), kMaxSongFileBytes - fed);
    reader.Feed(piece.substr(0, usable));
    fed += usable;
    // More bytes than a song file can hold, and still no end of the item.
    cutAtBound = !reader.Decided() && usable < piece.size();
    return !reader.Decided() && !cutAtBound;
  });
  if (error != 0) return FileError(file, error);
  // Neither decided nor cut: the file ended.
  if (!reader.Decided() && !cutAtBound) reader.Finish();
  fd.Reset();
  if (cutAtBound && !reader.KeptFinal()) return FileError(file, kTooLong);
  if (reader.Wide() == TextItemReader::WideText::kUtf16) return FileError(file, kUtf16);
  if (reader.Wide() == TextItemReader::WideText::kUtf32) return FileError(file, kUtf32);
  if (fed == 0) return FileError(file, kEmptyFile);
  // Two quotes are the song with no entries, as an export of one writes it;
  // an empty item otherwise is blank lines, a stray comma or a lone quote.
  if (!reader.FoundItem() || (reader.Item().empty() && !reader.ClosedQuote())) {
    return FileResult{false, "no song in " + ShownName(file), {}};
  }
  loadedLine = reader.Item();
  if (cutAtBound || reader.LeftOutChars() > 0) {
    return FileResult{
        true, {}, FileError(file, LeftOutLine(reader.LeftOutChars(), !cutAtBound)).error};
  }
  return {};
}

}  // namespace

std::string BuildExportText(const SongList& song) {
  std::string exportText;
  for (const std::string& entry : song.Entries()) exportText += entry;
  return exportText;
}

std::string SongFileBytes(const SongList& song) {
  const std::string exportText = BuildExportText(song);
  std::string bytes;
  bytes.reserve(exportText.size() + 2 + kLineEnd.size());
  bytes += kQuote;
  bytes += exportText;
  bytes += kQuote;
  bytes += kLineEnd;
  return bytes;
}

ReplaceRules ExportRules() {
  ReplaceRules rules;
#ifndef __EMSCRIPTEN__
  rules.keep = KeepReplacedFiles(KeepReplaced::kAlways);
#endif
  return rules;
}

FileResult ExportSong(const SongList& song, const fs::path& file, ReplaceRules rules) {
  return ReplaceFile(file, SongFileBytes(song), std::move(rules));
}

std::optional<std::string> ReadTextItem(std::string_view bytes) {
  TextItemReader reader;
  reader.Feed(bytes);
  reader.Finish();
  if (!reader.FoundItem()) return std::nullopt;
  return reader.Item();
}

void PutLoadedLine(SongList& song, std::string_view loadedLine) {
  int slot = kFirstSlot;
  for (std::size_t start = 0; start < loadedLine.size() && slot <= kLastSlot;
       start += kEntryLength, ++slot) {
    song.songList[slot] = loadedLine.substr(start, kEntryLength);
  }
}

FileResult LoadSong(SongList& song, const fs::path& file) {
  std::string loadedLine;
  const FileResult result = ReadFirstItem(file, loadedLine);
  if (result.ok) PutLoadedLine(song, loadedLine);
  return result;
}

FileResult LoadOfferedSong(SongList& song, const fs::path& file) {
  SongList offered = song;
  offered.ClearSong();
  const FileResult result = LoadSong(offered, file);
  if (!result.ok) return result;
  if (offered.SongLength() == 0) return FileResult{false, "no song in " + ShownName(file), {}};
  song = std::move(offered);
  return result;
}

}  // namespace zivolo
