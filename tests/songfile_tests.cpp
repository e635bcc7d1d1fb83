/*
 * Tests how a song is written to a file, read back, and kept safe when something goes wrong on the
 * way. Songs pass from a SongList through ExportSong or AtomicFileWriter to disk and back through
 * LoadSong, and the bytes, folder listings and messages are compared with literals or with a model
 * of the reading rules. Fixture tests run inside a fresh current folder, with XDG_STATE_HOME set
 * to a second one, so file names can be relative. Faults are real ones: forked children give up
 * root, install seccomp filters or are killed, and report by exit code, pipe or shared memory.
 * What cannot be undone in a process, such as a changed user or a filter, is done in a child.
 */
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/fs.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/AtomicFileWriter.h"
#include "song/SongList.h"
#include "songfile/ReplacedSongs.h"
#include "songfile/SongFile.h"
#include "songfile/TextItemReader.h"
#include "support/TextItemModel.h"

// A test hook: every rename(2) by renameat, the call that puts a new file
// over the old one, can be held back for a while before it is made, so that
// a kill lands in the moment between the new file's link and its rename. The
// hook is this executable's own renameat, which the writer's calls reach
// before the C library's. The state lives in memory shared with the
// children that export, so the test sees when a rename is under way.
struct RenameDelay {
  // Microseconds to hold each rename back; 0 lets renames pass at once and uncounted.
  std::atomic<uint32_t> delayUs{0};
  // Only held renames are counted, here before the wait and in `ended` after the call. While the
  // two differ, some rename is waiting or in the kernel, which is what a test asks just before it
  // kills.
  std::atomic<uint32_t> begun{0};
  std::atomic<uint32_t> ended{0};
};
// Null until a test maps the shared memory and again once it has unmapped it, so the renames of
// the other tests pass straight through.
RenameDelay* renameDelay = nullptr;

// The signature and C linkage must match the C library's renameat, or calls would not resolve to
// this one. Being called by code that knows nothing of it, it must behave as the real call does
// apart from the delay.
extern "C" int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
  // Decided once for the whole call: if the delay is set to 0 while this rename waits, `ended` is
  // still counted up and the two counters stay a pair.
  const bool held = renameDelay != nullptr && renameDelay->delayUs.load() > 0;
  if (held) {
    // Counted before the sleep, so the whole wait shows to the other process as a rename under
    // way.
    renameDelay->begun.fetch_add(1);
    std::this_thread::sleep_for(std::chrono::microseconds(renameDelay->delayUs.load()));
  }
  // The raw system call, since calling renameat here would call this function again. With flags 0,
  // renameat2 does what renameat does, and on failure syscall returns -1 with errno set, as
  // callers of renameat expect.
  const int result = static_cast<int>(::syscall(SYS_renameat2, fromFolder, from, toFolder, to, 0));
  if (held) renameDelay->ended.fetch_add(1);
  return result;
}

namespace zivolo {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

constexpr std::string_view kSong = "song.txt";
// Hidden files a writer makes beside song.txt begin with a dot, the file's name and another dot; a
// random-looking ending follows.
constexpr std::string_view kTemporaryPrefix = ".song.txt.";
// RunAs takes the number for both user and group.
constexpr uid_t kNobody = 65534;

// --- Helpers ------------------------------------------------------------------

void WriteFile(const fs::path& file, std::string_view bytes) {
  // Truncating writes into the file that is there, so its owner, mode and hard links stay. The
  // assertion leaves only this helper: the calling test runs on after a failure.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << "cannot write " << file;
}

// A file that cannot be opened gives nullopt and an empty one gives "", so comparing with expected
// bytes tells a missing file from an empty one.
std::optional<std::string> ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A directory is listed in no set order, so the names are sorted to be compared with a literal
// list. Hidden files are among them, which is how a leftover temporary file makes such a
// comparison fail.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The part of Names that starts like a hidden file of song.txt, still sorted. Only the prefix is
// looked at, not the length or kind of what follows.
std::vector<std::string> TemporaryNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const std::string& name : Names(folder)) {
    if (name.starts_with(kTemporaryPrefix)) names.push_back(name);
  }
  return names;
}

// Entry i goes to slot i + 1, so slot 0 stays as a new SongList has it, and "" leaves a gap in the
// song.
SongList SongWith(const std::vector<std::string>& entries) {
  SongList song;
  for (std::size_t i = 0; i < entries.size(); ++i) song.songList[i + 1] = entries[i];
  return song;
}

// A song with every slot, slot 0 included, cursor and length set to values a
// load or an export must not change.
SongList MarkedSong() {
  SongList song;
  // Each slot gets a text of its own, "old0" to "old1000", so an entry that moved to another slot
  // shows as well as one that was overwritten.
  for (int slot = 0; slot <= kLastSlot; ++slot) song.songList[slot] = "old" + std::to_string(slot);
  song.cursorPos = 5;
  song.currentLength = "L16";
  return song;
}

// "" when equal, otherwise the first difference, for a readable failure.
std::string Difference(const SongList& actual, const SongList& expected) {
  // Slot 0 is compared too, as loads and exports must leave it alone.
  for (int slot = 0; slot <= kLastSlot; ++slot) {
    if (actual.songList[slot] != expected.songList[slot]) {
      return "slot " + std::to_string(slot) + " is \"" + actual.songList[slot] + "\", expected \"" +
             expected.songList[slot] + "\"";
    }
  }
  if (actual.cursorPos != expected.cursorPos) return "cursorPos moved";
  if (actual.currentLength != expected.currentLength) return "currentLength changed";
  return "";
}

// The framing of an exported file: a quote, the joined entries, a quote, CR LF. The entries are
// joined by the program's own BuildExportText, so what that function yields is checked elsewhere,
// against literal bytes.
std::string FileBytesOf(const SongList& song) {
  return "\"" + BuildExportText(song) + "\"\r\n";
}

// Puts quotes round an item, so that an empty one prints as "" and differs from "no item" when two
// results are compared as text.
std::string Show(const std::optional<std::string>& item) {
  return item ? "\"" + *item + "\"" : "no item";
}

// Sets or clears the immutable flag (chattr +i); returns 0 or errno.
int SetImmutable(const fs::path& path, bool immutable) {
  // O_NONBLOCK keeps the open from waiting if the path is a named pipe without a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  int flags = 0;
  int error = 0;
  // The flags are read first and one bit is changed in them, so the other attributes of the file
  // survive the write back. Each errno is saved at once, before close can change it.
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
    error = errno;
  } else {
    flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) error = errno;
  }
  ::close(fd);
  return error;
}

// Runs `action` in a child process as the user (and group) `uid`, which
// only root can do.
FileResult RunAs(uid_t uid, const std::function<FileResult()>& action) {
  // The child sends its message through this pipe and says by its exit code how to read it: 0
  // makes it a notice, 1 an error. Anything else the action did stays in the child's copy of
  // memory.
  int pipeFds[2] = {-1, -1};
  if (::pipe(pipeFds) != 0) return {false, "pipe failed", {}};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeFds[0]);
    // The order matters: once setuid has given up root, the process may no longer change its
    // groups. The supplementary groups go first, or root's would still open files to the child.
    if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) {
      ::_exit(2);
    }
    // Each user keeps what it replaces in a state folder of its own.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr) {
      // For user 61002 this is the state folder with "/61002" added. Only the child's environment
      // changes, so Kept() in the parent does not see what these exports keep.
      const std::string own = std::string(state) + "/" + std::to_string(uid);
      ::setenv("XDG_STATE_HOME", own.c_str(), 1);
    }
    const FileResult result = action();
    // One line serves both outcomes, since the exit code tells the parent whether it is an error
    // or a notice.
    const std::string message = result.Line();
    if (::write(pipeFds[1], message.data(), message.size()) < 0) ::_exit(3);
    ::_exit(result.ok ? 0 : 1);
  }
  ::close(pipeFds[1]);
  std::string message;
  char buffer[512];
  // The parent's own write end is closed by now; were it open, read would wait for ever instead of
  // returning 0 once the child has ended.
  ssize_t got = 0;
  while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) message.append(buffer, got);
  ::close(pipeFds[0]);
  // Waited for only after the pipe has been read to its end, so a child with a long message is not
  // stuck on a full pipe while the parent waits for it.
  int status = 0;
  ::waitpid(child, &status, 0);
  // 0 and 1 are the action's outcomes. A signal, 2 (the user could not be changed) or 3 (the
  // message could not be sent) means the action gave no answer to go by.
  if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) return {false, "child failed to run", {}};
  if (WEXITSTATUS(status) != 0) return {false, message, {}};
  return {true, {}, message};
}

// Runs `action` without privileges (as nobody) when the tests run as root,
// whom permissions do not stop; directly otherwise.
FileResult RunUnprivileged(const std::function<FileResult()>& action) {
  // As root, the action runs in a forked child, so changes it makes to variables are lost and only
  // the FileResult comes back; what it finds out must be put into that result.
  return ::geteuid() == 0 ? RunAs(kNobody, action) : action();
}

// Bytes this process has read through read(2) and its kin so far.
std::optional<long long> BytesReadSoFar() {
  // The file holds lines such as "rchar: 12345", read here in pairs of key and number. Reading it
  // adds to the counter too, which callers that compare two readings must allow for. Without /proc
  // the result is nullopt.
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return std::nullopt;
}

// --- The fixture: a fresh folder, current while the test runs -----------------

class SongFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the real name over the X's in place, so it needs a string that may be changed
    // and not a temporary.
    std::string pattern = (fs::path(::testing::TempDir()) / "zivolo-songfile-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    folder_ = pattern;
    // Remembered before the change, as TearDown must leave the folder again before removing it.
    oldFolder_ = fs::current_path();
    fs::current_path(folder_);
    // What an export replaces is kept in the state folder: a fresh one, not
    // the home of whoever runs the tests. Open to all (sticky) for the
    // other users the tests act as.
    std::string statePattern = (fs::path(::testing::TempDir()) / "zivolo-state-XXXXXX").string();
    ASSERT_NE(::mkdtemp(statePattern.data()), nullptr) << std::strerror(errno);
    state_ = statePattern;
    // mkdtemp makes a folder only its owner can enter. 01777 lets the children that run as other
    // users create their own folders in it, while the sticky bit stops them from removing each
    // other's.
    ASSERT_EQ(::chmod(state_.c_str(), 01777), 0);
    // Forked children inherit the environment, so their exports keep files here too, unless RunAs
    // points them to a folder of their own.
    ASSERT_EQ(::setenv("XDG_STATE_HOME", state_.c_str(), 1), 0);
  }

  // Undoes what tests did in an order that lets the removal succeed: immutable flags and mounts
  // first, since neither an immutable file nor a mount point can be removed, then the current
  // folder, then permissions.
  void TearDown() override {
    for (const fs::path& path : immutable_) SetImmutable(path, false);
    for (const fs::path& mountPoint : mounts_) ::umount2(mountPoint.c_str(), MNT_DETACH);
    fs::current_path(oldFolder_);
    // Folders a test locked must open again, or they cannot be removed.
    std::error_code ignored;
    // The error_code forms are used from here on so that a failure while cleaning up does not
    // throw and hide the test's own result.
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add, ignored);
    std::error_code walking;
    // A folder is visited before what is in it, and the iterator enters it only on the next
    // increment, so opening its permissions here comes in time to walk into it.
    for (fs::recursive_directory_iterator it(folder_, walking), end; !walking && it != end;
         it.increment(walking)) {
      // is_directory follows links and so does changing permissions; without the second check a
      // link to a folder would have its target changed, wherever that lies.
      if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
      }
    }
    fs::remove_all(folder_, ignored);
    fs::remove_all(state_, ignored);
    ::unsetenv("XDG_STATE_HOME");
  }

  // The files kept of what exports replaced, oldest first.
  std::vector<std::string> Kept() const {
    // The names begin with the time of the export, so the sorted order of Names is the order in
    // time.
    const fs::path kept = state_ / "zivolo" / "replaced";
    // The folder is not there until an export has kept something, and listing a missing folder
    // would throw.
    return fs::exists(kept) ? Names(kept) : std::vector<std::string>{};
  }

  // Lets an unprivileged child reach the folder.
  void OpenFolderToAll() { fs::permissions(folder_, fs::perms::all & ~fs::perms::others_write); }

  // GTEST_SKIP returns from this method only, so a test must ask IsSkipped() after the call and
  // return by itself.
  void MakeImmutable(const fs::path& path) {
    const int error = SetImmutable(path, true);
    if (error != 0) {
      GTEST_SKIP() << "the immutable flag cannot be set here (" << std::strerror(error)
                   << "); it needs CAP_LINUX_IMMUTABLE and a file system that has it";
    }
    // Made absolute because a test may change the current folder before TearDown clears the flag.
    // Added only after success, so that TearDown touches just what was set.
    immutable_.push_back(fs::absolute(path));
  }

  fs::path folder_;
  fs::path oldFolder_;
  fs::path state_;
  // Undo lists for TearDown: whatever a test makes immutable or mounts must be entered here, or
  // its folder cannot be removed.
  std::vector<fs::path> immutable_;
  std::vector<fs::path> mounts_;
};

using SongExportTest = SongFolderTest;
using SongLoadTest = SongFolderTest;
using SongFileFaultTest = SongFolderTest;

// --- Export ---------------------------------------------------------------------

