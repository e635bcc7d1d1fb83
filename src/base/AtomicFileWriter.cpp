#include "base/AtomicFileWriter.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "base/ReadWriteAll.h"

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

constexpr std::string_view kOthersLink = "another user's link in a shared folder";
constexpr std::string_view kDeletedFile = "names a deleted file; nothing was written";
constexpr std::string_view kNotRegular = "not a regular file";
// The results of LinkAndRename besides 0: which step failed, plus errno;
// kIsTheInput when the target was found to be the rules' input.
constexpr int kLinkFailed = 0;
constexpr int kRenameFailed = 128;
constexpr int kIsTheInput = kRenameFailed;
constexpr int kLargestErrno = 127;

// The kernel's rule for following a link (protected_symlinks): a link in a
// folder that is sticky and writable by all is followed only when it is the
// follower's own or the folder owner's, as anyone may plant one there.
bool MayFollow(const struct stat& link, const struct stat& folder) {
  const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
  return !shared || link.st_uid == ::geteuid() || link.st_uid == folder.st_uid;
}

// Errors of the folder itself rather than of the file in it.
bool FolderRefuses(int errorNumber) {
  return errorNumber == EACCES || errorNumber == EPERM;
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

// The kernel's number for the proc file system (PROC_SUPER_MAGIC), written
// here as not every C library has the header that names it.
constexpr long kProcFileSystem = 0x9fa0;

bool OnProcessFileSystem(int folder) {
  struct statfs info {};
  return ::fstatfs(folder, &info) == 0 && static_cast<long>(info.f_type) == kProcFileSystem;
}

// A pipe or a terminal: written as a stream, never replaced.
bool IsStream(int fd, const struct stat& status) {
  return S_ISFIFO(status.st_mode) || (S_ISCHR(status.st_mode) && ::isatty(fd) == 1);
}

// The names of `path`, one folder step each, in order; "/" itself is not one.
std::deque<std::string> StepsOf(const fs::path& path) {
  std::deque<std::string> steps;
  for (const fs::path& step : path.relative_path()) {
    if (!step.empty()) steps.push_back(step.string());
  }
  return steps;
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

AtomicFileWriter::AtomicFileWriter(fs::path file, ReplaceRules rules)
    : file_(std::move(file)), rules_(std::move(rules)) {}

AtomicFileWriter::~AtomicFileWriter() {
  Discard();
}

FileResult AtomicFileWriter::Open() {
  TargetInfo info;
  if (FileResult result = Resolve(info); !result.ok) return result;
  if (targetIsStream_) return Fail(kNotRegular);
  return CreateTemporary(info);
}

FileResult AtomicFileWriter::OpenStream(UniqueFd& stream) {
  TargetInfo info;
  if (FileResult result = Resolve(info); !result.ok || !targetIsStream_) return result;
  // Not blocking on a pipe nobody reads (ENXIO then), blocking once open,
  // as a shell's redirection does.
  const int fd =
      ::openat(folder_.Get(), targetName_.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno == ENXIO) return Fail("a pipe nobody reads");
  if (fd < 0) return Fail(errno);
  stream = UniqueFd(fd);
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) static_cast<void>(::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK));
  return status_;
}

FileResult AtomicFileWriter::Resolve(TargetInfo& info) {
  folderPath_ = file_.parent_path();
  if (folderPath_.empty()) folderPath_ = ".";
  targetName_ = file_.filename().string();
  if (IsFolderName(targetName_)) return Fail(EISDIR);
  if (!rules_.input.empty()) {
    // As a reader opens it: the file the conversion reads.
    const int fd = ::open(rules_.input.c_str(), O_PATH | O_CLOEXEC);
    if (fd >= 0) input_ = UniqueFd(fd);
  }
  if (FileResult result = OpenFolder(AT_FDCWD, folderPath_, ""); !result.ok) return result;
  // A name that became a link after it was looked at is followed (and
  // judged) in its turn.
  for (int hop = 0; hop <= kMaxSymlinkHops; ++hop) {
    if (FileResult result = FollowLinks(); !result.ok) return result;
    bool becameLink = false;
    if (FileResult result = CheckTarget(info, becameLink); !result.ok || !becameLink) return result;
  }
  return Fail(ELOOP);
}

