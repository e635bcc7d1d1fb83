// Where zivolo-render puts a file it makes in pieces (MIDI, the tone table,
// RTTTL): OUT, replaced as a whole once it is complete (AtomicFileWriter.h),
// or standard output, as it comes. Open comes before any work, so an output
// that cannot be created is reported at once.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/AtomicFileWriter.h"
#include "base/FileResult.h"

namespace zivolo {

inline constexpr const char* kStandardOutputLabel = "standard output";

class OutputTarget {
 public:
  // OUT, named as given in messages, replaced by `rules`.
  explicit OutputTarget(const std::filesystem::path& file, ReplaceRules rules = {});
  // Standard output: the descriptor, not owned.
  explicit OutputTarget(int fd);

  FileResult Open();
  FileResult Write(std::string_view bytes);
  // Puts a file in its place; nothing for standard output.
  FileResult Commit();
  bool Failed() const { return !status_.ok; }

 private:
  std::optional<AtomicFileWriter> file_;
  int fd_ = -1;
  FileResult status_;
};

// True when OUT is the song file being read: the same file system and inode,
// through links too. `outFd` is standard output's descriptor, or -1 when OUT
// is a file. A first look, for a refusal before any work; the writers look
// again where they replace (OutputRules).
bool IsTheSongFile(const std::string& songPath, const std::string& outPath, int outFd);

// How zivolo-render replaces OUT: never the song file `songPath` itself
// (refused with "is the song file SONG itself; nothing was written"), a
// song file it replaces kept (ReplacedSongs.h), a pipe or a terminal
// written as a stream; `notice` tells the lines that stop nothing.
ReplaceRules OutputRules(const std::string& songPath,
                         std::function<void(const std::string&)> notice);

}  // namespace zivolo
