// What a replaced song file is kept as, so that one export too many (an
// EXPORT SONG from an empty screen, a conversion written over the song)
// costs nothing: the old file goes into the user's state folder,
// $XDG_STATE_HOME/zivolo/replaced/ (by default ~/.local/state/zivolo/replaced/),
// before it is replaced, and the last kKeptReplacedFiles stay there.
//
// A kept file is named by the moment it was replaced (UTC, to the
// microsecond, so the names sort by age) and the path it came from, with
// every byte but letters, digits, '.', '-' and '_' written as %XX: no name
// can reach outside the folder, hide itself or hold a control byte. A path
// too long for a name keeps its end, marked with a '+' after the
// time's '_'. The kept file is the user's alone (0600).
//
// Keeping never stops a replacement: whatever fails, the caller goes on and
// tells the line it is given. Nothing is kept when the old file is the same,
// byte for byte, as the new one, or longer than any song file LOAD SONG
// reads (kMaxSongFileBytes).
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/AtomicFileWriter.h"

namespace zivolo {

inline constexpr std::size_t kKeptReplacedFiles = 50;

// $XDG_STATE_HOME/zivolo/replaced, or ~/.local/state/zivolo/replaced (an
// XDG_STATE_HOME that is not an absolute path is passed over, as the XDG
// rules say); empty where there is no home folder either.
std::filesystem::path ReplacedFolder();

// A song file by its content: text LOAD SONG reads a song from, quoted as
// the program writes songs or beginning with a valid music string, within
// kMaxSongFileBytes. What zivolo-render keeps when it replaces a file.
bool IsSongFileText(std::string_view bytes);

// Keeps the file `name` of the folder open on `folder` (known to the user
// as `folderPath`) before the file open on `replacement` takes its place:
// any file when `always`, else only a song file. Returns "" when it was kept
// or needs no keeping, else why it was not kept.
std::string KeepReplacedFile(int folder, const std::string& name,
                             const std::filesystem::path& folderPath, int replacement, bool always);

// Which replaced files a writer keeps.
enum class KeepReplaced {
  kAlways,     // EXPORT SONG: whatever song.txt held
  kSongFiles,  // zivolo-render: the old file when it is a song file
};

// ReplaceRules::keep for a writer that keeps replaced files this way, by
// KeepReplacedFile.
KeepOldFile KeepReplacedFiles(KeepReplaced which);

struct KeptFile {
  std::filesystem::path file;
  std::string replacedAt;  // "2027-01-03 19:45:12 UTC"
  std::string origin;      // the path it came from, as a message shows it
  std::string firstNotes;  // its first entries, as a message shows them
};

// The kept files, newest first; `error` says why the folder could not be
// read (a folder not made yet is no error: nothing kept).
std::vector<KeptFile> ListReplacedFiles(std::string& error);

}  // namespace zivolo
