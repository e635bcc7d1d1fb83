/*
 * Runs CheckMusicString over the entries, either to count the failures or to print them with a
 * closing line. WriteSongCheck does its own checking instead of calling CountInvalidEntries, as it
 * needs each result for the fault text.
 */
#include "render/SongCheck.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

#include "music/MusicPlayer.h"
#include "song/SongList.h"

namespace zivolo {

namespace {

bool IsValid(const std::string& entry) {
  return CheckMusicString(entry).ok;
}

}  // namespace

int CountInvalidEntries(std::span<const std::string> entries) {
  return static_cast<int>(std::count_if(entries.begin(), entries.end(),
                                        [](const std::string& entry) { return !IsValid(entry); }));
}

int WriteSongCheck(std::span<const std::string> entries, std::ostream& out) {
  int invalid = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const PlayResult result = CheckMusicString(entries[i]);
    if (result.ok) continue;
    ++invalid;
    // The span counts from 0, the slots from kFirstSlot.
    out << "slot " << i + kFirstSlot << ": " << QuotedFault(entries[i], result) << '\n';
  }
  const int total = static_cast<int>(entries.size());
  if (invalid == 0) {
    // An empty song ends here too, as "0 entries, all valid".
    out << CountOfEntries(total) << ", all valid\n";
  } else {
    // The verb follows the invalid count and the noun the total: 1 of 12 entries is, 2 of 12
    // entries are.
    out << invalid << " of " << CountOfEntries(total)
        << (invalid == 1 ? " is not a valid music string\n" : " are not valid music strings\n");
  }
  return invalid;
}

std::string CountOfEntries(int count) {
  return std::to_string(count) + (count == 1 ? " entry" : " entries");
}

}  // namespace zivolo
