/*
 * Sends output to a file replaced as a whole or to a descriptor, keeping one status: after a
 * failed step, Write and Commit do nothing further and return that error.
 */
#include "render/OutputTarget.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/FileResult.h"
#include "base/ReadWriteAll.h"
#include "songfile/ReplacedSongs.h"

namespace zivolo {

OutputTarget::OutputTarget(const std::filesystem::path& file, ReplaceRules rules) {
  file_.emplace(file, std::move(rules));
}

OutputTarget::OutputTarget(int fd) : fd_(fd) {}

FileResult OutputTarget::Open() {
  if (file_) status_ = file_->Open();
  return status_;
}

FileResult OutputTarget::Write(std::string_view bytes) {
  // The tone table ignores each chunk's result and polls Failed(), so an error must stick or a
  // later good chunk would hide the gap.
  if (!status_.ok) return status_;
  if (file_) {
    status_ = file_->Write(bytes);
    return status_;
  }
  if (const int error = WriteAll(fd_, bytes); error != 0) {
    status_ = FileError(kStandardOutputLabel, error);
  }
  return status_;
}

FileResult OutputTarget::Commit() {
  // After a failed write the file is not committed, so a partial one never replaces OUT.
  if (status_.ok && file_) status_ = file_->Commit();
  return status_;
}

bool IsTheSongFile(const std::string& songPath, const std::string& outPath, int outFd) {
  struct stat song {};
  struct stat out {};
  // For standard input the path is /proc/self/fd/N, which stat follows to the open file.
  if (::stat(songPath.c_str(), &song) != 0) return false;
  // The descriptor reveals a shell redirection onto the song, which no path would show.
  const int found = outFd >= 0 ? ::fstat(outFd, &out) : ::stat(outPath.c_str(), &out);
  return found == 0 && song.st_dev == out.st_dev && song.st_ino == out.st_ino;
}

ReplaceRules OutputRules(const std::string& songPath,
                         std::function<void(const std::string&)> notice) {
  ReplaceRules rules;
  // The caller passes the path it gave IsTheSongFile, so both checks concern the same file.
  rules.input = songPath;
  rules.inputWhy = "is the song file " + ShownName(songPath) + " itself; nothing was written";
  rules.keep = KeepReplacedFiles(KeepReplaced::kSongFiles);
  rules.streams = true;
  rules.notice = std::move(notice);
  return rules;
}

}  // namespace zivolo
