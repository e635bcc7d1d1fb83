/*
 * Keeps a copy of a song file's old content when a new file takes its place, and lists the kept
 * copies. The time of keeping and the path it came from are both packed into the copy's file name,
 * so the folder needs no index and sorting by name sorts by age. Keeping reads the old file
 * through its folder's descriptor, drops it if it is no song or equals the replacement, then
 * writes a new private file and removes the oldest beyond the limit. Listing runs the other way,
 * taking time and origin from each name and the first notes from the content.
 */
#include "songfile/ReplacedSongs.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <system_error>

#include "base/FileResult.h"
#include "base/ReadWriteAll.h"
#include "base/UniqueFd.h"
#include "music/MusicPlayer.h"
#include "song/SongList.h"
#include "songfile/SongFile.h"
#include "songfile/TextItemReader.h"

namespace zivolo {

namespace {

namespace fs = std::filesystem;

constexpr mode_t kPrivateFolder = 0700;
constexpr mode_t kPrivateFile = 0600;
// "20270103-194512.123456_": the time, then the path it came from.
constexpr std::size_t kTimeLength = 22;
constexpr char kTimeEnd = '_';
// Well inside NAME_MAX (255) with the time before it.
constexpr std::size_t kMaxOriginLength = 200;
// Not among the characters KeptAsIs lets through, so an encoded path never starts with it unless
// it was cut.
constexpr char kCutMark = '+';
constexpr int kMaxNameAttempts = 16;
constexpr std::size_t kShownEntries = 4;

// '%' and '/' are left out on purpose: a '%' in an encoded name then always starts an escape, and
// the whole path fits in one file name.
bool KeptAsIs(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == '_';
}

// Turns "/a b.txt" into "%2Fa%20b.txt". The result has at most kMaxOriginLength characters, so a
// kept name has at most 22 + 1 + 200 = 223.
std::string EncodedOrigin(std::string_view path) {
  constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (KeptAsIs(byte)) {
      encoded += c;
    } else {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0xF];
    }
  }
  if (encoded.size() <= kMaxOriginLength) return encoded;
  // The end of the path says most: its file and the folders nearest it. Cut
  // where no %XX is split.
  std::size_t cut = encoded.size() - (kMaxOriginLength - 1);
  // With 250 encoded characters the cut starts at 51, leaving 199 for the tail and one for the
  // mark. If a %XX sits at 50 to 52, the cut moves on to 53, past its last digit.
  while (cut < encoded.size() &&
         (encoded[cut - 1] == '%' || (cut >= 2 && encoded[cut - 2] == '%'))) {
    ++cut;
  }
  return kCutMark + encoded.substr(cut);
}

// Undoes EncodedOrigin, with "..." standing for the part that was cut off.
std::string DecodedOrigin(std::string_view encoded) {
  std::string decoded;
  if (!encoded.empty() && encoded.front() == kCutMark) {
    decoded = "...";
    encoded.remove_prefix(1);
  }
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    // Both digits must be there; a '%' too near the end is copied as it stands.
    if (encoded[i] == '%' && i + 2 < encoded.size()) {
      const std::string hex(encoded.substr(i + 1, 2));
      decoded += static_cast<char>(std::strtol(hex.c_str(), nullptr, 16));
      i += 2;
    } else {
      decoded += encoded[i];
    }
  }
  return decoded;
}

// Checks the shape only: 8 digits, '-', 6 digits, '.', 6 digits, '_'. Files with other names in
// the folder are thus neither listed nor removed, since KeptNames filters by this.
bool IsKeptName(std::string_view name) {
  if (name.size() <= kTimeLength || name[kTimeLength] != kTimeEnd) return false;
  for (std::size_t i = 0; i < kTimeLength; ++i) {
    const char c = name[i];
    const bool digit = c >= '0' && c <= '9';
    if (i == 8 ? c != '-' : i == 15 ? c != '.' : !digit) return false;
  }
  return true;
}

