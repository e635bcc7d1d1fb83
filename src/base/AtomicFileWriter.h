// Replaces a file as a whole, so that at every moment, whatever happens (a
// full disk, a missing permission, the process killed, the machine losing
// power once the new content is on disk), the file holds either its complete
// old content or the complete new one.
//
// The new content goes into a fresh file beside the target, in the same
// folder, that has no name while it is written (O_TMPFILE), so a process
// killed at any moment before the end leaves nothing behind. Once it is
// complete and flushed to disk it gets its name: the target's own, linked in
// one step, when there is no target yet. Otherwise no call of the kernel puts
// an unnamed file in the place of a named one, so it is linked under a hidden
// name no other process can predict ("." + the target's name + "." + 12
// random letters and digits) and renamed over the target in the very next
// call. Those two calls are made by a small child process of their own
// (vfork), which a kill of the writer does not reach: it finishes the rename
// even when the writer is killed in between, and blocks every signal it can.
// Only a kill of that child itself (say, of the whole process group with
// SIGKILL) or a power loss between the two calls leaves the hidden file, with
// the complete new content. On any failure the fresh file goes and the target
// stays as it was.
//
// Where the file system (or the kernel) has no unnamed files, or a file
// cannot be given a name from its descriptor, the fresh file is created
// under its hidden name from the start; a kill while it is written leaves it.
// A hidden file is locked (flock) as long as it has its name and its writer
// lives; every successful replacement removes the unlocked hidden files of
// the same target that belong to the user: the next replacement cleans up
// after one that was killed, and never touches the file of a writer still at work.
//
// What a user expects of "replace this file" is kept: a replaced file keeps
// its permissions (and, where the process may set it, its owner); a new one
// gets 0666 less the umask, as any created file does. A file without write
// permission is refused rather than replaced behind the user's back.
//
// A symbolic link is written through (the file it names is replaced and the
// link stays) only where the kernel's protection of links in shared folders
// (protected_symlinks) would follow it: the link is the user's own, or its
// folder is not both sticky and writable by all (as /tmp is), or the link
// belongs to the folder's owner. Any other link, one planted by another user
// in a shared folder, is refused by name ("another user's link in a shared
// folder"), never followed: the file it names is not the user's to replace
// through it. A link to something that is not a regular file is refused too.
//
// The rule is the writer's own, whatever the kernel's setting, and it judges
// every link met on the way, those that stand for a folder of the path too
// (`/shared/dir/out.wav` with `/shared/dir` another user's link is refused):
// the folders are opened one at a time, each relative to the one before, and
// the file is replaced relative to the last one, held open, so no folder can
// be swapped for a link between the check and the rename.
//
// A writer may be told to keep the file it replaces (ReplaceRules::keep),
// right before the new one takes its place; what a caller keeps, and where,
// is the caller's own.
//
// A writer may be told of a file it must never replace (ReplaceRules::input,
// the file a conversion reads): it is refused where the path leads to it,
// checked once more right before the rename, in the same call of the child
// that makes it, and after it, so no other process turning the name into a
// link to it at any moment gets it replaced.
//
// Errors name the file as given; a folder that refuses the new file (no
// permission to write in it, an immutable folder) is named itself, and a
// refused link by its own path.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/FileResult.h"
#include "base/UniqueFd.h"

namespace zivolo {

// Keeps the file about to be replaced, `name` in the folder open on
// `folder` (known to the user as `folderPath`), before the file open on
// `replacement` takes its place; called at every commit, so `name` may
// name nothing yet. Returns "" when it was kept or needs no keeping, else
// why it was not kept: a line that stops nothing.
using KeepOldFile = std::function<std::string(
    int folder, const std::string& name, const std::filesystem::path& folderPath, int replacement)>;

struct ReplaceRules {
  // The file this names (through links, as a reader opens it) is never
  // replaced nor written through; refused with `inputWhy`. Empty: none.
  std::filesystem::path input;
  std::string inputWhy;
  // Empty: nothing is kept.
  KeepOldFile keep;
  // A path that leads to a pipe or a terminal (/dev/stdout, /proc/self/fd/1)
  // is written as a stream (OpenStream); without this, refused as any file
  // that is not a regular one.
  bool streams = false;
  // A line to tell that does not stop the replacement (a file that could not
  // be kept); without it, Commit's result carries it as its notice.
  std::function<void(const std::string&)> notice;
};

class AtomicFileWriter {
 public:
  // `file` names the file to replace; error messages name it as given.
  explicit AtomicFileWriter(std::filesystem::path file, ReplaceRules rules = {});
  // An uncommitted new file is removed; the target is untouched.
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  // Checks the target and creates the new file beside it.
  FileResult Open();
  // Where the rules take streams and the path leads to a pipe or a terminal:
  // opens it for writing and gives its descriptor in `stream`; otherwise
  // leaves `stream` closed and changes nothing. Errors as Open's.
  FileResult OpenStream(UniqueFd& stream);
  FileResult Write(std::string_view bytes);
  // Flushes the new file to disk and puts it in the target's place. The one
  // error that comes after the rename, the folder failing to flush, means the
  // new content is in place but might not survive a power loss.
  FileResult Commit();