struct ExportCase {
  const char* name;
  std::vector<std::string> entries;  // from slot 1; "" is an empty slot
  // Kept apart from the entries because SongWith starts at slot 1.
  std::string slot0;
  std::string bytes;
};

// The expected bytes are written out by hand, so this is where the joining of entries is checked
// without the program's own help. Each row after the first replaces the file of the row before.
TEST_F(SongExportTest, WritesTheSongAsOneQuotedLine) {
  const std::vector<ExportCase> cases = {
      {"empty song", {}, "", "\"\"\r\n"},
      {"slot 0 is never written", {}, "L8 o2C ", "\"\"\r\n"},
      {"two entries, 18 bytes", {"L8 o2C ", "L16o1C+"}, "", "\"L8 o2C L16o1C+\"\r\n"},
      {"gap at slot 3 ends the song",
       {"L8 o2C ", "L4 P1  ", "", "L8 o1D ", "L8 o1E ", "L8 o1F "},
       "",
       "\"L8 o2C L4 P1  \"\r\n"},
      {"trailing blanks of the last entry", {"L4 P1  "}, "", "\"L4 P1  \"\r\n"},
      {"shorter loaded entries as they are", {"L8 ", "o2C", "x"}, "", "\"L8 o2Cx\"\r\n"},
      {"any byte unchanged", {"\"a,\r\n\0\xff"s}, "", "\"\"a,\r\n\0\xff\"\r\n"s},
  };
  for (const ExportCase& row : cases) {
    SCOPED_TRACE(row.name);
    SongList song = SongWith(row.entries);
    song.songList[0] = row.slot0;
    // A copy from before the export, to show that exporting leaves slots, cursor and length alone.
    const SongList before = song;
    const FileResult result = ExportSong(song, kSong);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(ReadFile(kSong), row.bytes);
    EXPECT_EQ(Difference(song, before), "");
    EXPECT_EQ(Names(folder_), std::vector<std::string>{"song.txt"}) << "no file besides song.txt";
  }
}

TEST_F(SongExportTest, TwoEntriesMakeEighteenBytes) {
  // Two entries of 7 characters make 14, and the two quotes, CR and LF bring it to 18.
  ASSERT_TRUE(ExportSong(SongWith({"L8 o2C ", "L16o1C+"}), kSong).ok);
  EXPECT_EQ(ReadFile(kSong)->size(), 18u);
}

TEST_F(SongExportTest, AllThousandSlotsFilledWritesAllThousand) {
  SongList song;
  std::string expected = "\"";
  for (int slot = kFirstSlot; slot <= kLastSlot; ++slot) {
    char entry[16];
    // "L8 " and four digits make 7 characters, from "L8 0001" to "L8 1000", so a missing, doubled
    // or swapped slot shows in the joined text. 1000 slots give the 7000 characters expected
    // below; the file adds quotes and CR LF.
    std::snprintf(entry, sizeof entry, "L8 %04d", slot);
    song.songList[slot] = entry;
    expected += entry;
  }
  expected += "\"\r\n";
  EXPECT_EQ(BuildExportText(song).size(), 7000u);
  ASSERT_TRUE(ExportSong(song, kSong).ok);
  EXPECT_EQ(ReadFile(kSong), expected);
}

TEST_F(SongExportTest, ExportingTwiceWritesTheSameFileNeverAppends) {
  // Far longer than the 18 bytes to come: an export that wrote into the old file without cutting
  // it, or appended, would leave x's behind.
  WriteFile(kSong, std::string(10000, 'x'));
  const SongList song = SongWith({"L8 o2C ", "L16o1C+"});
  ASSERT_TRUE(ExportSong(song, kSong).ok);
  const std::optional<std::string> first = ReadFile(kSong);
  ASSERT_TRUE(ExportSong(song, kSong).ok);
  EXPECT_EQ(first, "\"L8 o2C L16o1C+\"\r\n");
  EXPECT_EQ(ReadFile(kSong), first);
}

TEST_F(SongExportTest, NewFileGetsTheUsualModeReplacedFileKeepsItsMode) {
  // 0666 without the bits of 027 is 0640. The mask belongs to the whole process, so it is put back
  // before any assertion can leave the test.
  const mode_t oldMask = ::umask(027);
  const FileResult created = ExportSong(SongList(), kSong);
  ::umask(oldMask);
  ASSERT_TRUE(created.ok) << created.error;
  EXPECT_EQ(fs::status(kSong).permissions(), fs::perms(0640)) << "0666 less the umask";

  // 0604 is an unusual mode that the common masks would not give a new file, so finding it
  // afterwards means it was taken over from the replaced file.
  fs::permissions(kSong, fs::perms(0604));
  ASSERT_TRUE(ExportSong(SongWith({"L8 o2C "}), kSong).ok);
  EXPECT_EQ(fs::status(kSong).permissions(), fs::perms(0604));
}

TEST_F(SongExportTest, SymbolicLinkIsWrittenThroughAndStays) {
  fs::create_directories("songs/mine");
  WriteFile("songs/mine/real.txt", "old");
  // song.txt -> songs/link.txt -> mine/real.txt: relative links, each from its own folder.
  fs::create_symlink("mine/real.txt", "songs/link.txt");
  fs::create_symlink("songs/link.txt", kSong);

  ASSERT_TRUE(ExportSong(SongWith({"L8 o2C "}), kSong).ok);
  EXPECT_TRUE(fs::is_symlink(kSong));
  EXPECT_TRUE(fs::is_symlink("songs/link.txt"));
  EXPECT_EQ(ReadFile("songs/mine/real.txt"), "\"L8 o2C \"\r\n");
  // Neither the real file's folder nor the folder of the first link may hold anything besides what
  // the test put there.
  EXPECT_EQ(Names("songs/mine"), std::vector<std::string>{"real.txt"});
  EXPECT_EQ(Names(folder_), (std::vector<std::string>{"song.txt", "songs"}));
}

// The target need not exist, only its folder: the export creates the file the link names and
// leaves the link a link.
TEST_F(SongExportTest, DanglingSymbolicLinkCreatesTheFileItNames) {
  fs::create_directory("songs");
  fs::create_symlink("songs/new.txt", kSong);
  ASSERT_TRUE(ExportSong(SongList(), kSong).ok);
  EXPECT_TRUE(fs::is_symlink(kSong));
  EXPECT_EQ(ReadFile("songs/new.txt"), "\"\"\r\n");
}

// Two users besides root, and the folders of the attack: another user plants
// a link in a folder all may write to, naming a file of the victim's.
constexpr uid_t kVictim = 61002;
// No account has to exist for these numbers, as setuid and chown take them as they are.
constexpr uid_t kAttacker = 61001;

// Gives each test a folder of the victim's with one file in it. The tests then make a shared
// folder, plant links as one user and export as another, and look whether the victim's file
// changed.
class SharedFolderLinkTest : public SongFolderTest {
 protected:
  void SetUp() override {
    SongFolderTest::SetUp();
    // Two users are needed, and only root can be them; a test that cannot
    // be run fails rather than passes.
    ASSERT_EQ(::geteuid(), 0u) << "needs root, to act as two other users";
    // mkdtemp closed the folder to others, and the children running as other users must be able to
    // enter it.
    OpenFolderToAll();
    MakeFolder("victim", kVictim, 0755);
    WriteFile("victim/precious.txt", "precious");
    ASSERT_EQ(::chown("victim/precious.txt", kVictim, kVictim), 0);
  }

  // The mode is set by chmod because the one a folder is created with is cut by the umask, which
  // would take the write bit for others that these tests depend on.
  static void MakeFolder(const fs::path& folder, uid_t owner, mode_t mode) {
    ASSERT_TRUE(fs::create_directory(folder));
    ASSERT_EQ(::chown(folder.c_str(), owner, owner), 0);
    ASSERT_EQ(::chmod(folder.c_str(), mode), 0);
  }

  // `link` -> `target`, made by `owner`.
  static void PlantLink(uid_t owner, const std::string& target, const std::string& link) {
    // Made in a child running as `owner`, because a new link belongs to the user who makes it, and
    // ownership is what the export judges. That user must be able to write to the folder the link
    // goes in.
    const FileResult made = RunAs(owner, [&] {
      std::error_code error;
      fs::create_symlink(target, link, error);
      return error ? FileResult{false, error.message(), {}} : FileResult{};
    });
    ASSERT_TRUE(made.ok) << "cannot plant " << link << ": " << made.error;
  }

  static FileResult ExportAs(uid_t uid, const std::string& file) {
    // The export runs as `uid`, and its error or notice comes back through the pipe of RunAs.
    return RunAs(uid, [&] { return ExportSong(NewSongForLinks(), file); });
  }

  static const SongList& NewSongForLinks() {
    static const SongList song = SongWith({"L8 o2C "});
    return song;
  }
};

TEST_F(SharedFolderLinkTest, AnotherUsersLinkInAStickyFolderForAllIsRefused) {
  MakeFolder("shared", 0, 01777);
  PlantLink(kAttacker, "../victim/precious.txt", "shared/out.txt");
  // Root is tried as well because permissions do not stop it: the refusal has to come from the
  // export's own rule. The folder belongs to root and the link to neither writer.
  for (const uid_t writer : {kVictim, uid_t{0}}) {
    SCOPED_TRACE(writer == 0 ? "as root" : "as the victim");
    const FileResult result = writer == 0 ? ExportSong(NewSongForLinks(), "shared/out.txt")
                                          : ExportAs(writer, "shared/out.txt");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "shared/out.txt: another user's link in a shared folder");
    EXPECT_EQ(ReadFile("victim/precious.txt"), "precious");
    EXPECT_TRUE(fs::is_symlink("shared/out.txt"));
    EXPECT_EQ(Names("shared"), std::vector<std::string>{"out.txt"});
    EXPECT_EQ(Names("victim"), std::vector<std::string>{"precious.txt"});
  }
}

// A link is refused when three things meet: its folder is sticky, the folder is writable by all,
// and the link belongs neither to the one who follows it nor to the folder's owner. The rows take
// away one condition at a time: 0777 lacks the sticky bit, 01775 the write bit for others, and the
// last two meet all three.
TEST_F(SharedFolderLinkTest, LinksAreFollowedWhereTheKernelsRuleWould) {
  struct Case {
    const char* name;
    uid_t folderOwner;
    mode_t folderMode;
    uid_t linkOwner;
    bool followed;
  };
  const std::vector<Case> cases = {
      {"the victim's own link in a sticky folder for all", 0, 01777, kVictim, true},
      {"another user's link in a folder for all, not sticky", 0, 0777, kAttacker, true},
      {"another user's link in a sticky folder not writable by all", kAttacker, 01775, kAttacker,
       true},
      {"the folder owner's link in his sticky folder for all", kAttacker, 01777, kAttacker, true},
      {"another user's link in root's sticky folder for all", 0, 01777, kAttacker, false},
      {"another user's link in a third user's sticky folder for all", kVictim + 1, 01777, kAttacker,
       false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    std::error_code ignored;
    // Owner and mode differ from row to row, so the folder is made anew each time.
    fs::remove_all("shared", ignored);
    // Written in place if it is there, so the file still belongs to the victim, and the bytes are
    // "precious" again after a row that replaced them.
    WriteFile("victim/precious.txt", "precious");
    MakeFolder("shared", row.folderOwner, row.folderMode);
    PlantLink(row.linkOwner, "../victim/precious.txt", "shared/song.txt");
    const FileResult result = ExportAs(kVictim, "shared/song.txt");
    EXPECT_EQ(result.ok, row.followed) << result.error;
    EXPECT_EQ(ReadFile("victim/precious.txt"),
              row.followed ? FileBytesOf(NewSongForLinks()) : "precious");
    EXPECT_TRUE(fs::is_symlink("shared/song.txt"));
  }
}

TEST_F(SharedFolderLinkTest, EachLinkOfAChainIsJudgedInItsOwnFolder) {
  // The victim's own link in one shared folder names another user's link in
  // a second: the second is refused, by its own name.
  MakeFolder("shared", 0, 01777);
  MakeFolder("tmp2", 0, 01777);
  PlantLink(kAttacker, "../victim/precious.txt", "tmp2/planted.txt");
  // The link's target is relative to the folder the link is in, so from shared/ it leads to
  // shared/../tmp2/planted.txt. The message shows the path joined in this way, not shortened.
  PlantLink(kVictim, "../tmp2/planted.txt", "shared/song.txt");
  const FileResult result = ExportAs(kVictim, "shared/song.txt");
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, "shared/../tmp2/planted.txt: another user's link in a shared folder");
  EXPECT_EQ(ReadFile("victim/precious.txt"), "precious");
}