// UTC and zero-padded fields of fixed width make the order of names the order of times, whatever
// the time zone or daylight saving. The result must stay kTimeLength characters long, as
// IsKeptName and ShownTime count positions in it.
std::string TimeName(std::chrono::system_clock::time_point when) {
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(micros / 1000000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  std::array<char, 96> text{};
  std::snprintf(text.data(), text.size(), "%04d%02d%02d-%02d%02d%02d.%06lld", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<long long>(micros % 1000000));
  return text.data();
}

std::string ShownTime(std::string_view name) {
  // 20270103-194512.123456 -> 2027-01-03 19:45:12 UTC
  const std::string n(name.substr(0, kTimeLength));
  return n.substr(0, 4) + "-" + n.substr(4, 2) + "-" + n.substr(6, 2) + " " + n.substr(9, 2) + ":" +
         n.substr(11, 2) + ":" + n.substr(13, 2) + " UTC";
}

// The whole file, when it is a regular file of at most kMaxSongFileBytes;
// nullopt with `why` otherwise.
std::optional<std::string> ReadOld(int folder, const std::string& name, std::string& why) {
  // O_NONBLOCK keeps the open from waiting on a pipe that has no writer; the type is checked only
  // afterwards, on the open descriptor, so that check and the reading concern the same file.
  const UniqueFd fd(
      ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.IsOpen()) {
    // An empty `why` means there is nothing to report: no such file here, or not a regular file
    // below.
    why = errno == ENOENT ? "" : std::generic_category().message(errno);
    return std::nullopt;
  }
  struct stat status {};
  if (::fstat(fd.Get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  if (static_cast<uint64_t>(status.st_size) > kMaxSongFileBytes) {
    why = "over 1 MiB";
    return std::nullopt;
  }
  // One byte more than its size, to see a file that grew meanwhile.
  const std::size_t wanted = static_cast<std::size_t>(status.st_size) + 1;
  std::string bytes;
  // The piece is clipped to the room left, so `bytes` never exceeds `wanted`. For a file exactly
  // at the limit, the extra byte is what takes it over the limit in the check below.
  const int error = ReadAll(fd.Get(), wanted, [&](std::string_view piece) {
    bytes.append(piece.substr(0, wanted - bytes.size()));
    return bytes.size() < wanted;
  });
  if (error != 0) {
    why = std::generic_category().message(error);
    return std::nullopt;
  }
  const std::size_t got = bytes.size();
  if (got > kMaxSongFileBytes) {
    why = "over 1 MiB";
    return std::nullopt;
  }
  return bytes;
}

// Sizes are compared first, so most differing files need no reading. An error counts as different,
// which leads to the old content being kept rather than dropped.
bool SameAs(int replacement, std::string_view old) {
  struct stat status {};
  if (::fstat(replacement, &status) != 0 || static_cast<uint64_t>(status.st_size) != old.size()) {
    return false;
  }
  std::string bytes;
  const int error = ReadAll(replacement, old.size(),
                            [&](std::string_view piece) {
                              bytes.append(piece.substr(0, old.size() - bytes.size()));
                              return bytes.size() < old.size();
                            },
                            {.offset = 0, .interrupted = {}});
  if (error != 0) return false;
  return bytes == old;
}

// The link in /proc gives the open folder's full path even where `folderPath` is relative. Without
// it the path is made absolute by its text alone.
std::string AbsoluteFolder(int folder, const fs::path& folderPath) {
  const std::string entry = "/proc/self/fd/" + std::to_string(folder);
  std::array<char, 4096> target{};
  const ssize_t size = ::readlink(entry.c_str(), target.data(), target.size());
  // readlink cuts a long path without saying so; a completely filled buffer is therefore taken as
  // cut and not used.
  if (size > 0 && static_cast<std::size_t>(size) < target.size() && target[0] == '/') {
    return std::string(target.data(), static_cast<std::size_t>(size));
  }
  std::error_code error;
  const fs::path absolute = fs::absolute(folderPath, error);
  return error ? folderPath.string() : absolute.lexically_normal().string();
}

// Makes each missing folder of `folder`, the user's alone; 0 or errno.
int MakeFolders(const fs::path& folder) {
  fs::path made;
  for (const fs::path& name : folder) {
    made /= name;
    // A name that exists already is passed over and keeps its own permissions; for an absolute
    // path that starts with "/" itself. If the name is a plain file, the next mkdir or the
    // caller's open with O_DIRECTORY fails instead.
    if (::mkdir(made.c_str(), kPrivateFolder) != 0 && errno != EEXIST) return errno;
  }
  return 0;
}

// Oldest first. A folder that cannot be listed gives no names, so the caller then removes nothing.
std::vector<std::string> KeptNames(int folder) {
  std::vector<std::string> names;
  // A descriptor of its own, because closedir closes the one the listing took over; `folder` stays
  // open for the caller.
  const int listFd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return names;
  DIR* listing = ::fdopendir(listFd);
  if (listing == nullptr) {
    ::close(listFd);
    return names;
  }
  while (const dirent* entry = ::readdir(listing)) {
    if (IsKeptName(entry->d_name)) names.emplace_back(entry->d_name);
  }
  ::closedir(listing);
  std::sort(names.begin(), names.end());
  return names;
}

// Returns an empty string on success, else the reason.
std::string WriteAndSync(int fd, std::string_view bytes) {
  if (const int error = WriteAll(fd, bytes); error != 0) {
    return std::generic_category().message(error);
  }
  return ::fsync(fd) == 0 ? "" : std::generic_category().message(errno);
}

std::string FirstNotes(std::string_view bytes) {
  const std::optional<std::string> item = ReadTextItem(bytes);
  if (!item) return "(not a song)";
  if (item->empty()) return "(no entries)";
  const std::size_t shown = std::min(item->size(), kShownEntries * kEntryLength);
  std::string notes = item->substr(0, shown);
  while (!notes.empty() && notes.back() == ' ') notes.pop_back();
  notes = ShownName(notes);
  if (item->size() > shown) notes += " ...";
  return notes;
}

}  // namespace

// A relative XDG_STATE_HOME or HOME is ignored, as the folder would then depend on where the
// program was started. The user database comes last; an empty path means no absolute home was
// found.
fs::path ReplacedFolder() {
  fs::path state;
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && xdg[0] == '/') {
    state = xdg;
  } else {
    const char* home = std::getenv("HOME");
    std::string homeFolder = home != nullptr ? home : "";
    if (homeFolder.empty() || homeFolder[0] != '/') {
      if (const passwd* user = ::getpwuid(::geteuid()); user != nullptr && user->pw_dir) {
        // Copied at once, since a later getpwuid may overwrite the storage it points to.
        homeFolder = user->pw_dir;
      }
    }
    if (homeFolder.empty() || homeFolder[0] != '/') return {};
    state = fs::path(homeFolder) / ".local" / "state";
  }
  return state / "zivolo" / "replaced";
}

// Decides whether a file looks enough like a song to be worth keeping. Control characters other
// than tab and line ends rule it out; bytes from 0x80 up do not.
bool IsSongFileText(std::string_view bytes) {
  if (bytes.size() > kMaxSongFileBytes) return false;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 && c != '\t' && c != '\r' && c != '\n') return false;
  }
  TextItemReader reader;
  reader.Feed(bytes);
  reader.Finish();
  if (!reader.FoundItem() || reader.Wide() != TextItemReader::WideText::kNone) return false;
  // A closed quote is enough evidence by itself. Unquoted text could be anything, so its first
  // entry must also be valid music.
  if (reader.ClosedQuote()) return true;
  const std::string& item = reader.Item();
  return !item.empty() && CheckMusicString(std::string_view(item).substr(0, kEntryLength)).ok;
}