  // The new file's descriptor (open for reading and writing) from Open until
  // Commit or a failure, for a writer that needs one of its own (dup it);
  // -1 otherwise.
  int Descriptor() const { return temporary_.Get(); }

 private:
  struct TargetInfo {
    bool exists = false;
    mode_t permissions = 0;
    uid_t owner = 0;
    gid_t group = 0;
  };

  // Opens the folder `folder` (relative to `at`, a folder's descriptor) as
  // the one the new file goes in, one folder at a time, judging each link met
  // by the rule above; `shownBase` is what messages put before `folder`.
  FileResult OpenFolder(int at, const std::filesystem::path& folder,
                        const std::filesystem::path& shownBase);
  // Opens the target's folder, follows its links and checks the target.
  FileResult Resolve(TargetInfo& info);
  // A link in /proc that names an open file (a descriptor's entry) says
  // what it is in words, not by a path: judged by what it opens.
  FileResult FollowProcessLink(const std::filesystem::path& shownLink, bool& isStream);
  // The rules' input is not where the path leads.
  FileResult CheckNotInput(const struct stat& target);
  // Follows links at the target's place by the rule above, leaving
  // `folder_` and `targetName_` at the file that is to be replaced.
  FileResult FollowLinks();
  // `becameLink`: the name is a link now, made since FollowLinks looked.
  FileResult CheckTarget(TargetInfo& info, bool& becameLink);
  FileResult CreateTemporary(const TargetInfo& info);
  // Leaves `temporary_` closed where unnamed files cannot be had here.
  FileResult CreateUnnamed();
  FileResult CreateNamed();
  FileResult CopyOwnerAndMode(const TargetInfo& info);
  // Gives the unnamed file `name`; 0 or an errno value.
  int LinkUnnamed(const char* name) const;
  // Links the unnamed file as `hidden` and renames it over the target, in a
  // child of its own where one can be had; see LinkAndRename for the result.
  int LinkAndRenameOverTarget(const char* hidden) const;
  // 0, kLinkFailed + errno, or kRenameFailed + errno.
  int LinkAndRename(const char* hidden) const;
  // The new file under the target's name: linked there, or renamed over it.
  FileResult PutInPlace();
  // Unlocked hidden files of this target, left by writers that were killed.
  void RemoveLeftovers();
  // Keeps the file about to be replaced by the rules' `keep`.
  void KeepOld();
  void Notice(const std::string& line);
  // Removes the new file and returns the error for the target, or for its
  // folder where the folder is what refused.
  FileResult Fail(int errorNumber);
  FileResult Fail(std::string_view why);
  FileResult FailInFolder(int errorNumber);
  void Discard();

  std::filesystem::path file_;
  ReplaceRules rules_;
  // The target, once resolved, is a pipe or a terminal.
  bool targetIsStream_ = false;
  // The rules' input, held from Open on (O_PATH), so that it is known by
  // its inode whatever its name comes to name.
  UniqueFd input_;
  // Why Commit succeeded with a line: what could not be kept.
  std::string notice_;
  // The folder of the file to replace, as a path for messages.
  std::filesystem::path folderPath_;
  std::string targetName_;
  UniqueFd folder_;
  bool canSyncFolder_ = false;
  bool targetExisted_ = false;
  // The hidden name of the new file, while it has one.
  std::string temporaryName_;
  UniqueFd temporary_;
  // The unnamed file's entry in /proc, which names it while it has no name.
  std::string ownEntry_;
  FileResult status_;
};

// Replaces `file` with exactly `content` by the rules above.
FileResult ReplaceFile(const std::filesystem::path& file, std::string_view content,
                       ReplaceRules rules = {});

}  // namespace zivolo