TEST_F(SharedFolderLinkTest, AnotherUsersLinkAsAFolderOfThePathIsRefused) {
  // shared/dir -> ../victim, planted by the attacker: the path
  // shared/dir/precious.txt leads through it, and the kernel (whatever
  // fs.protected_symlinks says) would follow a link that stands for a folder.
  MakeFolder("shared", 0, 01777);
  PlantLink(kAttacker, "../victim", "shared/dir");
  PlantLink(kVictim, "dir", "shared/mine");
  // Four ways into the planted folder link: directly, through the victim's own link to it, to a
  // file that does not exist yet, and after a detour by "..". The victim's folder must stay as it
  // was in each case.
  for (const std::string file : {"shared/dir/precious.txt", "shared/mine/precious.txt",
                                 "shared/dir/new.txt", "./shared/dir/../dir/precious.txt"}) {
    for (const uid_t writer : {kVictim, uid_t{0}}) {
      SCOPED_TRACE(file + (writer == 0 ? ", as root" : ", as the victim"));
      const FileResult result =
          writer == 0 ? ExportSong(NewSongForLinks(), file) : ExportAs(writer, file);
      EXPECT_FALSE(result.ok);
      // Root does not follow the victim's link there either (shared/mine).
      EXPECT_TRUE(result.error.ends_with("another user's link in a shared folder")) << result.error;
      EXPECT_EQ(ReadFile("victim/precious.txt"), "precious");
      EXPECT_EQ(Names("victim"), std::vector<std::string>{"precious.txt"});
    }
  }
  // The message names the link that was refused, not the file asked for.
  EXPECT_EQ(ExportAs(kVictim, "shared/dir/precious.txt").error,
            "shared/dir: another user's link in a shared folder");
  // The victim's own link to its own folder is followed.
  PlantLink(kVictim, "../victim", "shared/own");
  // Both the link and the folder it leads to are the victim's, so the rule does not apply and a
  // new file appears behind the link.
  const FileResult own = ExportAs(kVictim, "shared/own/new.txt");
  EXPECT_TRUE(own.ok) << own.error;
  EXPECT_EQ(ReadFile("victim/new.txt"), FileBytesOf(NewSongForLinks()));
}

// The input of a conversion (ReplaceRules::input) is never replaced: not
// where the path leads to it at Open, and not when the name comes to be the
// input between Open and the rename.
TEST_F(SongExportTest, TheInputIsNeverReplacedWhateverTheNameComesToBe) {
  const std::string song = "\"L8 o2C \"\r\n";
  ReplaceRules rules;
  rules.input = "song.txt";
  // Put after the file's name in the error, giving "out.txt: is the song itself".
  rules.inputWhy = "is the song itself";
  struct Case {
    const char* name;
    std::function<void()> before;   // before Open
    std::function<void()> between;  // between Open and Commit
    bool replaced;                  // out.txt gets the new bytes
  };
  // Links and hard links have other names than the input, so comparing names would not find them.
  // The two rows that change the name after Open need a second look at what is there, made as late
  // as Commit.
  const std::vector<Case> cases = {
      {"a link to the input at Open", [] { fs::create_symlink("song.txt", "out.txt"); }, [] {},
       false},
      {"a hard link of the input at Open", [] { fs::create_hard_link("song.txt", "out.txt"); },
       [] {}, false},
      {"the input renamed to the name after Open", [] { WriteFile("out.txt", "old"); },
       [] { fs::rename("song.txt", "out.txt"); }, false},
      {"a hard link of the input made after Open", [] { WriteFile("out.txt", "old"); },
       [] {
         // A hard link cannot be made over an existing name, so the old file goes first.
         fs::remove("out.txt");
         fs::create_hard_link("song.txt", "out.txt");
       },
       false},
      {"a link to the input made after Open: the link is replaced",
       [] { WriteFile("out.txt", "old"); },
       [] {
         // A rename replaces the link itself and not what it points to. So out.txt gets the new
         // bytes, song.txt is untouched, and there is nothing to refuse.
         fs::remove("out.txt");
         fs::create_symlink("song.txt", "out.txt");
       },
       true},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    std::error_code ignored;
    fs::remove("out.txt", ignored);
    WriteFile("song.txt", song);
    row.before();
    AtomicFileWriter writer("out.txt", rules);
    FileResult result = writer.Open();
    if (result.ok) {
      writer.Write("new");
      row.between();
      result = writer.Commit();
    }
    EXPECT_EQ(result.ok, row.replaced) << result.error;
    if (!row.replaced) {
      EXPECT_EQ(result.error, "out.txt: is the song itself");
    }
    // In the row that renames the input, song.txt is gone and its bytes have to be looked for
    // under out.txt.
    const std::string input = fs::exists("song.txt") ? "song.txt" : "out.txt";
    EXPECT_EQ(ReadFile(input), song) << "the input was replaced";
    if (row.replaced) {
      EXPECT_EQ(ReadFile("out.txt"), "new");
    }
    EXPECT_EQ(TemporaryNames(folder_), std::vector<std::string>{});
  }
}

TEST_F(SongFileFaultTest, ADeletedCurrentFolderIsSaidInWords) {
  fs::create_directory("gone");
  // Linux lets the current folder of a process be removed; relative names then lead nowhere. The
  // fixture's absolute path is used to remove it and to get back out.
  fs::current_path("gone");
  fs::remove(folder_ / "gone");
  const FileResult result = ExportSong(SongWith({"L8 o2C "}), kSong);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, "song.txt: the current folder has been deleted");
  fs::current_path(folder_);
}

// --- What an export replaces is kept ----------------------------------------------

// Percent-encoded as the kept files' names are, by hand: "/" is %2F.
std::string Encoded(const std::string& path) {
  std::string encoded;
  // unsigned char keeps bytes of 128 and more positive, as isalnum requires and as %02X needs to
  // give two digits. "/tmp/a b" becomes "%2Ftmp%2Fa%20b".
  for (const unsigned char c : path) {
    if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
      encoded += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      encoded += hex;
    }
  }
  return encoded;
}

// True for a name that starts with 8 digits, "-", 6 digits, ".", 6 digits and "_", which is 23
// characters; the encoded path of the replaced file follows from index 23. The digits are checked
// for form only, not for being a real date.
bool IsTimeOfName(const std::string& name) {
  // 20270103-194512.123456_
  if (name.size() < 23 || name[8] != '-' || name[15] != '.' || name[22] != '_') return false;
  for (const std::size_t i :
       {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 16, 17, 18, 19, 20, 21}) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
  }
  return true;
}

// The rest runs from P1 to P64 as the number grows, so songs with neighbouring numbers differ.
// That matters because an export of the same bytes keeps nothing.
SongList NumberedSong(int number) {
  return SongWith({"L8 o2C ", "L4 P" + std::to_string(number % 64 + 1) + "  "});
}

TEST_F(SongExportTest, TheFileAnExportReplacesIsKeptByTimeAndFolder) {
  // Thirty entries are more than the list shows of a song, so the listing below has to end in
  // "...".
  const std::string thirty = FileBytesOf(SongWith(std::vector<std::string>(30, "L8 o2C ")));
  WriteFile(kSong, thirty);
  const auto before = std::chrono::system_clock::now();
  const FileResult result = ExportSong(SongList(), kSong);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.notice, "");
  EXPECT_EQ(ReadFile(kSong), "\"\"\r\n");
  const std::vector<std::string> kept = Kept();
  ASSERT_EQ(kept.size(), 1u);
  const fs::path keptFile = state_ / "zivolo" / "replaced" / kept[0];
  EXPECT_EQ(ReadFile(keptFile), thirty);
  // The kept copy can be read by its owner alone, whatever the mode of the replaced file was.
  EXPECT_EQ(fs::status(keptFile).permissions(), fs::perms(0600));
  EXPECT_TRUE(IsTimeOfName(kept[0])) << kept[0];
  // The name records the canonical path, so a link on the way to the temporary folder does not
  // make the comparison fail.
  EXPECT_EQ(kept[0].substr(23), Encoded(fs::canonical(folder_).string() + "/song.txt"));
  // The time is the export's, to the second, in UTC.
  const std::time_t seconds = std::chrono::system_clock::to_time_t(before);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char day[16];
  // The format stops at the minute, which makes 13 characters, such as 20270103-1945.
  std::strftime(day, sizeof day, "%Y%m%d-%H%M", &utc);
  EXPECT_EQ(kept[0].substr(0, 13), day);
  EXPECT_EQ(Names(folder_), std::vector<std::string>{"song.txt"});

  // The same bytes again, and a file created afresh, keep nothing.
  ASSERT_TRUE(ExportSong(SongList(), kSong).ok);
  ASSERT_TRUE(ExportSong(SongList(), "new.txt").ok);
  EXPECT_EQ(Kept().size(), 1u);

  std::string error;
  const std::vector<KeptFile> listed = ListReplacedFiles(error);
  EXPECT_EQ(error, "");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].origin, fs::canonical(folder_).string() + "/song.txt");
  EXPECT_EQ(listed[0].firstNotes, "L8 o2C L8 o2C L8 o2C L8 o2C ...");
  EXPECT_EQ(listed[0].file, keptFile);
}

TEST_F(SongExportTest, TheLast50AreKeptNewestListedFirst) {
  WriteFile(kSong, FileBytesOf(NumberedSong(0)));
  for (int number = 1; number <= 55; ++number) {
    // Each export replaces the song before it, so 55 exports keep 55 files, five more than the
    // limit, and the five oldest go.
    ASSERT_TRUE(ExportSong(NumberedSong(number), kSong).ok);
  }
  const std::vector<std::string> kept = Kept();
  ASSERT_EQ(kept.size(), 50u);
  const fs::path folder = state_ / "zivolo" / "replaced";
  // Songs 0..54 were replaced; 5..54 stay.
  EXPECT_EQ(ReadFile(folder / kept.front()), FileBytesOf(NumberedSong(5)));
  EXPECT_EQ(ReadFile(folder / kept.back()), FileBytesOf(NumberedSong(54)));
  std::string error;
  const std::vector<KeptFile> listed = ListReplacedFiles(error);
  ASSERT_EQ(listed.size(), 50u);
  // Kept() sorts by name and so by time, oldest first, while the list runs the other way: its
  // front is the last name in the folder.
  EXPECT_EQ(listed.front().file, folder / kept.back());
  // Song 54 has 54 % 64 + 1 = 55 as its rest, and the blanks at the end are not shown.
  EXPECT_EQ(listed.front().firstNotes, "L8 o2C L4 P55");
}

TEST_F(SongExportTest, OddFolderNamesMakeSafeBoundedNames) {
  // Three such parts make a path of over 600 characters, while a file name may have 255 bytes, so
  // the encoded path cannot fit whole.
  const std::string longPart(200, 'x');
  // Names that would do harm if copied unencoded into a file name or a message: a percent sign
  // that looks like an encoded slash, control characters, leading dots, a slash, bytes outside
  // ASCII, and one far too long.
  const std::vector<fs::path> folders = {
      "per%2Fcent",    "line\nbreak\x1B[2J", ".hidden",
      "sp ace/..more", "caf\xC3\xA9",        fs::path(longPart) / longPart / longPart / "end"};
  for (const fs::path& folder : folders) {
    SCOPED_TRACE(ShownName(folder));
    fs::create_directories(folder);
    WriteFile(folder / "song.txt", "\"L8 o2D \"\r\n");
    ASSERT_TRUE(ExportSong(SongList(), folder / "song.txt").ok);
  }
  const std::vector<std::string> kept = Kept();
  ASSERT_EQ(kept.size(), folders.size()) << "each directly in the folder";
  for (const std::string& name : kept) {
    EXPECT_LE(name.size(), 255u) << name;
    EXPECT_TRUE(IsTimeOfName(name)) << name;
    // No slash, blank, control character or byte above 127 gets through, so a kept name is one
    // plain entry in the folder.
    EXPECT_EQ(name.find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.-_%+"),
              std::string::npos)
        << name;
  }
  std::string error;
  std::vector<std::string> origins;
  for (const KeptFile& file : ListReplacedFiles(error)) origins.push_back(file.origin);
  const std::string here = fs::canonical(folder_).string();
  // The folder's own "%2F" has to come back as these three characters; if "%" were left unencoded,
  // it would be decoded to a slash.
  EXPECT_NE(std::find(origins.begin(), origins.end(), here + "/per%2Fcent/song.txt"),
            origins.end());
  EXPECT_NE(
      std::find(origins.begin(), origins.end(), ShownName(here + "/line\nbreak\x1B[2J/song.txt")),
      origins.end());
  // A path that was too long loses its beginning, which the list shows as "...", and keeps the
  // end, where the file's name is.
  const std::string longEnd = std::string(20, 'x') + "/end/song.txt";
  EXPECT_TRUE(std::any_of(origins.begin(), origins.end(), [&](const std::string& origin) {
    return origin.starts_with("...") && origin.ends_with(longEnd);
  })) << ::testing::PrintToString(origins);
}

TEST_F(SongExportTest, AFileThatCannotBeKeptNeverStopsTheExport) {
  WriteFile("not-a-folder", "x");
  // A regular file stands where the state folder should be, so no folder can be made under it and
  // keeping fails with "Not a directory", even for root.
  ASSERT_EQ(::setenv("XDG_STATE_HOME", (folder_ / "not-a-folder").c_str(), 1), 0);
  WriteFile(kSong, "\"L8 o2C \"\r\n");
  const FileResult result = ExportSong(SongList(), kSong);
  EXPECT_TRUE(result.ok);
  // Not being able to keep the old file is told as a notice with ok still true, since the export
  // itself was done.
  EXPECT_EQ(result.notice, "song.txt: the file it replaced could not be kept in " +
                               (folder_ / "not-a-folder").string() +
                               "/zivolo/replaced: Not a directory");
  EXPECT_EQ(ReadFile(kSong), "\"\"\r\n");
  EXPECT_EQ(Names(folder_), (std::vector<std::string>{"not-a-folder", "song.txt"}));
}

