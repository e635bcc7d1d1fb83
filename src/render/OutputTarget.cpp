#include "render/OutputTarget.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "songfile/FileResult.h"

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
  if (!status_.ok) return status_;
  if (file_) {
    status_ = file_->Write(bytes);
    return status_;
  }
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      status_ = FileError(kStandardOutputLabel, errno);
      return status_;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return status_;
}

FileResult OutputTarget::Commit() {
  if (status_.ok && file_) status_ = file_->Commit();
  return status_;
}

bool IsTheSongFile(const std::string& songPath, const std::string& outPath, int outFd) {
  struct stat song {};
  struct stat out {};
  if (::stat(songPath.c_str(), &song) != 0) return false;
  const int found = outFd >= 0 ? ::fstat(outFd, &out) : ::stat(outPath.c_str(), &out);
  return found == 0 && song.st_dev == out.st_dev && song.st_ino == out.st_ino;
}

ReplaceRules OutputRules(const std::string& songPath,
                         std::function<void(const std::string&)> notice) {
  ReplaceRules rules;
  rules.input = songPath;
  rules.inputWhy = "is the song file " + ShownName(songPath) + " itself; nothing was written";
  rules.keep = KeepReplaced::kSongFiles;
  rules.streams = true;
  rules.notice = std::move(notice);
  return rules;
}

}  // namespace zivolo
