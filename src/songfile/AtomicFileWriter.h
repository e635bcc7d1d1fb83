// Replaces a file as a whole, so that at every moment, whatever happens (a
// full disk, a missing permission, the process killed, the machine losing
// power once the new content is on disk), the file holds either its complete
// old content or the complete new one.
//
// The new content goes into a fresh file beside the target, in the same
// folder, under a hidden name no other process can predict or create first;
// it is written in full and flushed to disk, then renamed over the target and
// the folder flushed. On any failure the fresh file is removed and the target
// stays as it was.
//
// What a user expects of "replace this file" is kept: a replaced file keeps
// its permissions (and, where the process may set it, its owner); a new one
// gets 0666 less the umask, as any created file does. A file without write
// permission is refused rather than replaced behind the user's back. A
// symbolic link is written through: the file it names is replaced and the
// link stays; a link to something that is not a regular file is refused.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "songfile/FileResult.h"
#include "songfile/UniqueFd.h"

namespace zivolo {

class AtomicFileWriter {
 public:
  // `file` names the file to replace; error messages name it as given.
  explicit AtomicFileWriter(std::filesystem::path file);
  // An uncommitted new file is removed; the target is untouched.
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  // Checks the target and creates the new file beside it.
  FileResult Open();
  FileResult Write(std::string_view bytes);
  // Flushes the new file to disk and puts it in the target's place. The one
  // error that comes after the rename, the folder failing to flush, means the
  // new content is in place but might not survive a power loss.
  FileResult Commit();

  // The new file while it is being written; empty before Open and after
  // Commit or a failure.
  std::filesystem::path TemporaryPath() const;

 private:
  struct TargetInfo {
    bool exists = false;
    mode_t permissions = 0;
    uid_t owner = 0;
    gid_t group = 0;
  };

  FileResult OpenFolder();
  FileResult CheckTarget(TargetInfo& info);
  FileResult CreateTemporary(const TargetInfo& info);
  // Removes the new file and returns the error for the target.
  FileResult Fail(int errorNumber);
  FileResult Fail(std::string_view why);
  void Discard();

  std::filesystem::path file_;
  std::filesystem::path folderPath_;
  std::string targetName_;
  UniqueFd folder_;
  bool canSyncFolder_ = false;
  std::string temporaryName_;
  UniqueFd temporary_;
  FileResult status_;
};

// Replaces `file` with exactly `content` by the rules above.
FileResult ReplaceFile(const std::filesystem::path& file, std::string_view content);

}  // namespace zivolo