// EXPORT SONG keeps whatever it replaces, zivolo-render only a song file.
TEST_F(SongExportTest, AWriterKeepsEveryFileItReplacesOrSongFilesAlone) {
  struct Case {
    KeepReplaced which;
    std::string old;
    bool kept;
  };
  const std::string song = "\"L8 o2C \"\r\n";
  // The length is given because the literal has zero bytes in it, at which a plain C string would
  // end: 4 + 4 + 4 = 12.
  const std::string sound = std::string("RIFF\0\0\0\0WAVE", 12);
  const Case cases[] = {
      {KeepReplaced::kAlways, sound, true},
      {KeepReplaced::kAlways, song, true},
      {KeepReplaced::kSongFiles, sound, false},
      {KeepReplaced::kSongFiles, song, true},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(Show(row.old) + (row.which == KeepReplaced::kAlways ? " always" : " songs"));
    WriteFile("out.bin", row.old);
    // The rows share one state folder, so what counts is the growth during this row.
    const std::size_t before = Kept().size();
    ReplaceRules rules;
    rules.keep = KeepReplacedFiles(row.which);
    const FileResult result = ReplaceFile("out.bin", "new bytes", rules);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.notice, "");
    EXPECT_EQ(ReadFile("out.bin"), "new bytes");
    EXPECT_EQ(Kept().size(), before + (row.kept ? 1 : 0));
  }
}

TEST(ReplacedSongsTest, ASongFileIsKnownByItsContent) {
  struct Case {
    const char* name;
    std::string bytes;
    bool song;
  };
  // An unquoted text counts as a song by its first entry, which is what sets the tone table and
  // the ring tone apart. The last row closes its quoted item after 9 bytes, and the blanks after
  // it still make the file too big to count as a song.
  const std::vector<Case> cases = {
      {"as the program writes it", "\"L8 o2C L8 o2D \"\r\n", true},
      {"the empty song", "\"\"\r\n", true},
      {"unquoted, a valid first entry", "L8 o2C L8 o2D ,", true},
      {"a UTF-8 mark and blank lines first", "\xEF\xBB\xBF\r\n\nL8 o2C ,", true},
      {"a tone table", "start_tick,length_ticks,timer_divisor,hz\n0,130,4554,262.007\n", false},
      {"a ring tone", "tune:d=4,o=5,b=120:c,e,g\n", false},
      {"a WAV file", "RIFF\x24\0\0\0WAVEfmt "s, false},
      {"a MIDI file", "MThd\0\0\0\x06\0\0\0\x01"s, false},
      {"UTF-16", "\xFF\xFE\"\0L\0"s, false},
      {"empty", "", false},
      {"blank lines", "\r\n\r\n", false},
      {"over 1 MiB", "\"L8 o2C \"" + std::string(1024 * 1024, ' '), false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(IsSongFileText(row.bytes), row.song);
  }
}

TEST_F(SongExportTest, WorksOnAPathInAnotherFolder) {
  fs::create_directory("elsewhere");
  // An absolute path to a folder that is not the current one: nothing may be left in that folder
  // besides the song.
  const fs::path file = folder_ / "elsewhere" / "song.txt";
  ASSERT_TRUE(ExportSong(SongWith({"L4 P1  "}), file).ok);
  EXPECT_EQ(ReadFile(file), "\"L4 P1  \"\r\n");
  EXPECT_EQ(Names("elsewhere"), std::vector<std::string>{"song.txt"});
}

// --- Reading one text item --------------------------------------------------------

struct ItemCase {
  std::string name;
  std::string bytes;
  // nullopt means there is no item at all, "" that there is one and it is empty.
  std::optional<std::string> item;
  // Counted after zero bytes and trailing blanks are taken away, so those do not count as text
  // that was lost.
  std::size_t leftOutChars = 0;  // of the item, past the 7000 a song holds
};

// Expected items worked out by hand. In "ab\n\r\rcd" the LF is dropped, the CR right after it is
// kept and the next CR ends the item, leaving "ab\r". Mind the literals when adding rows: those
// with zero bytes need the s suffix; "\08" is a zero byte and an 8, as 8 is no octal digit; and a
// \x escape swallows any hex digits that follow it.
std::vector<ItemCase> RuleCases() {
  return {
      {"file as exported", "\"L8 o2C L16o1C+\"\r\n", "L8 o2C L16o1C+"},
      {"empty item", "\"\"\r\n", ""},
      {"no bytes at all", "", std::nullopt},
      {"only blanks", "    ", std::nullopt},
      {"only blanks and zero bytes", " \0 \0"s, std::nullopt},
      {"leading blanks before a quote", "   \"ab c\"", "ab c"},
      {"leading blanks before an unquoted item", "   ab c  ,x", "ab c"},
      {"quoted keeps its blanks", "\"  ab  \"", "  ab  "},
      {"unquoted cut at first comma, trailing blanks lost", "L8 o2C L4 P1  ,L8 o1D \r\n",
       "L8 o2C L4 P1"},
      {"quoted holds a comma and a line break", "\"L8 o2C,\r\nL4 \"\r\n", "L8 o2C,\r\nL4 "},
      {"after the closing quote nothing counts", "\"ab\"cd,ef\r\n", "ab"},
      {"no closing quote runs to the end", "\"L8 o2C \r\nxy ", "L8 o2C \r\nxy "},
      {"zero bytes dropped, quoted", "\"a\0b\0\"\0"s, "ab"},
      {"zero bytes dropped, unquoted", "\0a\0b \0 \0"s, "ab"},
      {"zero byte before the quote", "\0 \"ab\""s, "ab"},
      {"unquoted ends at a CR", "ab\rcd", "ab"},
      {"unquoted drops LFs", "ab\ncd\n", "abcd"},
      {"unquoted keeps a CR right after a LF", "ab\n\rcd\r", "ab\rcd"},
      {"zero byte between LF and CR is not there", "ab\n\0\rcd\r"s, "ab\rcd"},
      {"CR after a kept CR ends the item", "ab\n\r\rcd", "ab\r"},
      {"LF then CR at the start", "\n\rx,", "\rx"},
      {"CR first gives an empty item", "\rabc", ""},
      {"CR LF alone gives an empty item", "\r\n", ""},
      {"LF alone gives an empty item", "\n", ""},
      {"comma first gives an empty item", ",abc", ""},
      {"blanks around a dropped LF are trailing", "ab  \n  \rcd", "ab"},
      {"a CR after a LF is not a blank", "ab \n\r", "ab \r"},
      {"quotes inside an unquoted item are characters", "ab\"cd\",e", "ab\"cd\""},
      {"bytes of 128 and more unchanged", "\"\xff\x80\x01\"", "\xff\x80\x01"},
      {"a UTF-8 mark is passed over", "\xEF\xBB\xBF\"L8 \"\r\n", "L8 "},
      {"a UTF-8 mark before an unquoted item", "\xEF\xBB\xBFL8 o2C ,", "L8 o2C"},
      {"a UTF-8 mark alone", "\xEF\xBB\xBF", std::nullopt},
      {"a UTF-8 mark after a blank is text", " \xEF\xBB\xBF\"x\"", "\xEF\xBB\xBF\"x\""},
      {"a UTF-8 mark after a zero byte is text", "\0\xEF\xBB\xBFx"s, "\xEF\xBB\xBFx"},
      {"part of a mark is text", "\xEF\xBBx", "\xEF\xBBx"},
      {"part of a mark at the end is text", "\xEF\xBB", "\xEF\xBB"},
      {"UTF-16, little-endian", "\xFF\xFE\"\0L\08\0\"\0"s, std::nullopt},
      {"UTF-16, big-endian", "\xFE\xFF\0\"\0L\08\0\""s, std::nullopt},
      {"a lone FF is text", "\xFF", "\xFF"},
      {"UTF-32, little-endian", "\xFF\xFE\0\0\"\0\0\0"s, std::nullopt},
      {"UTF-32, big-endian", "\0\0\xFE\xFF\0\0\0\""s, std::nullopt},
      {"UTF-16 with a zero byte after its mark", "\xFF\xFE\0"s, std::nullopt},
      {"two zero bytes, then text", "\0\0\xFEx"s, "\xFEx"},
      // Blank lines before the item: CR LF ones go as LF ones do.
      {"a LF line, then a quoted song", "\n\"L8 o2C \"\r\n", "\"L8 o2C \""},
      {"a CR LF line, then a quoted song", "\r\n\"L8 o2C \"\r\n", "\"L8 o2C \""},
      {"CR LF lines, then an unquoted song", "\r\n\r\nL8 o2C ,", "L8 o2C"},
      {"LF and CR LF lines mixed", "\n\r\n\r\n\nL8 o2C \r", "L8 o2C"},
      {"a blank line of blanks, CR LF", "\r\n   \r\nL8 o2C ,", "   L8 o2C"},
      {"zero bytes inside a CR LF", "\r\0\n\0L8,"s, "L8"},
      {"CR LF lines only", "\r\n\r\n\r\n", ""},
      {"a CR LF line, then a CR", "\r\n\rab", "\rab"},
      {"a CR LF line, then a CR at the end", "\r\n\r", "\r"},
      {"a CR LF inside the item still ends it", "ab\r\ncd", "ab"},
      {"a CR not before a LF ends the item", "\r\r\nab", ""},
  };
}

// Items at and around the 7000 characters a song can hold.
std::vector<ItemCase> LimitCases() {
  // 6998 leaves room for two more characters. With five blanks and an x after it, two blanks are
  // kept and three blanks and the x, 4 characters, are left out. With a comma instead of the x,
  // the blanks turn out to be trailing and the item ends at 6998, with nothing left out.
  const std::string a6998(6998, 'a');
  const std::string a6999(6999, 'a');
  const std::string a7000(7000, 'a');
  return {
      {"quoted, 7003 characters", "\"" + a7000 + "bcd\"", a7000, 3},
      {"quoted, zero bytes do not count", "\"" + a6999 + "\0bc"s, a6999 + "b", 1},
      {"quoted, past the limit to the end", "\"" + a7000 + "\r\n,\0 "s, a7000, 4},
      {"unquoted, 7010 characters", a7000 + "bcdefghijk,", a7000, 10},
      {"unquoted, LFs past the limit do not count", a7000 + "b\nc\n\rd\r", a7000, 4},
      {"blanks across the limit, then a character", a6998 + "     x", a6998 + "  ", 4},
      {"blanks across the limit, then a comma", a6998 + "     ,x", a6998},
      {"blanks across the limit, then a CR", a6998 + "     \rx", a6998},
      {"blanks across the limit, then the end", a6998 + "     ", a6998},
      {"blanks across the limit, then LF CR", a6998 + "     \n\r", a6998 + "  ", 4},
      {"blanks across the limit, LF inside", a6998 + "  \n   x", a6998 + "  ", 4},
      {"blanks across the limit, zero bytes inside", a6998 + "  \0\0 \0x"s, a6998 + "  ", 2},
      {"one blank at the limit, then a character", a6999 + " b", a6999 + " ", 1},
      {"one blank at the limit, then a comma", a6999 + " ,b", a6999},
      {"blanks after the limit only", a7000 + "    ,", a7000},
      {"trailing blanks past the limit do not count", a7000 + "ab  c   \r", a7000, 5},
      {"leading blanks do not count", std::string(7005, ' ') + "x", "x"},
      {"one character, then blanks past the limit", "x" + std::string(7005, ' ') + "y",
       "x" + std::string(6999, ' '), 7},
      {"a UTF-8 mark does not count", "\xEF\xBB\xBF" + a7000 + "b", a7000, 1},
  };
}

// Each row is checked three ways: by the program in one go, by the model in one go, and in chunks.
// A rule changed in the program alone therefore shows as a difference from the model.
TEST(TextItemTest, FollowsTheReadingRules) {
  std::vector<ItemCase> cases = RuleCases();
  const std::vector<ItemCase> limits = LimitCases();
  cases.insert(cases.end(), limits.begin(), limits.end());
  for (const ItemCase& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Show(ReadTextItem(row.bytes)), Show(row.item));
    EXPECT_EQ(Show(model::TextItem(row.bytes)), Show(row.item)) << "the model disagrees";
    EXPECT_EQ(model::LeftOutChars(row.bytes), row.leftOutChars) << "the model disagrees";
    // The result must not depend on where a chunk ends. Size 1 puts a border after each byte, also
    // inside a UTF-8 mark or between CR and LF; 4096 splits just the rows around the limit.
    for (const std::size_t chunk : {1, 2, 3, 7, 64, 4096}) {
      std::size_t leftOutChars = 0;
      EXPECT_EQ(Show(model::ReadInChunks(row.bytes, chunk, &leftOutChars)), Show(row.item))
          << "in chunks of " << chunk;
      EXPECT_EQ(leftOutChars, row.leftOutChars) << "in chunks of " << chunk;
    }
  }
}