FileResult AtomicFileWriter::OpenFolder(int at, const fs::path& folder, const fs::path& shownBase) {
  std::deque<std::string> steps = StepsOf(folder);
  fs::path shown = folder.is_absolute() ? fs::path("/") : shownBase;
  UniqueFd current(
      ::openat(at, folder.is_absolute() ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!current.IsOpen()) return FolderRefuses(errno) ? FailInFolder(errno) : Fail(errno);
  int hops = 0;
  while (!steps.empty()) {
    const std::string step = std::move(steps.front());
    steps.pop_front();
    if (step == ".") continue;
    struct stat status {};
    if (step != ".." && ::fstatat(current.Get(), step.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      return FolderRefuses(errno) ? FailInFolder(errno) : Fail(errno);
    }
    if (step != ".." && S_ISLNK(status.st_mode)) {
      // A link that stands for a folder is judged as one that names the file.
      struct stat folderStatus {};
      if (::fstat(current.Get(), &folderStatus) != 0) return Fail(errno);
      if (!MayFollow(status, folderStatus)) {
        status_ = FileError(shown / step, kOthersLink);
        return status_;
      }
      if (++hops > kMaxSymlinkHops) return Fail(ELOOP);
      std::string target(static_cast<std::size_t>(PATH_MAX), '\0');
      const ssize_t size = ::readlinkat(current.Get(), step.c_str(), target.data(), target.size());
      if (size < 0 && errno == EINVAL) {
        steps.push_front(step);  // no longer a link: look again
        continue;
      }
      if (size < 0) return Fail(errno);
      if (static_cast<std::size_t>(size) == target.size()) return Fail(ENAMETOOLONG);
      target.resize(static_cast<std::size_t>(size));
      const fs::path next(target);
      std::deque<std::string> nextSteps = StepsOf(next);
      steps.insert(steps.begin(), nextSteps.begin(), nextSteps.end());
      if (next.is_absolute()) {
        current = UniqueFd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!current.IsOpen()) return Fail(errno);
        shown = "/";
      }
      continue;
    }
    // O_NOFOLLOW: a name turned into a link since it was looked at is not
    // followed unjudged.
    const int fd =
        ::openat(current.Get(), step.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return FolderRefuses(errno) ? FailInFolder(errno) : Fail(errno);
    current = UniqueFd(fd);
    shown /= step;
  }
  // Read access where it can be had: to flush the folder and list it.
  const int readable = ::openat(current.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  canSyncFolder_ = readable >= 0;
  folder_ = canSyncFolder_ ? UniqueFd(readable) : std::move(current);
  return status_;
}

FileResult AtomicFileWriter::FollowLinks() {
  fs::path shownLink = file_;
  for (int hop = 0; hop <= kMaxSymlinkHops; ++hop) {
    struct stat link {};
    if (::fstatat(folder_.Get(), targetName_.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0) {
      // No file there yet: it is created.
      if (errno == ENOENT) return status_;
      return FolderRefuses(errno) ? FailInFolder(errno) : Fail(errno);
    }
    if (!S_ISLNK(link.st_mode)) return status_;
    struct stat folder {};
    if (::fstat(folder_.Get(), &folder) != 0) return Fail(errno);
    if (!MayFollow(link, folder)) {
      status_ = FileError(shownLink, kOthersLink);
      return status_;
    }
    if (OnProcessFileSystem(folder_.Get())) {
      bool isStream = false;
      if (FileResult result = FollowProcessLink(shownLink, isStream); !result.ok || isStream) {
        return result;
      }
    }
    std::string target(static_cast<std::size_t>(PATH_MAX), '\0');
    const ssize_t size =
        ::readlinkat(folder_.Get(), targetName_.c_str(), target.data(), target.size());
    // No longer a link since it was looked at: look again.
    if (size < 0 && errno == EINVAL) continue;
    if (size < 0) return Fail(errno);
    if (static_cast<std::size_t>(size) == target.size()) return Fail(ENAMETOOLONG);
    target.resize(static_cast<std::size_t>(size));
    const fs::path next(target);
    const fs::path nextName = next.filename();
    if (IsFolderName(nextName.string())) return Fail(EISDIR);
    const fs::path linkFolderPath = folderPath_;
    if (next.is_absolute()) {
      folderPath_ = next.parent_path();
    } else if (next.has_parent_path()) {
      folderPath_ = folderPath_ == "." ? next.parent_path() : folderPath_ / next.parent_path();
    }
    // A relative link names its file from the link's own folder.
    const UniqueFd linkFolder = std::move(folder_);
    const fs::path shownBase = linkFolderPath == "." ? fs::path() : linkFolderPath;
    if (FileResult result = OpenFolder(linkFolder.Get(), next.parent_path(), shownBase);
        !result.ok) {
      return result;
    }
    targetName_ = nextName.string();
    shownLink = folderPath_ / targetName_;
  }
  return Fail(ELOOP);
}

FileResult AtomicFileWriter::FollowProcessLink(const fs::path& shownLink, bool& isStream) {
  // Opening the entry reaches what it names, a pipe or a deleted file too,
  // which no path names.
  const UniqueFd named(::openat(folder_.Get(), targetName_.c_str(), O_PATH | O_CLOEXEC));
  if (!named.IsOpen()) return Fail(errno);
  struct stat status {};
  if (::fstat(named.Get(), &status) != 0) return Fail(errno);
  if (S_ISREG(status.st_mode) && status.st_nlink == 0) {
    status_ = FileError(shownLink, kDeletedFile);
    return status_;
  }
  if (S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)) return status_;  // a path names it
  if (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode)) {
    // A terminal is known by asking it, which needs it open.
    const UniqueFd probe(
        ::openat(folder_.Get(), targetName_.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    const bool stream =
        S_ISFIFO(status.st_mode) || (probe.IsOpen() && IsStream(probe.Get(), status));
    if (stream && rules_.streams) {
      targetIsStream_ = true;
      isStream = true;
      return status_;
    }
  }
  return Fail(kNotRegular);
}

FileResult AtomicFileWriter::CheckNotInput(const struct stat& target) {
  struct stat input {};
  if (input_.IsOpen() && ::fstat(input_.Get(), &input) == 0 && SameFile(input, target)) {
    status_ = FileError(file_, rules_.inputWhy);
    Discard();
  }
  return status_;
}

FileResult AtomicFileWriter::CheckTarget(TargetInfo& info, bool& becameLink) {
  if (targetIsStream_) return status_;
  struct stat status {};
  if (::fstatat(folder_.Get(), targetName_.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return status_;
    return FolderRefuses(errno) ? FailInFolder(errno) : Fail(errno);
  }
  if (S_ISLNK(status.st_mode)) {
    becameLink = true;
    return status_;
  }
  if (FileResult result = CheckNotInput(status); !result.ok) return result;
  if (S_ISDIR(status.st_mode)) return Fail(EISDIR);
  if (!S_ISREG(status.st_mode)) {
    // A pipe or a terminal named as it is (/dev/tty, a named pipe).
    if (rules_.streams && (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode))) {
      const UniqueFd probe(::openat(folder_.Get(), targetName_.c_str(),
                                    O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
      if (S_ISFIFO(status.st_mode) || (probe.IsOpen() && IsStream(probe.Get(), status))) {
        targetIsStream_ = true;
        return status_;
      }
    }
    // Renaming over a device or a pipe would remove it; never do that.
    return Fail(kNotRegular);
  }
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
  // A folder removed while it was still open (the current folder, say)
  // takes no new file; the kernel says only "Operation not permitted".
  struct stat folder {};
  if (::fstat(folder_.Get(), &folder) == 0 && folder.st_nlink == 0) {
    return Fail(folderPath_ == "." ? "the current folder has been deleted"
                                   : "its folder has been deleted");
  }
  if (FileResult result = CreateUnnamed(); !result.ok) return result;
  if (!temporary_.IsOpen()) {
    if (FileResult result = CreateNamed(); !result.ok) return result;
  }
  return CopyOwnerAndMode(info);
}

FileResult AtomicFileWriter::CreateUnnamed() {
  // Without /proc an unprivileged process cannot name an unnamed file later,
  // and a file that can never be named would fail every replacement.
  if (::access(kOwnDescriptors, X_OK) != 0) return status_;
  const int fd = ::openat(folder_.Get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, kNewFileMode);
  if (fd >= 0) {
    temporary_ = UniqueFd(fd);
    ownEntry_ = std::string(kOwnDescriptors) + "/" + std::to_string(fd);
    return status_;
  }
  // The file system or the kernel has no unnamed files.
  if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return status_;
  return FolderRefuses(errno) ? FailInFolder(errno) : Fail(errno);
}

FileResult AtomicFileWriter::CreateNamed() {
  for (int attempt = 0; attempt < kMaxCreateAttempts; ++attempt) {
    std::string name = HiddenName(targetName_);
    const int fd = ::openat(folder_.Get(), name.c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kNewFileMode);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return FolderRefuses(errno) ? FailInFolder(errno) : Fail(errno);
    }
    UniqueFd file(fd);
    // Locked at once, so no other writer takes it for a leftover. One that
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
  if (const int error = WriteAll(temporary_.Get(), bytes); error != 0) return Fail(error);
  return status_;
}

FileResult AtomicFileWriter::Commit() {
  if (!status_.ok) return status_;
  if (!temporary_.IsOpen()) return Fail(EBADF);
  if (::fsync(temporary_.Get()) != 0) return Fail(errno);
  KeepOld();
  struct stat input {};
  const bool inputNamed =
      input_.IsOpen() && ::fstat(input_.Get(), &input) == 0 && input.st_nlink > 0;
  if (FileResult result = PutInPlace(); !result.ok) return result;
  // The input was not replaced in the moment after the last check either:
  // a name still finds it.
  if (inputNamed && ::fstat(input_.Get(), &input) == 0 && input.st_nlink == 0) {
    temporary_.Reset();
    status_ =
        FileError(file_, rules_.inputWhy + " (another process made it so while it was written)");
    return status_;
  }
  // Closed only now, so that a hidden name was locked for as long as it
  // existed. After a successful fsync, what close might say loses nothing.
  temporary_.Reset();
  RemoveLeftovers();
  // The new content is in place; this makes the rename itself survive a power
  // loss. A file system that cannot flush a folder says EINVAL.
  if (canSyncFolder_ && ::fsync(folder_.Get()) != 0 && errno != EINVAL) {
    status_ = FileError(file_, errno);
  }
  if (status_.ok) status_.notice = notice_;
  return status_;
}

void AtomicFileWriter::KeepOld() {
  if (!rules_.keep) return;
  const std::string why = rules_.keep(folder_.Get(), targetName_, folderPath_, temporary_.Get());
  if (!why.empty()) Notice(FileError(file_, why).error);
}

void AtomicFileWriter::Notice(const std::string& line) {
  if (rules_.notice) {
    rules_.notice(line);
  } else {
    notice_ = line;
  }
}

FileResult AtomicFileWriter::PutInPlace() {
  if (temporaryName_.empty()) {
    // Where there is no target, the new file takes its name in one step; a
    // target that appeared meanwhile is replaced like any other.
    if (!targetExisted_) {
      const int error = LinkUnnamed(targetName_.c_str());
      if (error == 0) return status_;
      if (error != EEXIST) return FailInFolder(error);
    }
    // Locked before it has a name, so no other writer takes it for a
    // leftover.
    LockWhileNamed(temporary_.Get());
    for (int attempt = 0; attempt < kMaxCreateAttempts; ++attempt) {
      const std::string name = HiddenName(targetName_);
      const int result = LinkAndRenameOverTarget(name.c_str());
      if (result == 0) return status_;
      if (result == kIsTheInput) {
        status_ = FileError(file_, rules_.inputWhy);
        Discard();
        return status_;
      }
      if (result == kLinkFailed + EEXIST) continue;
      const int error = result >= kRenameFailed ? result - kRenameFailed : result - kLinkFailed;
      return FolderRefuses(error) ? FailInFolder(error) : Fail(error);
    }
    return Fail(EEXIST);
  }
  struct stat target {};
  if (::fstatat(folder_.Get(), targetName_.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0) {
    if (FileResult result = CheckNotInput(target); !result.ok) return result;
  }
  if (::renameat(folder_.Get(), temporaryName_.c_str(), folder_.Get(), targetName_.c_str()) != 0) {
    return FolderRefuses(errno) ? FailInFolder(errno) : Fail(errno);
  }
  temporaryName_.clear();
  return status_;
}

int AtomicFileWriter::LinkUnnamed(const char* name) const {
  // By the descriptor itself where the process may (ENOENT where it may not),
  // else through the descriptor's entry in /proc, which names the file even
  // while it has no name.
  if (::linkat(temporary_.Get(), "", folder_.Get(), name, AT_EMPTY_PATH) == 0) return 0;
  if (errno != ENOENT && errno != EPERM && errno != EINVAL) return errno;
  if (::linkat(AT_FDCWD, ownEntry_.c_str(), folder_.Get(), name, AT_SYMLINK_FOLLOW) == 0) {
    return 0;
  }
  return errno;
}

int AtomicFileWriter::LinkAndRename(const char* hidden) const {
  if (const int error = LinkUnnamed(hidden); error != 0) {
    return kLinkFailed + std::min(error, kLargestErrno);
  }
  // The last look at what is about to be replaced, in the call right before
  // the rename: the name may have come to be the input since Open.
  struct stat target {};
  struct stat input {};
  if (input_.IsOpen() && ::fstat(input_.Get(), &input) == 0 &&
      ::fstatat(folder_.Get(), targetName_.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0 &&
      SameFile(input, target)) {
    static_cast<void>(::unlinkat(folder_.Get(), hidden, 0));
    return kIsTheInput;
  }
  if (::renameat(folder_.Get(), hidden, folder_.Get(), targetName_.c_str()) != 0) {
    const int error = errno;
    static_cast<void>(::unlinkat(folder_.Get(), hidden, 0));
    return kRenameFailed + std::min(error, kLargestErrno);
  }
  return 0;
}

int AtomicFileWriter::LinkAndRenameOverTarget(const char* hidden) const {
  // The child shares this process's memory and runs until it ends while this
  // thread waits, so it does nothing but the two calls of the kernel (no
  // allocation: every name it uses is made already). It takes no signal a
  // process group may be sent: the mask it starts with blocks them all.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t child = ::vfork();
  if (child == 0) ::_exit(LinkAndRename(hidden));
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  // No child to be had (too many processes): the two calls right here.
  if (child < 0) return LinkAndRename(hidden);
  int status = 0;
  pid_t waited = 0;
  while ((waited = ::waitpid(child, &status, 0)) < 0 && errno == EINTR) {
  }
  if (waited == child && WIFEXITED(status)) return WEXITSTATUS(status);
  // Reaped by the system (SIGCHLD ignored) or ended by a signal: what
  // happened shows in the folder.
  struct stat placed {};
  struct stat written {};
  const bool inPlace =
      ::fstatat(folder_.Get(), targetName_.c_str(), &placed, AT_SYMLINK_NOFOLLOW) == 0 &&
      ::fstat(temporary_.Get(), &written) == 0 && SameFile(placed, written);
  static_cast<void>(::unlinkat(folder_.Get(), hidden, 0));
  return inPlace ? 0 : kRenameFailed + EIO;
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

FileResult AtomicFileWriter::FailInFolder(int errorNumber) {
  // "." is named as the folder it is, which a user knows by name.
  fs::path folder = folderPath_;
  if (folder == ".") {
    std::error_code error;
    fs::path current = fs::current_path(error);
    if (!error) folder = std::move(current);
  }
  status_ = FileError(folder, errorNumber);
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

FileResult ReplaceFile(const fs::path& file, std::string_view content, ReplaceRules rules) {
  AtomicFileWriter writer(file, std::move(rules));
  if (FileResult result = writer.Open(); !result.ok) return result;
  if (FileResult result = writer.Write(content); !result.ok) return result;
  return writer.Commit();
}

}  // namespace zivolo
