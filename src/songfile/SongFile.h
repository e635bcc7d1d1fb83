// "song.txt": the song as one quoted line, and back.
//
// Export writes a double quote, the entries of slots 1.. up to the first
// empty slot (never past slot 1000) with nothing between them, a double
// quote, CR LF. The new file is written beside the old one and renamed over
// it only when complete, so a failed export leaves the old file as it was.
//
// Load reads one text item from the start of the file and puts its
// 7-character pieces into slots 1, 2, ...; later slots keep their contents.
// Nothing in the song changes unless the whole item was read.
#pragma once

#include <filesystem>
#include <string>

namespace zivolo {

class SongList;

inline constexpr const char* kSongFileName = "song.txt";

struct FileResult {
  bool ok = true;
  std::string error;  // why not, for stderr: "song.txt: No such file or directory"
};

// The song text: slots 1.. up to the first empty one, concatenated.
std::string BuildExportText(const SongList& song);
FileResult ExportSong(const SongList& song, const std::filesystem::path& file);

// The first text item of `bytes` by the reading rules (quoted or unquoted).
std::string ReadTextItem(std::string_view bytes);
FileResult LoadSong(SongList& song, const std::filesystem::path& file);

}  // namespace zivolo