TEST(TextItemTest, StopsAsSoonAsTheItemIsDecided) {
  struct StopCase {
    const char* name;
    std::string bytes;
    // Bytes read before it is decided, and before the kept characters are
    // final; none: only the end.
    std::optional<std::size_t> decided;
    // Where the kept 7000 characters can no longer change, though the item may go on. This comes
    // before `decided` when an item is longer than a song holds.
    std::optional<std::size_t> keptFinal;
  };
  const std::string a6999(6999, 'a');
  const std::string a7000(7000, 'a');
  // The quoted full row has its kept text final at 1 + 7000 = 7001 and its closing quote at 7006.
  // In the row full on a blank, bytes 7000 to 7002 are blanks that might still be trailing, and
  // the x at 7003 settles it. FF FE also begins the UTF-32 mark FF FE 00 00, so a third byte is
  // needed to tell them apart.
  const std::vector<StopCase> cases = {
      {"closing quote", "\"ab\"rest", 4, 4},
      {"comma", " ab,rest", 4, 4},
      {"CR", "ab\rrest", 3, 3},
      {"UTF-16 mark, known by the byte after it", "\xFF\xFErest", 3, 3},
      {"UTF-32 mark", "\xFF\xFE\0\0rest"s, 4, 4},
      {"CR LF lines, then a comma", "\r\n\r\n,rest", 5, 5},
      {"quoted, full", "\"" + a7000 + "rest\"more", 7006, 7001},
      {"unquoted, full", a7000 + "rest,more", 7005, 7000},
      {"unquoted, full on a blank", a6999 + "   x r,est", 7006, 7003},
      {"quoted, full, no end", "\"" + a7000 + "rest", std::nullopt, 7001},
      {"unquoted, no end", "ab", std::nullopt, std::nullopt},
      {"quoted, no end", "\"ab", std::nullopt, std::nullopt},
      {"blanks only", "   ", std::nullopt, std::nullopt},
  };
  for (const StopCase& row : cases) {
    SCOPED_TRACE(row.name);
    TextItemReader reader;
    std::optional<std::size_t> decided;
    std::optional<std::size_t> keptFinal;
    // Fed a byte at a time, so the index at which an answer first changes is exact. Feeding ends
    // once the reader says it is decided; reaching the end of the bytes leaves nullopt.
    for (std::size_t i = 0; i < row.bytes.size() && !decided; ++i) {
      if (reader.Feed(row.bytes.substr(i, 1))) decided = i + 1;
      if (reader.KeptFinal() && !keptFinal) keptFinal = i + 1;
    }
    EXPECT_EQ(decided, row.decided);
    EXPECT_EQ(keptFinal, row.keptFinal);
  }
}

// --- Load ---------------------------------------------------------------------------

struct LoadCase {
  const char* name;
  std::vector<std::string> before;  // from slot 1
  std::string bytes;
  // What the slots hold afterwards, including old entries past the end of the loaded item, which a
  // load does not clear.
  std::vector<std::string> after;  // from slot 1
};

TEST_F(SongLoadTest, PutsSevenCharacterPiecesFromSlotOne) {
  const std::vector<std::string> ten = {"L8 o1C ", "L8 o1D ", "L8 o1E ", "L8 o1F ", "L8 o1G ",
                                        "L8 o1A ", "L8 o1B ", "L8 o2C ", "L8 o2D ", "L8 o2E "};
  // In the first row 21 characters fill slots 1 to 3, and slots 4 to 10 keep the old song. The
  // unquoted row is cut to the 12 characters "L8 o2C L4 P1", so the second piece has only 5.
  const std::vector<LoadCase> cases = {
      {"3-entry file over a 10-entry song",
       ten,
       "\"L4 P1  L16o3C+L2 o3B \"\r\n",
       {"L4 P1  ", "L16o3C+", "L2 o3B ", "L8 o1F ", "L8 o1G ", "L8 o1A ", "L8 o1B ", "L8 o2C ",
        "L8 o2D ", "L8 o2E "}},
      {"15 characters fill 7, 7 and 1", {}, "\"abcdefghijklmno\"\r\n", {"abcdefg", "hijklmn", "o"}},
      {"unquoted line cut at its comma, trailing blanks gone",
       {},
       "L8 o2C L4 P1  ,L8 o1D \r\n",
       {"L8 o2C ", "L4 P1"}},
      {"quoted comma and line break kept", {}, "\"L8 ,\r\nP4\"", {"L8 ,\r\nP", "4"}},
      {"zero bytes dropped", {}, "\"L8 \0o2C \0\"\r\n"s, {"L8 o2C "}},
      {"a UTF-8 mark passed over", {}, "\xEF\xBB\xBF\"L8 \"\r\n", {"L8 "}},
  };
  for (const LoadCase& row : cases) {
    SCOPED_TRACE(row.name);
    WriteFile(kSong, row.bytes);
    SongList song = SongWith(row.before);
    // Slot 0, cursor and length get the same marks in the song and in the expected one, so a load
    // that touches them shows as a difference.
    song.songList[0] = "L4 o1C ";
    song.cursorPos = 7;
    song.currentLength = "L2 ";
    SongList expected = SongWith(row.after);
    expected.songList[0] = "L4 o1C ";
    expected.cursorPos = 7;
    expected.currentLength = "L2 ";

    const FileResult result = LoadSong(song, kSong);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(Difference(song, expected), "");
    EXPECT_EQ(ReadFile(kSong), row.bytes) << "load leaves the file as it was";
  }
}

TEST_F(SongLoadTest, RoundTripKeepsEveryEntryAndTrailingBlanks) {
  const SongList exported = SongWith({"L8 o2C ", "L16o1C+", "L16P16 ", "L4 P1  "});
  ASSERT_TRUE(ExportSong(exported, kSong).ok);
  SongList loaded = MarkedSong();
  SongList expected = MarkedSong();
  // Only the four loaded slots change; from slot 5 on the "old" texts must still be there.
  for (int slot = 1; slot <= 4; ++slot) expected.songList[slot] = exported.songList[slot];

  ASSERT_TRUE(LoadSong(loaded, kSong).ok);
  EXPECT_EQ(Difference(loaded, expected), "");
  ASSERT_TRUE(LoadSong(loaded, kSong).ok);
  EXPECT_EQ(Difference(loaded, expected), "") << "a second load gives the same slots";
}

TEST_F(SongLoadTest, FullSongRoundTrip) {
  SongList exported;
  for (int slot = kFirstSlot; slot <= kLastSlot; ++slot) {
    // Slot 1000 is even and gets the entry that ends in blanks, so the file ends in blanks before
    // its closing quote, and these have to survive.
    exported.songList[slot] = (slot % 2 == 0) ? "L4 P1  " : "L16o1C+";
  }
  ASSERT_TRUE(ExportSong(exported, kSong).ok);
  SongList loaded = MarkedSong();
  ASSERT_TRUE(LoadSong(loaded, kSong).ok);
  SongList expected = exported;
  // Slot 0, cursor and length are not in the file, so they are taken over from the loaded song and
  // the comparison is about slots 1 to 1000 alone.
  expected.songList[0] = loaded.songList[0];
  expected.cursorPos = loaded.cursorPos;
  expected.currentLength = loaded.currentLength;
  EXPECT_EQ(Difference(loaded, expected), "");
}

// "P" and the piece's number, 7 characters each, from 1.
std::string NumberedPieces(int count) {
  // Each piece carries its number, so a wrong cut or an offset shows in the slot where it happens:
  // slot 1000 must hold "P001000". Six digits are enough for the 100,000 pieces used below.
  std::string item;
  for (int piece = 1; piece <= count; ++piece) {
    char text[16];
    std::snprintf(text, sizeof text, "P%06d", piece);
    item += text;
  }
  return item;
}

TEST_F(SongLoadTest, ALongerSongFillsSlots1To1000AndSaysHowManyWereLeftOut) {
  struct Case {
    const char* name;
    std::string bytes;
    // Compared with the notice and not with result.error, since a load that leaves entries out
    // still succeeds.
    std::string error;
  };
  const std::string thousand = NumberedPieces(1000);
  // A piece begun counts as an entry: "P0010" has 5 characters and counts as one, and so does "P1
  // P2" once its trailing blanks are gone. The 100,000 pieces are 700,000 bytes, which is within
  // the 1 MiB read, so their number is exact.
  const std::vector<Case> cases = {
      {"1000 entries", "\"" + thousand + "\"\r\n", ""},
      {"1001 entries", "\"" + NumberedPieces(1001) + "\"\r\n",
       "song.txt: 1 entry past slot 1000 not loaded"},
      {"1003 entries", "\"" + NumberedPieces(1003) + "\"\r\n",
       "song.txt: 3 entries past slot 1000 not loaded"},
      {"a short last piece counts", "\"" + thousand + "P0010\"\r\n",
       "song.txt: 1 entry past slot 1000 not loaded"},
      {"unquoted, 100,000 entries", NumberedPieces(100000) + "\r\n",
       "song.txt: 99000 entries past slot 1000 not loaded"},
      {"unquoted, trailing blanks do not count", thousand + "P1 P2        ,P3",
       "song.txt: 1 entry past slot 1000 not loaded"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    WriteFile(kSong, row.bytes);
    SongList song = MarkedSong();
    const FileResult result = LoadSong(song, kSong);
    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.notice, row.error);
    EXPECT_EQ(song.songList[0], "old0");
    for (int slot = kFirstSlot; slot <= kLastSlot; ++slot) {
      // Every row starts with the same 1000 pieces; slot 3, for one, holds the characters from
      // index 14 to 20.
      ASSERT_EQ(song.songList[slot], thousand.substr(7 * (slot - 1), 7)) << "slot " << slot;
    }
  }

  // The 7000 characters are certain, and the item goes on past the 1 MiB
  // read: there may be any number of pieces more.
  WriteFile(kSong, thousand + std::string(1 << 20, ' ') + "x");
  SongList song = MarkedSong();
  const FileResult result = LoadSong(song, kSong);
  EXPECT_TRUE(result.ok) << result.error;
  // The part that is read has only blanks after the 7000 characters, and those might be trailing,
  // so no left-out entry can be counted and the notice gives no number.
  EXPECT_EQ(result.notice, "song.txt: entries past slot 1000 not loaded");
  EXPECT_EQ(song.songList[1000], "P001000");
}

