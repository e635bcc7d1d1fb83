// "song.txt": the song as one quoted line, and back.
//
// Export writes a double quote, the entries of slots 1.. up to the first
// empty slot (never past slot 1000) with nothing between them, a double
// quote, CR LF. The file is replaced as a whole (see AtomicFileWriter.h): a
// failed export leaves the old file as it was, byte for byte.
//
// Load reads one text item from the start of the file (see TextItemReader.h
// for the reading rules) and puts its 7-character pieces into slots 1, 2, ...;
// later slots keep their contents, and the cursor and the length stay. Nothing
// in the song changes unless the whole item was read and the file closed.
// Only the first 1000 pieces fit the song; a longer item loads those and
// says how many it left out. Reading is bounded in bytes (kMaxSongFileBytes,
// music/SongLanguage.h): the count stops there ("over N"), and a file whose
// first 1000 pieces are not certain by then is not a song, however it goes
// on, so a huge or endless file is decided at once.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/AtomicFileWriter.h"
#include "base/FileResult.h"
#include "music/SongLanguage.h"

namespace zivolo {

class SongList;

inline constexpr const char* kSongFileName = "song.txt";

// The song text: slots 1.. up to the first empty one, concatenated.
std::string BuildExportText(const SongList& song);
// The whole file as ExportSong writes it, for a caller that keeps it itself.
std::string SongFileBytes(const SongList& song);
// The rules of EXPORT SONG: the file it replaces is kept (ReplacedSongs.h),
// except on the page, whose song.txt lives in the browser and has a list of
// its own.
ReplaceRules ExportRules();
// A success may carry a line: what could not be kept of the file replaced.
FileResult ExportSong(const SongList& song, const std::filesystem::path& file,
                      ReplaceRules rules = ExportRules());

// The first text item of `bytes` by the reading rules, cut to the first
// 7000 characters (all a song can hold); nullopt when the bytes end before
// any character of the item.
std::optional<std::string> ReadTextItem(std::string_view bytes);
// Piece i (7 characters, the last one shorter) of `loadedLine` into slot i,
// from slot 1, never past slot 1000.
void PutLoadedLine(SongList& song, std::string_view loadedLine);
// Errors: the file cannot be opened or read, is a folder or not a regular
// file, has no byte ("song.txt: file is empty"), holds no item or an empty
// unquoted one ("no song in song.txt"; `""`, the empty song an export writes,
// loads and changes no slot), is UTF-16 or UTF-32, or its first 1000 pieces
// are not certain within
// kMaxSongFileBytes ("song.txt: too long to be a song file"). A load that
// left pieces out succeeds with a line that says how many
// ("song.txt: 5 entries past slot 1000 not loaded").
FileResult LoadSong(SongList& song, const std::filesystem::path& file);
// A song offered to replace the screen's (the page's links, files and ring
// tones): `file` loaded into a clean song, as CLEAR SONG then LOAD SONG would.
// One without an entry, `""` included, is refused ("no song in FILE"): it
// would only empty the screen. `song` is changed only on success.
FileResult LoadOfferedSong(SongList& song, const std::filesystem::path& file);

}  // namespace zivolo
