#include "songfile/AtomicFileWriter.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <utility>

namespace zivolo {

namespace {

namespace fs = std::filesystem;

// As the kernel's own limit on a chain of links.
constexpr int kMaxSymlinkHops = 40;
constexpr std::size_t kRandomSuffixLength = 12;
// With 62^12 names an existing one is almost surely planted; give up soon.
constexpr int kMaxCreateAttempts = 16;
constexpr mode_t kNewFileMode = 0666;  // less the umask, as for any new file
constexpr mode_t kPermissionBits = 0777;
constexpr std::string_view kNameCharacters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Follows symbolic links at the end of `path` to the file they name, which
// need not exist yet. Returns 0 or an errno value.
int FollowSymlinks(fs::path& path) {
  for (int hop = 0; hop <= kMaxSymlinkHops; ++hop) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return errno == ENOENT ? 0 : errno;
    if (!S_ISLNK(status.st_mode)) return 0;
    std::error_code error;
    const fs::path link = fs::read_symlink(path, error);
    if (error) return error.value();
    path = link.is_absolute() ? link : path.parent_path() / link;
  }
  return ELOOP;
}

std::string RandomSuffix() {
  std::array<uint8_t, kRandomSuffixLength> noise{};
  if (::getrandom(noise.data(), noise.size(), 0) != static_cast<ssize_t>(noise.size())) {
    // Without the kernel's randomness the name is merely unlikely to clash;
    // O_EXCL still makes a clash harmless.
    uint64_t mix =
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (static_cast<uint64_t>(::getpid()) << 32);
    for (uint8_t& byte : noise) {
      mix = mix * 6364136223846793005ULL + 1442695040888963407ULL;
      byte = static_cast<uint8_t>(mix >> 56);
    }
  }
  std::string suffix;
  for (const uint8_t byte : noise) suffix += kNameCharacters[byte % kNameCharacters.size()];
  return suffix;
}

bool IsFolderName(const std::string& name) {
  return name.empty() || name == "." || name == "..";
}

}  // namespace

AtomicFileWriter::AtomicFileWriter(fs::path file) : file_(std::move(file)) {}

AtomicFileWriter::~AtomicFileWriter() {
  Discard();
}

FileResult AtomicFileWriter::Open() {
  fs::path target = file_;
  if (const int error = FollowSymlinks(target); error != 0) return Fail(error);
  folderPath_ = target.parent_path();
  if (folderPath_.empty()) folderPath_ = ".";
  targetName_ = target.filename().string();
  if (IsFolderName(targetName_)) return Fail(EISDIR);

  if (FileResult result = OpenFolder(); !result.ok) return result;
  TargetInfo info;
  if (FileResult result = CheckTarget(info); !result.ok) return result;
  return CreateTemporary(info);
}

FileResult AtomicFileWriter::OpenFolder() {
  int fd = ::open(folderPath_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  canSyncFolder_ = fd >= 0;
  if (fd < 0 && errno == EACCES) {
    // A folder one may write to but not list still takes the new file; only
    // its own flush is out of reach.
    fd = ::open(folderPath_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  if (fd < 0) return Fail(errno);
  folder_ = UniqueFd(fd);
  return status_;
}

FileResult AtomicFileWriter::CheckTarget(TargetInfo& info) {
  struct stat status {};
  if (::fstatat(folder_.Get(), targetName_.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return status_;
    return Fail(errno);
  }
  if (S_ISDIR(status.st_mode)) return Fail(EISDIR);
  // Renaming over a device or a pipe would remove it; never do that.
  if (!S_ISREG(status.st_mode)) return Fail("not a regular file");
  // The rename needs only the folder's permission; the file's own is what the
  // user set to protect it, so it must allow writing too.
  if (::faccessat(folder_.Get(), targetName_.c_str(), W_OK, AT_EACCESS) != 0) return Fail(errno);
  info.exists = true;
  info.permissions = status.st_mode & kPermissionBits;
  info.owner = status.st_uid;
  info.group = status.st_gid;
  return status_;
}

FileResult AtomicFileWriter::CreateTemporary(const TargetInfo& info) {
  for (int attempt = 0; attempt < kMaxCreateAttempts; ++attempt) {
    std::string name = "." + targetName_ + "." + RandomSuffix();
    const int fd = ::openat(folder_.Get(), name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kNewFileMode);
    if (fd >= 0) {
      temporary_ = UniqueFd(fd);
      temporaryName_ = std::move(name);
      break;
    }
    if (errno != EEXIST) return Fail(errno);
  }
  if (!temporary_.IsOpen()) return Fail(EEXIST);
  if (!info.exists) return status_;

  if (info.owner != ::geteuid() || info.group != ::getegid()) {
    // Only a privileged process may give a file away; otherwise the new file
    // is simply the user's own, as after any other program saved it.
    if (::fchown(temporary_.Get(), info.owner, info.group) != 0) {
      static_cast<void>(::fchown(temporary_.Get(), static_cast<uid_t>(-1), info.group));
    }
  }
  if (::fchmod(temporary_.Get(), info.permissions) != 0) return Fail(errno);
  return status_;
}

FileResult AtomicFileWriter::Write(std::string_view bytes) {
  if (!status_.ok) return status_;
  if (!temporary_.IsOpen()) return Fail(EBADF);
  while (!bytes.empty()) {
    const ssize_t written = ::write(temporary_.Get(), bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return Fail(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return status_;
}

FileResult AtomicFileWriter::Commit() {
  if (!status_.ok) return status_;
  if (!temporary_.IsOpen()) return Fail(EBADF);
  if (::fsync(temporary_.Get()) != 0) return Fail(errno);
  // After a successful fsync an EINTR from close loses nothing.
  if (temporary_.Close() != 0 && errno != EINTR) return Fail(errno);
  if (::renameat(folder_.Get(), temporaryName_.c_str(), folder_.Get(), targetName_.c_str()) != 0) {
    return Fail(errno);
  }
  temporaryName_.clear();
  // The new content is in place; this makes the rename itself survive a power
  // loss. A file system that cannot flush a folder says EINVAL.
  if (canSyncFolder_ && ::fsync(folder_.Get()) != 0 && errno != EINVAL) {
    status_ = FileError(file_, errno);
  }
  return status_;
}

fs::path AtomicFileWriter::TemporaryPath() const {
  if (temporaryName_.empty()) return {};
  return folderPath_ / temporaryName_;
}

FileResult AtomicFileWriter::Fail(int errorNumber) {
  status_ = FileError(file_, errorNumber);
  Discard();
  return status_;
}

FileResult AtomicFileWriter::Fail(std::string_view why) {
  status_ = FileError(file_, why);
  Discard();
  return status_;
}

void AtomicFileWriter::Discard() {
  temporary_.Reset();
  if (!temporaryName_.empty()) {
    static_cast<void>(::unlinkat(folder_.Get(), temporaryName_.c_str(), 0));
    temporaryName_.clear();
  }
}

FileResult ReplaceFile(const fs::path& file, std::string_view content) {
  AtomicFileWriter writer(file);
  if (FileResult result = writer.Open(); !result.ok) return result;
  if (FileResult result = writer.Write(content); !result.ok) return result;
  return writer.Commit();
}

}  // namespace zivolo
