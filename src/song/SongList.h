// The song: a table of texts with the slots 0..1000, the song cursor and the
// length chosen for new entries.
//
// A song entry is a 7-character text, a length field ("L1 ", "L2 ", "L4 ",
// "L8 " or "L16") followed by a note field (a key or rest caption such as
// "o2C " or "P4  "), so playing an entry is handing its text to the music
// player. The song is the run of non-empty slots from slot 1 up to the first
// empty one. Slot 0 exists but is never shown, played or written to a file.
//
// `cursorPos` is always held within 0..1000, so no slot outside the table is
// ever read or written.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "music/SongLanguage.h"

namespace zivolo {

// The slots the grid shows, 1..192 (the table itself, kFirstSlot..kLastSlot,
// and the entry's width are the song language's).
inline constexpr int16_t kGridSlots = 192;

class SongList {
 public:
  // Create: every slot empty, `currentLength` "L8 ", `cursorPos` 1.
  SongList();
  // The same with `entries` in the slots from 1 on; those past slot 1000 are
  // not kept (a song made elsewhere, such as an imported melody).
  static SongList Holding(std::span<const std::string> entries);

  // Slot `cursorPos` = `currentLength` + `noteField`; the cursor moves on
  // (at slot 1000 it stays).
  void PutEntry(std::string_view noteField);
  // CLEAR: empties slot `cursorPos`.
  void EmptyAtCursor();
  // BACK: empties slot `cursorPos`, then steps back one (not below 0).
  void EmptyAndStepBack();
  // CLEAR SONG: slots 1..1000 empty, cursor 1; slot 0 and the length stay.
  void ClearSong();
  // "<<": 1 becomes 192, anything else goes down by one (0 acts as 1).
  void StepBack();
  // ">>": 192 becomes 1, anything else goes up by one (not past 1000).
  void StepForward();
  // The song: slots 1 up to the first empty one, never past slot 1000. The
  // grid's list, the song file, the check and the renderer all take the song
  // from here.
  std::span<const std::string> Entries() const;
  // Number of entries in the song.
  int SongLength() const { return static_cast<int>(Entries().size()); }

  // The slot under the cursor; never out of the table.
  const std::string& EntryAtCursor() const { return songList[cursorPos]; }

  std::array<std::string, kLastSlot + 1> songList;
  int16_t cursorPos = 1;
  std::string currentLength = "L8 ";
};

}  // namespace zivolo