TEST_F(SongLoadTest, HundredMegabyteFileKeepsOnlyWhatFitsAndIsNotReadToTheEnd) {
  constexpr std::size_t kFileBytes = 100u << 20;
  // 22 characters, which is no multiple of 7, so the pieces drift through the pattern and
  // neighbouring slots hold different texts.
  constexpr std::string_view kPattern = "L8 o2C L16o1C+L4 P1  x";
  std::string head;
  {
    // kSong views a literal, so data() ends in a zero byte as a file name must. The braces close
    // the stream, and so flush it, before the file is measured and loaded.
    std::ofstream out(kSong.data(), std::ios::binary);
    std::string block;
    while (block.size() < (1u << 20)) block += kPattern;
    out << '"';
    // Starts at 1 for the opening quote. No closing quote follows, so the item runs to the end of
    // the file.
    for (std::size_t written = 1; written < kFileBytes; written += block.size()) {
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    ASSERT_TRUE(out.good());
    head = block.substr(0, 7000);
  }
  ASSERT_GE(fs::file_size(kSong), kFileBytes);

  SongList song = MarkedSong();
  const std::optional<long long> readBefore = BytesReadSoFar();
  const FileResult result = LoadSong(song, kSong);
  const std::optional<long long> readAfter = BytesReadSoFar();
  ASSERT_TRUE(result.ok) << result.error;
  // Counted within the first MiB: the quote, the 7000 characters kept, and
  // 1048576 - 7001 = 1041575 more, which hold 148796 whole pieces.
  EXPECT_EQ(result.notice, "song.txt: over 148796 entries past slot 1000 not loaded");
  for (int slot = kFirstSlot; slot <= kLastSlot; ++slot) {
    ASSERT_EQ(song.songList[slot], head.substr(7 * (slot - 1), 7)) << "slot " << slot;
  }
  EXPECT_EQ(song.songList[0], "old0");
  if (readBefore && readAfter) {
    // 2 MiB is a loose limit, over the 1 MiB a load may read and far below the 100 MiB there are.
    EXPECT_LT(*readAfter - *readBefore, 2 << 20) << "the load read far more than the bound";
  }
}

TEST_F(SongLoadTest, BlankRunAcrossTheLimitIsDecidedByTheLastByteWithinTheBound) {
  // 6998 characters, blanks across the 7000 mark, then zero bytes up to the
  // 65536th byte of the file, the last a load reads, which decides.
  struct Case {
    const char* name;
    char last;
    // Slot 1000 holds characters 6994 to 7000: five a's and two of the blanks, if a character
    // follows and shows that they are not trailing.
    std::string slot1000;
  };
  for (const Case& row :
       {Case{"a character at the end", 'x', "aaaaa  "}, Case{"a comma at the end", ',', "aaaaa"}}) {
    SCOPED_TRACE(row.name);
    std::string bytes = std::string(6998, 'a') + "     ";
    // 6998 a's and 5 blanks, then zero bytes up to byte 65535, so that row.last becomes byte
    // 65536. Zero bytes are dropped and leave the question about the blanks open until then.
    bytes.resize(65535, '\0');
    bytes += row.last;
    WriteFile(kSong, bytes);
    SongList song = MarkedSong();
    const FileResult result = LoadSong(song, kSong);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(song.songList[999], "aaaaaaa");
    EXPECT_EQ(song.songList[1000], row.slot1000);
  }
}

std::string CrLfLines(std::size_t count) {
  std::string lines;
  for (std::size_t i = 0; i < count; ++i) lines += "\r\n";
  return lines;
}

// A file is read up to 1 MiB: one whose first 1000 pieces are not certain
// by then is refused as a whole, however it goes on.
TEST_F(SongFileFaultTest, SongNotCertainWithin1MiBIsTooLongToBeASong) {
  // The rows go in pairs around this bound: a file of exactly 1048576 bytes is judged by what it
  // holds, one byte more makes it too long. For example, the 8 bytes of a quote and "L8 o2C ",
  // then kBound - 9 zero bytes and a closing quote, make exactly kBound.
  constexpr std::size_t kBound = 1024 * 1024;
  constexpr uint64_t k64GiB = uint64_t{64} << 30;
  const std::string tooLong = "song.txt: too long to be a song file";
  struct Case {
    std::string name;
    std::string bytes;
    // A hole takes up no space on the disk and reads as zero bytes, so a 64 GiB file can be made
    // in a moment. 0 leaves the file as written.
    uint64_t holeTo = 0;  // the file is then made this long with a hole
    std::string error;    // "" when the load succeeds
    std::string slot1;    // after a load that succeeds
  };
  const std::string blanksAndZeros = "  \0 \0\0  "s;
  const std::vector<Case> cases = {
      {"1048576 blanks", std::string(kBound, ' '), 0, "no song in song.txt", "old1"},
      {"1048577 blanks", std::string(kBound + 1, ' '), 0, tooLong, "old1"},
      {"CR LF lines to 1048576 bytes", CrLfLines(kBound / 2), 0, "no song in song.txt", "old1"},
      {"a MiB of CR LF lines, then a song", CrLfLines(kBound / 2) + "\"L8 o2C \"\r\n", 0, tooLong,
       "old1"},
      {"CR LF lines, then a song within the bound", CrLfLines(1000) + "L8 o2C ,", 0, "", "L8 o2C"},
      {"a quote and 1048575 zero bytes", "\"" + std::string(kBound - 1, '\0'), 0,
       "no song in song.txt", "old1"},
      {"a quote and 1048576 zero bytes", "\"" + std::string(kBound, '\0'), 0, tooLong, "old1"},
      {"an entry, then blanks to 1048576 bytes", "L8 o2C" + std::string(kBound - 6, ' '), 0, "",
       "L8 o2C"},
      {"an entry, then blanks to 1048577 bytes", "L8 o2C" + std::string(kBound - 5, ' '), 0,
       tooLong, "old1"},
      {"a closing quote as byte 1048576", "\"L8 o2C " + std::string(kBound - 9, '\0') + "\"", 0, "",
       "L8 o2C "},
      {"a closing quote as byte 1048577", "\"L8 o2C " + std::string(kBound - 8, '\0') + "\"", 0,
       tooLong, "old1"},
      {"64 GiB of zero bytes (a hole)", "", k64GiB, tooLong, "old1"},
      {"blanks and zero bytes, then a 64 GiB hole", blanksAndZeros, k64GiB, tooLong, "old1"},
      {"a quote, then a 64 GiB hole", "\"", k64GiB, tooLong, "old1"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    WriteFile(kSong, row.bytes);
    if (row.holeTo > 0) {
      std::error_code error;
      fs::resize_file(kSong, row.holeTo, error);
      ASSERT_FALSE(error) << "cannot make a sparse file here: " << error.message();
    }
    SongList song = MarkedSong();
    const std::optional<long long> readBefore = BytesReadSoFar();
    const FileResult result = LoadSong(song, kSong);
    const std::optional<long long> readAfter = BytesReadSoFar();
    EXPECT_EQ(result.ok, row.error.empty());
    // Line() is the error of a failed load and "" for a success without a notice, so one
    // comparison covers both.
    EXPECT_EQ(result.Line(), row.error);
    SongList expected = MarkedSong();
    // A load that fails must leave "old1" here; one that succeeds changes this slot and no other.
    expected.songList[1] = row.slot1;
    EXPECT_EQ(Difference(song, expected), "");
    ASSERT_TRUE(readBefore && readAfter) << "no /proc/self/io to count the bytes read";
    // The file is read in chunks of 64 KiB: up to the bound, then one more
    // to see whether it ends there. Besides: one read of /proc/self/io itself.
    constexpr long long kChunk = 64 * 1024;
    constexpr long long kCounterRead = 4096;
    EXPECT_LE(*readAfter - *readBefore, static_cast<long long>(kBound) + kChunk + kCounterRead);
    fs::remove(kSong);
  }
}

// What an export of the empty song writes loads again: no slot changes and
// no line is told; blank lines alone are still no song (LoadFailuresChangeNoSlot).
TEST_F(SongLoadTest, TheEmptySongAnExportWritesLoadsWithoutALine) {
  ASSERT_TRUE(ExportSong(SongList(), kSong).ok);
  ASSERT_EQ(ReadFile(kSong), "\"\"\r\n");
  // The second has a mark, blanks and a zero byte before an item that is closed again at once,
  // apart from a dropped zero byte. Closed quotes make the empty item a song, where a lone quote
  // does not.
  for (const std::string& bytes : {"\"\"\r\n"s, "\xEF\xBB\xBF \0 \"\0\"x"s}) {
    SCOPED_TRACE(Show(bytes));
    WriteFile(kSong, bytes);
    SongList song = MarkedSong();
    const FileResult result = LoadSong(song, kSong);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.Line(), "");
    EXPECT_EQ(Difference(song, MarkedSong()), "");
  }
}

TEST_F(SongLoadTest, RandomBytesGiveWhatTheRulesSay) {
  // Random files, some of any byte, some of the bytes the rules care about.
  const std::string telling = "  \"\",,\r\r\n\n\0\0ab"s;
  for (unsigned seed = 1; seed <= 300; ++seed) {
    // A generator of its own for each round, seeded with the round's number, so a failing seed can
    // be run again alone.
    std::mt19937 random(seed);
    const bool anyByte = seed % 2 == 0;
    // Up to 9000 bytes, so that some files go past the 7000 characters a song holds.
    std::string bytes(std::uniform_int_distribution<std::size_t>(0, 9000)(random), '\0');
    for (char& c : bytes) {
      c = anyByte
              ? static_cast<char>(random())
              : telling[std::uniform_int_distribution<std::size_t>(0, telling.size() - 1)(random)];
    }
    SCOPED_TRACE("seed " + std::to_string(seed));
    WriteFile(kSong, bytes);

    const std::optional<std::string> item = model::TextItem(bytes);
    const SongList before = MarkedSong();
    SongList expected = before;
    // The model's item has at most 7000 characters, so the slot goes no further than 1000. Without
    // an item the loop does not run and the song is expected unchanged.
    for (std::size_t start = 0, slot = 1; item && start < item->size(); start += 7, ++slot) {
      expected.songList[slot] = item->substr(start, 7);
    }
    SongList song = before;
    const FileResult result = LoadSong(song, kSong);
    // An empty item is a song only if it stood in closed quotes; a comma alone or blank lines give
    // an empty item too, and the load fails.
    EXPECT_EQ(result.ok, item.has_value() && (!item->empty() || model::ClosedQuotedItem(bytes)))
        << result.error;
    EXPECT_EQ(result.Line().empty(), result.ok && model::LeftOutChars(bytes) == 0) << result.Line();
    EXPECT_EQ(Difference(song, expected), "");

    const std::size_t chunk = std::uniform_int_distribution<std::size_t>(1, 100)(random);
    EXPECT_EQ(Show(model::ReadInChunks(bytes, chunk)), Show(item)) << "in chunks of " << chunk;
  }
}

// --- Failures: the old file and the song in memory stay as they were --------------

TEST_F(SongFileFaultTest, LoadFailuresChangeNoSlot) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"no file", [] {}, "song.txt: No such file or directory"},
      {"a folder", [] { fs::create_directory(kSong); }, "song.txt: Is a directory"},
      {"zero bytes", [] { WriteFile(kSong, ""); }, "song.txt: file is empty"},
      {"blanks only", [] { WriteFile(kSong, "  \0  "s); }, "no song in song.txt"},
      {"CR LF only", [] { WriteFile(kSong, "\r\n"); }, "no song in song.txt"},
      {"CR LF lines only", [] { WriteFile(kSong, "\r\n\r\n  \r\n"); }, "no song in song.txt"},
      {"a comma", [] { WriteFile(kSong, ","); }, "no song in song.txt"},
      {"a lone quote", [] { WriteFile(kSong, "  \""); }, "no song in song.txt"},
      {"a UTF-8 mark alone", [] { WriteFile(kSong, "\xEF\xBB\xBF\r\n"); }, "no song in song.txt"},
      {"UTF-16, little-endian", [] { WriteFile(kSong, "\xFF\xFE\"\0L\08\0 \0\"\0\r\0\n\0"s); },
       "song.txt: UTF-16 text; save it as UTF-8 or plain text"},
      {"UTF-16, big-endian", [] { WriteFile(kSong, "\xFE\xFF\0\"\0L\08\0 \0\"\0\r\0\n"s); },
       "song.txt: UTF-16 text; save it as UTF-8 or plain text"},
      {"UTF-32, little-endian",
       [] { WriteFile(kSong, "\xFF\xFE\0\0\"\0\0\0L\0\0\08\0\0\0\"\0\0\0"s); },
       "song.txt: UTF-32 text; save it as UTF-8 or plain text"},
      {"UTF-32, big-endian",
       [] { WriteFile(kSong, "\0\0\xFE\xFF\0\0\0\"\0\0\0L\0\0\08\0\0\0\""s); },
       "song.txt: UTF-32 text; save it as UTF-8 or plain text"},
      {"a named pipe", [] { ASSERT_EQ(::mkfifo(kSong.data(), 0644), 0); },
       "song.txt: not a regular file"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    std::error_code ignored;
    // The row before may have left a folder or a pipe under this name, which writing a file would
    // not replace.
    fs::remove_all(kSong, ignored);
    row.prepare();
    SongList song = MarkedSong();
    // The named pipe has no writer here, so a load that opened it and waited for one would never
    // return.
    const FileResult result = LoadSong(song, kSong);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, row.error);
    EXPECT_EQ(Difference(song, MarkedSong()), "");
  }
}

TEST_F(SongFileFaultTest, UnreadableFileChangesNoSlot) {
  OpenFolderToAll();
  WriteFile(kSong, "\"L8 o2C \"\r\n");
  fs::permissions(kSong, fs::perms::none);
  const FileResult result = RunUnprivileged([] {
    SongList song = MarkedSong();
    FileResult loaded = LoadSong(song, kSong);
    // The song lives in the child's memory when the test runs as root, so the child has to compare
    // it and report a change through the error text.
    if (!Difference(song, MarkedSong()).empty()) loaded.error += " (and the song changed)";
    return loaded;
  });
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, "song.txt: Permission denied");
}

// Names come from outside: one with bytes a terminal acts on is printed in
// quotes with those bytes escaped, as entry texts are; a plain one as it is.
TEST_F(SongFileFaultTest, FileNamesInMessagesAreEscaped) {
  // These two exist but hold no song, which gives the "no song in" messages; the other names are
  // not there at all.
  WriteFile("empty \"quoted\".txt", "\r\n");
  WriteFile("blank name.txt", ",");
  struct Case {
    std::string file;
    bool load;
    std::string error;
  };
  // A blank alone is no reason to quote a name, but a quote in it, a control character or a byte
  // of 128 and more is. "\a" shows as \x07, and each byte of a UTF-8 character is escaped by
  // itself.
  const std::vector<Case> cases = {
      {"\x1B[2J\x1B]0;gone\a/song.txt", false,
       "\"\\x1B[2J\\x1B]0;gone\\x07/song.txt\": No such file or directory"},
      {"new\nline.txt", true, "\"new\\x0Aline.txt\": No such file or directory"},
      {"empty \"quoted\".txt", true, "no song in \"empty \\\"quoted\\\".txt\""},
      {"blank name.txt", true, "no song in blank name.txt"},
      {"caf\xC3\xA9.txt", true, "\"caf\\xC3\\xA9.txt\": No such file or directory"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.error);
    SongList song = MarkedSong();
    const FileResult result = row.load ? LoadSong(song, row.file) : ExportSong(song, row.file);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, row.error);
  }
}

// Checks a failed export: the error, the old file byte for byte, nothing left
// beside it.
void ExpectExportFails(const fs::path& file, const FileResult& result, const std::string& error,
                       const std::string& oldBytes, const std::vector<std::string>& names) {
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, error);
  EXPECT_EQ(ReadFile(file), oldBytes) << "the old file is intact";
  // A bare file name has an empty parent path, which cannot be listed, so "." stands for it.
  EXPECT_EQ(Names(file.parent_path().empty() ? "." : file.parent_path()), names);
}

const SongList& NewSong() {
  static const SongList song = SongWith({"L8 o2C ", "L16o1C+", "L4 P1  "});
  return song;
}