// Returns an empty string when the old file was kept or needed no keeping, else a message for the
// user. It must run while `name` still names the old file: after the replacement has taken that
// name, both would be the same and nothing would be kept.
std::string KeepReplacedFile(int folder, const std::string& name, const fs::path& folderPath,
                             int replacement, bool always) {
  std::string why;
  const std::optional<std::string> old = ReadOld(folder, name, why);
  if (!old) {
    // Without `always`, an unreadable file is passed over in silence, as nobody can tell whether
    // it was a song.
    if (why.empty() || !always) return "";
    return "the file it replaced was not kept (" + why + ")";
  }
  if (!always && !IsSongFileText(*old)) return "";
  // Comes before any folder is made, so saving the same content again leaves no trace and pushes
  // no older copy out.
  if (SameAs(replacement, *old)) return "";

  const fs::path kept = ReplacedFolder();
  if (kept.empty()) return "the file it replaced was not kept (no home folder to keep it in)";
  const std::string where = "the file it replaced could not be kept in " + ShownName(kept) + ": ";
  if (const int error = MakeFolders(kept); error != 0) {
    return where + std::generic_category().message(error);
  }
  const UniqueFd keptFolder(::open(kept.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!keptFolder.IsOpen()) return where + std::generic_category().message(errno);

  std::string origin = AbsoluteFolder(folder, folderPath);
  if (origin.empty() || origin.back() != '/') origin += '/';
  const std::string encoded = EncodedOrigin(origin + name);
  auto when = std::chrono::system_clock::now();
  for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
    const std::string keptName = TimeName(when) + kTimeEnd + encoded;
    const int fd = ::openat(keptFolder.Get(), keptName.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFile);
    if (fd < 0 && errno == EEXIST) {
      // Only a copy with the same time and origin clashes. The next microsecond is tried,
      // "...123456_" becoming "...123457_", which keeps the name's form and very nearly its time.
      when += std::chrono::microseconds(1);
      continue;
    }
    if (fd < 0) return where + std::generic_category().message(errno);
    const UniqueFd file(fd);
    if (std::string error = WriteAndSync(file.Get(), *old); !error.empty()) {
      // A half-written copy would otherwise be listed as a kept file and count towards the limit.
      static_cast<void>(::unlinkat(keptFolder.Get(), keptName.c_str(), 0));
      return where + error;
    }
    // The oldest go, so the folder holds the last kKeptReplacedFiles.
    std::vector<std::string> names = KeptNames(keptFolder.Get());
    // Runs only once the new copy is on disk, and counts it too. The sum on the left avoids a
    // subtraction that would wrap around when fewer files than the limit exist. With a limit of 10
    // and 12 names, 0 and 1 go.
    for (std::size_t i = 0; i + kKeptReplacedFiles < names.size(); ++i) {
      static_cast<void>(::unlinkat(keptFolder.Get(), names[i].c_str(), 0));
    }
    return "";
  }
  return where + std::generic_category().message(EEXIST);
}

