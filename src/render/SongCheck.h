// Which entries of a song the player would reject, found without playing:
// each entry read by the player's own rules (CheckMusicString), so a listed
// fault is exactly where playback stops reading that entry.
#pragma once

#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

namespace zivolo {

int CountInvalidEntries(std::span<const std::string> entries);

// One line per invalid entry, in slot order:
//   slot 3: "L8 o9C " at index 4: octave out of range 0..6
// (the index counts from 0 within the entry), then a closing line:
// "2 of 12 entries are not valid music strings", or "12 entries, all valid".
// Returns the number of invalid entries.
int WriteSongCheck(std::span<const std::string> entries, std::ostream& out);

// "1 entry", "2 entries".
std::string CountOfEntries(int count);

}  // namespace zivolo