// The file may be written, the folder may not: the message names the folder,
// the current one by its full name.
TEST_F(SongFileFaultTest, UnwritableFolderIsNamed) {
  OpenFolderToAll();
  fs::create_directory("locked");
  WriteFile("locked/song.txt", "\"old\"\r\n");
  // The file itself is open to everyone, so the refusal comes from the folder alone: putting a new
  // file in the old one's place needs the right to write there.
  fs::permissions("locked/song.txt", fs::perms(0666));
  fs::permissions("locked", fs::perms(0555));
  FileResult result = RunUnprivileged([] { return ExportSong(NewSong(), "locked/song.txt"); });
  ExpectExportFails("locked/song.txt", result, "locked: Permission denied", "\"old\"\r\n",
                    {"song.txt"});

  // Through a link, the folder of the file it names.
  fs::create_symlink("locked/song.txt", kSong);
  result = RunUnprivileged([] { return ExportSong(NewSong(), kSong); });
  ExpectExportFails("locked/song.txt", result, "locked: Permission denied", "\"old\"\r\n",
                    {"song.txt"});
  fs::remove(kSong);

  result = RunUnprivileged([] {
    fs::current_path("locked");
    return ExportSong(NewSong(), kSong);
  });
  // The child was in the folder itself and used a bare name, so there is no folder name in the
  // path to show and the full one is told.
  ExpectExportFails("locked/song.txt", result,
                    (folder_ / "locked").string() + ": Permission denied", "\"old\"\r\n",
                    {"song.txt"});
}

TEST_F(SongFileFaultTest, ReadOnlyFileIsNotReplacedBehindTheUsersBack) {
  OpenFolderToAll();
  fs::create_directory("open");
  fs::permissions("open", fs::perms::all);
  WriteFile("open/song.txt", "\"old\"\r\n");
  // The folder is open to all, so a rename over the file would be allowed by the kernel. The
  // export has to look at the file's own mode to respect it.
  fs::permissions("open/song.txt", fs::perms(0444));
  const FileResult result = RunUnprivileged([] { return ExportSong(NewSong(), "open/song.txt"); });
  ExpectExportFails("open/song.txt", result, "open/song.txt: Permission denied", "\"old\"\r\n",
                    {"song.txt"});
}

TEST_F(SongFileFaultTest, ImmutableFolderStopsEvenRoot) {
  fs::create_directory("locked");
  // Written before the flag is set, since afterwards the folder takes no new entry.
  WriteFile("locked/song.txt", "\"old\"\r\n");
  MakeImmutable("locked");
  if (IsSkipped()) return;
  const SongList song = NewSong();
  const FileResult result = ExportSong(song, "locked/song.txt");
  ExpectExportFails("locked/song.txt", result, "locked: Operation not permitted", "\"old\"\r\n",
                    {"song.txt"});
  EXPECT_EQ(Difference(song, NewSong()), "");
}

TEST_F(SongFileFaultTest, ImmutableFile) {
  WriteFile(kSong, "\"old\"\r\n");
  MakeImmutable(kSong);
  if (IsSkipped()) return;
  const FileResult result = ExportSong(NewSong(), kSong);
  ExpectExportFails(kSong, result, "song.txt: Operation not permitted", "\"old\"\r\n",
                    {"song.txt"});
}

TEST_F(SongFileFaultTest, SongFileIsAFolder) {
  fs::create_directory(kSong);
  // Something inside the folder, to show that it was neither emptied nor replaced.
  WriteFile("song.txt/keep", "kept");
  const FileResult result = ExportSong(NewSong(), kSong);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, "song.txt: Is a directory");
  EXPECT_TRUE(fs::is_directory(kSong));
  EXPECT_EQ(ReadFile("song.txt/keep"), "kept");
  EXPECT_EQ(Names(folder_), std::vector<std::string>{"song.txt"});
}

TEST_F(SongFileFaultTest, LinkToSomethingNotARegularFileIsRefused) {
  ASSERT_EQ(::mkfifo("pipe", 0644), 0);
  fs::create_symlink("pipe", kSong);
  const FileResult result = ExportSong(NewSong(), kSong);
  EXPECT_FALSE(result.ok);
  // The message names the path that was asked for, not the pipe the link leads to.
  EXPECT_EQ(result.error, "song.txt: not a regular file");
  EXPECT_TRUE(fs::is_fifo("pipe"));
  EXPECT_EQ(Names(folder_), (std::vector<std::string>{"pipe", "song.txt"}));
}

TEST_F(SongFileFaultTest, LinkLoop) {
  fs::create_symlink("other.txt", kSong);
  fs::create_symlink("song.txt", "other.txt");
  const FileResult result = ExportSong(NewSong(), kSong);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, "song.txt: Too many levels of symbolic links");
}

TEST_F(SongFileFaultTest, FullDisk) {
  fs::create_directory("disk");
  // A file system of 64 KiB can be filled quickly and without using up the real disk.
  if (::mount("zivolo-test", "disk", "tmpfs", 0, "size=64k,mode=0755") != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs (" << std::strerror(errno)
                 << "); that needs root (CAP_SYS_ADMIN)";
  }
  mounts_.push_back(folder_ / "disk");
  const std::string oldBytes = "\"L8 o1C \"\r\n";
  // The old song has to be there before the filler takes the rest of the space.
  WriteFile("disk/song.txt", oldBytes);
  {
    const int fd = ::open("disk/filler", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'f');
    // Goes on until a write fails, so that not even one block is left for the new file; errno is
    // then the reason for that last failure.
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    EXPECT_EQ(errno, ENOSPC);
    ::close(fd);
  }
  const SongList song = NewSong();
  const FileResult result = ExportSong(song, "disk/song.txt");
  ExpectExportFails("disk/song.txt", result, "disk/song.txt: No space left on device", oldBytes,
                    {"filler", "song.txt"});
  EXPECT_EQ(Difference(song, NewSong()), "");
}

// A song far larger than the program makes (slots may hold any text), so
// that writing it takes long enough to be caught in the act.
SongList HugeSong(char fill) {
  SongList song;
  for (int slot = kFirstSlot; slot <= kLastSlot; ++slot) {
    // About a thousand characters in each of 1000 slots make roughly 1 MB. `fill` tells two such
    // songs apart, and a mixture of both would equal neither.
    song.songList[slot] = std::string(1000, fill) + std::to_string(slot);
  }
  return song;
}

// Runs `action` in a child process and returns its exit status (-1 when it
// did not exit by itself).
int StatusOfChild(const std::function<int()>& action) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  // _exit leaves without running the exit handlers and static destructors copied from the test
  // program. The action's number must be from 0 to 255 to come back whole.
  if (child == 0) ::_exit(action());
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Makes every call of `syscall` with any of `bits` set in its argument
// `argument` fail with `error` in this process from now on. False when the
// filter cannot be installed.
bool RefuseSyscallWith(uint32_t syscall, uint32_t argument, uint32_t bits, uint32_t error) {
#if defined(__x86_64__)
  constexpr uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
  constexpr uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
  return false;
#endif
  // Read from the top: another architecture is allowed, as its call numbers mean other calls.
  // Another call number jumps 3 ahead to the last line, which allows it. Otherwise the argument is
  // loaded, and if it shares a bit with `bits` the call returns the error; if not, 1 line is
  // skipped and it is allowed.
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, syscall, 0, 3),
      // The argument's low half (both machines are little-endian).
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
               static_cast<uint32_t>(offsetof(seccomp_data, args) + 8 * argument)),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, bits, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | error),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  // Without no_new_privs, a process that lacks the privilege may not install a filter. Neither
  // setting can be taken back, so this must be called in a child made for the purpose.
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// As on a file system (or a kernel) without unnamed files: openat with
// O_TMPFILE fails with EOPNOTSUPP.
bool RefuseUnnamedFiles() {
  // Argument 2 of openat is its flags. O_TMPFILE contains the bit of O_DIRECTORY, which is taken
  // out here because any of the bits is enough for a refusal: ordinary opening of folders has to
  // go on working.
  return RefuseSyscallWith(__NR_openat, 2, O_TMPFILE & ~O_DIRECTORY, EOPNOTSUPP);
}

// As for a process that may not link a file by its descriptor (on older
// kernels, any without CAP_DAC_READ_SEARCH): linkat with AT_EMPTY_PATH fails
// with ENOENT.
bool RefuseLinkingByDescriptor() {
  // Argument 4 of linkat is its flags; links made by name do not have this one and still work.
  return RefuseSyscallWith(__NR_linkat, 4, AT_EMPTY_PATH, ENOENT);
}

// An exit code apart from 0 and 1, so a filter that could not be installed is not taken for a
// failed export.
constexpr int kNoFilter = 3;

TEST_F(SongFileFaultTest, KilledAfterTheNewFileWasWrittenLeavesTheOldOneAndNothingElse) {
  const std::string newBytes = FileBytesOf(HugeSong('n'));
  struct Case {
    const char* name;
    std::optional<SongList> oldSong;
  };
  for (const Case& row : {Case{"over an old file", SongWith({"L8 o1C ", "L8 o1D "})},
                          Case{"no file before", std::nullopt}}) {
    SCOPED_TRACE(row.name);
    std::error_code ignored;
    fs::remove(kSong, ignored);
    if (row.oldSong) {
      ASSERT_TRUE(ExportSong(*row.oldSong, kSong).ok);
    }

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Opened and written but not committed. SIGKILL lets no destructor or cleanup run, so
      // whatever disappears afterwards is removed by the kernel, not by the writer.
      AtomicFileWriter writer(kSong);
      if (!writer.Open().ok || !writer.Write(newBytes).ok) ::_exit(1);
      ::kill(::getpid(), SIGKILL);
      ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child whose Open or Write failed exits with 1 instead, and then the test would have shown
    // nothing.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

    if (row.oldSong) {
      EXPECT_EQ(ReadFile(kSong), FileBytesOf(*row.oldSong));
      EXPECT_EQ(Names(folder_), std::vector<std::string>{"song.txt"});
    } else {
      EXPECT_EQ(Names(folder_), std::vector<std::string>{}) << "nothing at all is left";
    }
  }
}

// A child that exports two songs in turn, for ever, killed with SIGKILL at a
// random point. The child counts up before and after each export, so an odd
// count at the kill means it landed inside one. Each kill comes after the
// child's first whole export, at a random point within two exports' time
// after it, so where it lands does not hang on how fast this disk writes and
// flushes.
class KilledExports {
 public:
  // Both songs are held by reference and must outlive this object. The counter lies in a shared
  // anonymous mapping, which starts as zeros and stays common to parent and child after a fork; an
  // ordinary member would be copied. If the mapping fails, KillOne reports it.
  KilledExports(const SongList& a, const SongList& b, unsigned seed)
      : a_(a),
        b_(b),
        random_(seed),
        exportsBegunAndEnded_(static_cast<std::atomic<uint32_t>*>(
            ::mmap(nullptr, sizeof(std::atomic<uint32_t>), PROT_READ | PROT_WRITE,
                   MAP_SHARED | MAP_ANONYMOUS, -1, 0))) {}
  ~KilledExports() {
    if (exportsBegunAndEnded_ != MAP_FAILED) {
      ::munmap(exportsBegunAndEnded_, sizeof(std::atomic<uint32_t>));
    }
  }
  // A copy would unmap the same counter a second time.
  KilledExports(const KilledExports&) = delete;
  KilledExports& operator=(const KilledExports&) = delete;

  // One child, killed once and waited for; `atKill` runs just before the
  // kill. Whether the kill came inside an export; nullopt (with the failure
  // recorded) when the child failed by itself.
  std::optional<bool> KillOne(const std::function<void()>& atKill = {}) {
    if (exportsBegunAndEnded_ == MAP_FAILED) return Failed("no shared memory");
    exportsBegunAndEnded_->store(0);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child < 0) return Failed("cannot fork");
    if (child == 0) {
      // Two songs in turn, so that each export has different bytes to write from those in the
      // file.
      for (const SongList* song = &a_;; song = song == &a_ ? &b_ : &a_) {
        // The count is odd from here until the export has returned, and even between exports.
        exportsBegunAndEnded_->fetch_add(1);
        if (!ExportSong(*song, kSong).ok) ::_exit(1);
        exportsBegunAndEnded_->fetch_add(1);
      }
    }
    // Until the first export is whole (or the child has failed by itself).
    while (exportsBegunAndEnded_->load() < 2) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
      // A child that ended by itself would never bring the count to 2, so without this look the
      // loop would not end. WNOHANG asks without waiting.
      if (::waitpid(child, nullptr, WNOHANG) == child) {
        return Failed("the exporting child failed before its first export was whole");
      }
    }
    // Taken from before the fork, so it holds the start of the child and up to one polling pause
    // besides the export: a slight overestimate.
    const auto oneExport = std::chrono::steady_clock::now() - start;
    // With an export of 5 ms and a drawn factor of 1.5, the kill comes 7.5 ms later, somewhere in
    // the second or third export.
    std::this_thread::sleep_for(oneExport * exportsAfterFirst_(random_));
    if (atKill) atKill();
    ::kill(child, SIGKILL);
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFSIGNALED(status)) {
      return Failed("the exporting child failed by itself");
    }
    // Read after the child has been waited for, when nobody counts any more.
    return exportsBegunAndEnded_->load() % 2 == 1;
  }

 private:
  // Records the failure without leaving the test, so a caller has to check the result for nullopt
  // and stop.
  static std::optional<bool> Failed(const std::string& why) {
    ADD_FAILURE() << why;
    return std::nullopt;
  }

  const SongList& a_;
  const SongList& b_;
  std::mt19937 random_;
  // In lengths of the first export; the generator has a fixed seed, so the factors are the same
  // from run to run while the times are not.
  std::uniform_real_distribution<double> exportsAfterFirst_{0.0, 2.0};
  std::atomic<uint32_t>* exportsBegunAndEnded_;
};