KeepOldFile KeepReplacedFiles(KeepReplaced which) {
  const bool always = which == KeepReplaced::kAlways;
  // Captures a plain bool by value, so the returned function may outlive this call.
  return
      [always](int folder, const std::string& name, const fs::path& folderPath, int replacement) {
        return KeepReplacedFile(folder, name, folderPath, replacement, always);
      };
}

std::vector<KeptFile> ListReplacedFiles(std::string& error) {
  std::vector<KeptFile> files;
  const fs::path kept = ReplacedFolder();
  if (kept.empty()) {
    error = "no home folder, so no replaced files kept";
    return files;
  }
  const UniqueFd folder(::open(kept.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.IsOpen()) {
    // A folder that does not exist just means nothing was ever kept: an empty list and no error.
    if (errno != ENOENT) error = FileError(kept, errno).error;
    return files;
  }
  std::vector<std::string> names = KeptNames(folder.Get());
  // Newest first for the reader.
  std::reverse(names.begin(), names.end());
  for (const std::string& name : names) {
    KeptFile file;
    file.file = kept / name;
    file.replacedAt = ShownTime(name);
    file.origin = ShownName(DecodedOrigin(std::string_view(name).substr(kTimeLength + 1)));
    std::string why;
    const std::optional<std::string> bytes = ReadOld(folder.Get(), name, why);
    // A copy that cannot be read is still listed, with the reason in place of its notes.
    file.firstNotes = bytes ? FirstNotes(*bytes) : "(" + why + ")";
    files.push_back(std::move(file));
  }
  return files;
}

}  // namespace zivolo
