#include "songfile/AtomicFileWriter.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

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
// Where a process finds its own descriptors as names.
constexpr const char* kOwnDescriptors = "/proc/self/fd";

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

std::string HiddenName(const std::string& target) {
  return "." + target + "." + RandomSuffix();
}

// "." + `target` + "." + kRandomSuffixLength letters and digits: a name
// this writer makes, and nothing else.
bool IsHiddenNameOf(std::string_view name, const std::string& target) {
  const std::size_t prefix = 1 + target.size() + 1;
  if (name.size() != prefix + kRandomSuffixLength) return false;
  if (name[0] != '.' || name.substr(1, target.size()) != target || name[prefix - 1] != '.') {
    return false;
  }
  return name.substr(prefix).find_first_not_of(kNameCharacters) == std::string_view::npos;
}

// An advisory lock that lives as long as the open file, and so as long as
// its writer: what tells a writer at work from a leftover.
void LockWhileNamed(int fd) {
  // A file system without locks has only leftovers nobody can tell apart;
  // those stay (see RemoveIfLeftOver).
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

bool StillNamed(int fd) {
  struct stat status {};
  return ::fstat(fd, &status) == 0 && status.st_nlink > 0;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes the hidden file `name` of `folder` if it is a regular file of this
// user that no living writer holds locked.
void RemoveIfLeftOver(int folder, const std::string& name) {
  struct stat named {};
  if (::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!S_ISREG(named.st_mode) || named.st_uid != ::geteuid()) return;
  constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = ::openat(folder, name.c_str(), O_RDONLY | kFlags);
  if (fd < 0 && errno == EACCES) fd = ::openat(folder, name.c_str(), O_WRONLY | kFlags);
  if (fd < 0) return;
  const UniqueFd file(fd);
  if (::flock(file.Get(), LOCK_EX | LOCK_NB) != 0) return;
  // Still the file that was locked under that name.
  struct stat opened {};
  if (::fstat(file.Get(), &opened) != 0 || !SameFile(opened, named)) return;
  if (::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!SameFile(opened, named)) return;
  static_cast<void>(::unlinkat(folder, name.c_str(), 0));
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
  targetExisted_ = info.exists;
  if (FileResult result = CreateUnnamed(); !result.ok) return result;
  if (!temporary_.IsOpen()) {
    if (FileResult result = CreateNamed(); !result.ok) return result;
  }
  return CopyOwnerAndMode(info);
}

FileResult AtomicFileWriter::CreateUnnamed() {
  // Without /proc an unprivileged process cannot name an unnamed file later,
  // and a file that can never be named would fail every export.
  if (::access(kOwnDescriptors, X_OK) != 0) return status_;
  const int fd = ::openat(folder_.Get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, kNewFileMode);
  if (fd >= 0) {
    temporary_ = UniqueFd(fd);
    return status_;
  }
  // The file system or the kernel has no unnamed files.
  if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return status_;
  return Fail(errno);
}

FileResult AtomicFileWriter::CreateNamed() {
  for (int attempt = 0; attempt < kMaxCreateAttempts; ++attempt) {
    std::string name = HiddenName(targetName_);
    const int fd = ::openat(folder_.Get(), name.c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kNewFileMode);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return Fail(errno);
    }
    UniqueFd file(fd);
    // Locked at once, so no other export takes it for a leftover. One that
    // did in the instant before has removed its name: then take another.
    LockWhileNamed(file.Get());
    if (!StillNamed(file.Get())) continue;
    temporary_ = std::move(file);
    temporaryName_ = std::move(name);
    return status_;
  }
  return Fail(EEXIST);
}

FileResult AtomicFileWriter::CopyOwnerAndMode(const TargetInfo& info) {
  if (!info.exists) return status_;
  if (info.owner != ::geteuid() || info.group != ::getegid()) {
    // Only a privileged process may give a file away; otherwise the new file
    // is simply the user's own, as after any other program saved it.
    if (::fchown(temporary_.Get(), info.owner, info.group) != 0) {
      // The group alone is worth a try; should that fail too, the file is
      // the user's own, which is no fault.
      const int groupOnly = ::fchown(temporary_.Get(), static_cast<uid_t>(-1), info.group);
      static_cast<void>(groupOnly);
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
  if (FileResult result = PutInPlace(); !result.ok) return result;
  // Closed only now, so that a hidden name was locked for as long as it
  // existed. After a successful fsync, what close might say loses nothing.
  temporary_.Reset();
  RemoveLeftovers();
  // The new content is in place; this makes the rename itself survive a power
  // loss. A file system that cannot flush a folder says EINVAL.
  if (canSyncFolder_ && ::fsync(folder_.Get()) != 0 && errno != EINVAL) {
    status_ = FileError(file_, errno);
  }
  return status_;
}

FileResult AtomicFileWriter::PutInPlace() {
  if (temporaryName_.empty()) {
    // Where there is no target, the new file takes its name in one step; a
    // target that appeared meanwhile is replaced like any other.
    if (!targetExisted_) {
      const int error = LinkUnnamed(targetName_);
      if (error == 0) return status_;
      if (error != EEXIST) return Fail(error);
    }
    LockWhileNamed(temporary_.Get());
    for (int attempt = 0; attempt < kMaxCreateAttempts && temporaryName_.empty(); ++attempt) {
      std::string name = HiddenName(targetName_);
      const int error = LinkUnnamed(name);
      if (error == 0) {
        temporaryName_ = std::move(name);
      } else if (error != EEXIST) {
        return Fail(error);
      }
    }
    if (temporaryName_.empty()) return Fail(EEXIST);
  }
  if (::renameat(folder_.Get(), temporaryName_.c_str(), folder_.Get(), targetName_.c_str()) != 0) {
    return Fail(errno);
  }
  temporaryName_.clear();
  return status_;
}

int AtomicFileWriter::LinkUnnamed(const std::string& name) {
  // By the descriptor itself where the process may (ENOENT where it may not),
  // else through the descriptor's entry in /proc, which names the file even
  // while it has no name.
  if (::linkat(temporary_.Get(), "", folder_.Get(), name.c_str(), AT_EMPTY_PATH) == 0) return 0;
  if (errno != ENOENT && errno != EPERM && errno != EINVAL) return errno;
  const std::string own = std::string(kOwnDescriptors) + "/" + std::to_string(temporary_.Get());
  if (::linkat(AT_FDCWD, own.c_str(), folder_.Get(), name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    return 0;
  }
  return errno;
}

void AtomicFileWriter::RemoveLeftovers() {
  // A folder that may not be listed keeps its leftovers.
  const int listFd = ::openat(folder_.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return;
  DIR* folder = ::fdopendir(listFd);
  if (folder == nullptr) {
    ::close(listFd);
    return;
  }
  std::vector<std::string> leftovers;
  while (const dirent* entry = ::readdir(folder)) {
    if (IsHiddenNameOf(entry->d_name, targetName_)) leftovers.emplace_back(entry->d_name);
  }
  ::closedir(folder);
  for (const std::string& name : leftovers) RemoveIfLeftOver(folder_.Get(), name);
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
  // The name goes while the lock is still held; an unnamed file goes with
  // its descriptor.
  if (!temporaryName_.empty()) {
    static_cast<void>(::unlinkat(folder_.Get(), temporaryName_.c_str(), 0));
    temporaryName_.clear();
  }
  temporary_.Reset();
}

FileResult ReplaceFile(const fs::path& file, std::string_view content) {
  AtomicFileWriter writer(file);
  if (FileResult result = writer.Open(); !result.ok) return result;
  if (FileResult result = writer.Write(content); !result.ok) return result;
  return writer.Commit();
}

}  // namespace zivolo