// Two names for a moment: no call of the kernel puts an unnamed file in the
// place of a named one, so the new file is linked under a hidden name and
// renamed over the old one. With 20 ms held back before each rename, 40
// kills of the exporting process, a good part of them in that moment: each
// leaves song.txt whole and nothing beside it, as the rename is done by a
// child of the writer that the kill does not reach.
TEST_F(SongFileFaultTest, KilledBetweenTheLinkAndTheRenameLeavesNoStrayFile) {
  renameDelay = static_cast<RenameDelay*>(::mmap(
      nullptr, sizeof(RenameDelay), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(renameDelay, MAP_FAILED);
  // The mapping is raw memory, so the counters are constructed in it. It has to exist before the
  // children are forked, since that is how they come to share it.
  new (renameDelay) RenameDelay();
  // The writer's own child, orphaned by the kill, comes to this process to
  // be waited for.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);

  const SongList songA = SongWith({"L8 o2C ", "L8 o2E "});
  const SongList songB = SongWith({"L4 o1A+"});
  const std::string oldBytes = "\"L8 o1C \"\r\n";
  WriteFile(kSong, oldBytes);
  // 20 ms is long beside the rest of a small export, so a kill at a random point often meets a
  // held rename.
  renameDelay->delayUs.store(20000);
  constexpr int kKills = 40;
  constexpr int kWantedKillsWhileRenaming = 10;
  KilledExports exports(songA, songB, 20261225);
  int killsWhileRenaming = 0;
  for (int round = 0; round < kKills; ++round) {
    bool renaming = false;
    // Asked just before the kill: if the counters differ, the child dies while a rename is being
    // held back or made.
    const std::optional<bool> inside = exports.KillOne(
        [&renaming] { renaming = renameDelay->begun.load() != renameDelay->ended.load(); });
    ASSERT_TRUE(inside.has_value());
    // And whatever child of its own was still at work.
    while (::waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
    }
    // The loop above ran until this process had no children left, the adopted ones included. A
    // rename that was under way is finished by now, so the folder can be judged.
    if (renaming) ++killsWhileRenaming;

    const std::optional<std::string> now = ReadFile(kSong);
    // Which of the three it is depends on where the kill landed; a half-written or mixed file
    // would match none.
    ASSERT_TRUE(now == oldBytes || now == FileBytesOf(songA) || now == FileBytesOf(songB))
        << "round " << round << ": song.txt holds " << (now ? now->size() : 0)
        << " bytes that are neither the old nor a new file";
    ASSERT_EQ(Names(folder_), std::vector<std::string>{"song.txt"})
        << "round " << round << (renaming ? ", killed while renaming" : "")
        << ": a stray file beside song.txt";
  }
  // The hook tests the pointer before it reads the memory, so the pointer has to be null again
  // when later exports rename.
  renameDelay->delayUs.store(0);
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
  ::munmap(renameDelay, sizeof(RenameDelay));
  renameDelay = nullptr;
  RecordProperty("killsWhileRenaming", killsWhileRenaming);
  EXPECT_GE(killsWhileRenaming, kWantedKillsWhileRenaming)
      << "too few kills landed while a rename was held back";
}

TEST_F(SongFileFaultTest, WithoutUnnamedFilesOrLinkingByDescriptorExportsAsWell) {
  // In a child that cannot do one of them, a new file and a replaced one.
  for (const auto refuse : {&RefuseUnnamedFiles, &RefuseLinkingByDescriptor}) {
    SCOPED_TRACE(refuse == &RefuseUnnamedFiles ? "no unnamed files" : "no linking by descriptor");
    std::error_code ignored;
    fs::remove(kSong, ignored);
    // The filter stays with the process that installs it, so each round uses up a child and the
    // test process keeps its system calls.
    const int status = StatusOfChild([refuse] {
      if (!refuse()) return kNoFilter;
      const SongList first = SongWith({"L8 o2C "});
      const SongList second = SongWith({"L16o1C+", "L4 P1  "});
      fs::permissions(".", fs::perms::owner_all);
      // The first export creates the file and the second replaces it, and these may take different
      // ways inside the writer. The mode of 0604 set in between has to survive the second.
      if (!ExportSong(first, kSong).ok || ReadFile(kSong) != FileBytesOf(first)) return 1;
      fs::permissions(kSong, fs::perms(0604));
      if (!ExportSong(second, kSong).ok || ReadFile(kSong) != FileBytesOf(second)) return 1;
      if (fs::status(kSong).permissions() != fs::perms(0604)) return 1;
      return Names(".") == std::vector<std::string>{"song.txt"} ? 0 : 1;
    });
    ASSERT_NE(status, kNoFilter) << "cannot install the seccomp filter";
    EXPECT_EQ(status, 0);
  }
}

TEST_F(SongFileFaultTest, WithoutUnnamedFilesAKilledExportIsCleanedUpByTheNext) {
  const SongList oldSong = SongWith({"L8 o1C "});
  ASSERT_TRUE(ExportSong(oldSong, kSong).ok);
  const std::string newBytes = FileBytesOf(HugeSong('n'));

  // Killed after writing: its hidden file stays, unlocked.
  const pid_t killed = ::fork();
  ASSERT_GE(killed, 0);
  if (killed == 0) {
    // With unnamed files refused, the writer has to use a named hidden file, which a kill leaves
    // behind. This is how the test gets a real leftover instead of a made-up one.
    if (!RefuseUnnamedFiles()) ::_exit(kNoFilter);
    AtomicFileWriter writer(kSong);
    if (!writer.Open().ok || !writer.Write(newBytes).ok) ::_exit(1);
    ::kill(::getpid(), SIGKILL);
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(killed, &status, 0), killed);
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status << " (3: no seccomp filter)";
  const std::vector<std::string> stale = TemporaryNames(folder_);
  ASSERT_EQ(stale.size(), 1u) << "the killed export left its hidden file";
  EXPECT_EQ(ReadFile(stale[0]), newBytes);
  EXPECT_EQ(ReadFile(kSong), FileBytesOf(oldSong));

  // A writer at work, without unnamed files too: it waits between writing
  // and committing until told to go on.
  int ready[2] = {-1, -1};
  int go[2] = {-1, -1};
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  const SongList working = SongWith({"L2 o3B "});
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    if (!RefuseUnnamedFiles()) ::_exit(kNoFilter);
    AtomicFileWriter atomic(kSong);
    if (!atomic.Open().ok || !atomic.Write(FileBytesOf(working)).ok) ::_exit(1);
    char byte = 'r';
    // The commit waits for the parent's byte, whose value does not matter.
    if (::write(ready[1], &byte, 1) != 1 || ::read(go[0], &byte, 1) != 1) ::_exit(1);
    ::_exit(atomic.Commit().ok ? 0 : 1);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the writer at work never got ready";
  // The leftover of the killed writer and the file of the one at work.
  ASSERT_EQ(TemporaryNames(folder_).size(), 2u);

  // Runs in the test process, which has no filter, and has to tell the two hidden files apart: the
  // writer at work still holds its own, while the lock of the killed one went with the process.
  const SongList next = SongWith({"L4 o2E "});
  ASSERT_TRUE(ExportSong(next, kSong).ok);
  EXPECT_EQ(ReadFile(kSong), FileBytesOf(next));
  const std::vector<std::string> left = TemporaryNames(folder_);
  ASSERT_EQ(left.size(), 1u) << "the leftover goes, the writer's file stays";
  // One name is left, and it must not be the leftover's.
  EXPECT_NE(left[0], stale[0]);

  ASSERT_EQ(::write(go[1], &byte, 1), 1);
  ASSERT_EQ(::waitpid(writer, &status, 0), writer);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  // The waiting writer commits last, so its song replaces the one exported in between, and its
  // hidden file is gone too.
  EXPECT_EQ(ReadFile(kSong), FileBytesOf(working));
  EXPECT_EQ(Names(folder_), std::vector<std::string>{"song.txt"});
  for (const int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
}

TEST_F(SongFileFaultTest, AnExportRemovesOnlyUnlockedHiddenFilesOfItsOwn) {
  fs::create_directory("hidden-folder-target");
  WriteFile("victim", "victim");
  struct Planted {
    std::string name;
    std::function<void(const std::string&)> make;
    // Whether the next export is expected to delete it.
    bool removed;
  };
  const auto regular = [](const std::string& name) { WriteFile(name, "left over"); };
  // To be removed, a name must be the file's own prefix and exactly 12 letters or digits, and it
  // must be a regular, unlocked file of the same user. Each row to be spared breaks one of these:
  // 11 or 13 characters, a "-", no leading dot, another file's name, or a folder, link or pipe.
  std::vector<Planted> planted = {
      {".song.txt.AAAAAAAAAAAA", regular, true},
      {".song.txt.Zz09Zz09Zz09", regular, true},
      {".song.txt.BBBBBBBBBBBB", regular, false},  // locked below: a writer at work
      {".song.txt.CCCCCCCCCCC", regular, false},
      {".song.txt.CCCCCCCCCCCCC", regular, false},
      {".song.txt.CCCCCCCCCCC-", regular, false},
      {"song.txt.DDDDDDDDDDDD", regular, false},
      {".other.txt.EEEEEEEEEEEE", regular, false},
      {".song.txt.FFFFFFFFFFFF", [](const std::string& name) { fs::create_directory(name); },
       false},
      {".song.txt.GGGGGGGGGGGG",
       [](const std::string& name) { fs::create_symlink("victim", name); }, false},
      {".song.txt.HHHHHHHHHHHH", [](const std::string& name) { ::mkfifo(name.c_str(), 0644); },
       false},
  };
  // Only root can give a file away. Root could delete this one too, so it stays because the export
  // looks at the owner, not because the deletion is refused.
  if (::geteuid() == 0) {
    planted.push_back({".song.txt.IIIIIIIIIIII",
                       [&regular](const std::string& name) {
                         regular(name);
                         ASSERT_EQ(::chown(name.c_str(), kNobody, kNobody), 0);
                       },
                       false});
  }
  std::vector<std::string> expected = {"hidden-folder-target", "song.txt", "victim"};
  for (const Planted& file : planted) {
    file.make(file.name);
    if (!file.removed) expected.push_back(file.name);
  }
  // Names returns its list sorted, so the expected one has to be in the same order.
  std::sort(expected.begin(), expected.end());
  const int lockedFd = ::open(".song.txt.BBBBBBBBBBBB", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(lockedFd, 0);
  // A flock belongs to this opening of the file, so it holds against another opening in the same
  // process too, and the export finds it taken although it runs in this process.
  ASSERT_EQ(::flock(lockedFd, LOCK_EX), 0);

  const SongList song = SongWith({"L8 o2C "});
  ASSERT_TRUE(ExportSong(song, kSong).ok);
  ::close(lockedFd);
  EXPECT_EQ(ReadFile(kSong), FileBytesOf(song));
  EXPECT_EQ(Names(folder_), expected);
  // The planted link to it was neither followed nor written through.
  EXPECT_EQ(ReadFile("victim"), "victim");
}

TEST_F(SongFileFaultTest, KilledAtRandomPointsTheFileIsAlwaysWhole) {
  // The two songs differ in each entry, so a file put together from both, or cut short, equals
  // neither.
  const SongList songA = HugeSong('a');
  const SongList songB = HugeSong('b');
  const std::string bytesA = FileBytesOf(songA);
  const std::string bytesB = FileBytesOf(songB);
  const std::string oldBytes = "\"L8 o1C \"\r\n";
  WriteFile(kSong, oldBytes);

  // Unless enough kills landed inside an export, the test proved nothing, so
  // it goes on until they have.
  constexpr int kMaxRounds = 300;
  constexpr int kWantedKillsInsideExport = 20;
  KilledExports exports(songA, songB, 20240601);
  int killsInsideExport = 0;
  bool sawNewFile = false;
  for (int round = 0; round < kMaxRounds; ++round) {
    // Usually ends here, once both conditions hold; 300 rounds are the limit for a machine where
    // the kills keep missing.
    if (killsInsideExport >= kWantedKillsInsideExport && sawNewFile) break;
    const std::optional<bool> inside = exports.KillOne();
    ASSERT_TRUE(inside.has_value());
    if (*inside) ++killsInsideExport;

    const std::optional<std::string> now = ReadFile(kSong);
    ASSERT_TRUE(now == oldBytes || now == bytesA || now == bytesB)
        << "round " << round << ": song.txt holds " << (now ? now->size() : 0)
        << " bytes that are neither the old nor a new file";
    // Stays true once set. KillOne waits for a whole export before it kills, so the old bytes
    // should not last beyond the first round.
    sawNewFile = sawNewFile || now != oldBytes;
  }
  EXPECT_GE(killsInsideExport, kWantedKillsInsideExport) << "too few kills landed inside an export";
  EXPECT_TRUE(sawNewFile) << "no export ever completed";

  // A short song after two of about 1 MB: a remainder of theirs would show in the bytes, and the
  // load that follows shows the file can be used again.
  const SongList last = SongWith({"L16P16 "});
  ASSERT_TRUE(ExportSong(last, kSong).ok);
  EXPECT_EQ(ReadFile(kSong), FileBytesOf(last));
  EXPECT_EQ(Names(folder_), std::vector<std::string>{"song.txt"})
      << "whatever a kill left, the next export removed";
  SongList loaded;
  ASSERT_TRUE(LoadSong(loaded, kSong).ok);
  EXPECT_EQ(loaded.songList[1], "L16P16 ");
}

}  // namespace
}  // namespace zivolo
