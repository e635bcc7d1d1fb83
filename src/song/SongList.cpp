#include "song/SongList.h"

#include <algorithm>

namespace zivolo {

SongList::SongList() = default;

SongList SongList::Holding(std::span<const std::string> entries) {
  SongList song;
  std::copy_n(entries.begin(), std::min<std::size_t>(entries.size(), kLastSlot),
              song.songList.begin() + kFirstSlot);
  return song;
}

void SongList::PutEntry(std::string_view noteField) {
  std::string& slot = songList[cursorPos];
  slot = currentLength;
  slot += noteField;
  // The table ends at slot 1000: a put there overwrites it and the cursor stays.
  cursorPos = std::min<int16_t>(cursorPos + 1, kLastSlot);
}

void SongList::EmptyAtCursor() {
  songList[cursorPos].clear();
}

void SongList::EmptyAndStepBack() {
  songList[cursorPos].clear();
  cursorPos = std::max<int16_t>(cursorPos - 1, 0);
}

void SongList::ClearSong() {
  for (int slot = kFirstSlot; slot <= kLastSlot; ++slot) songList[slot].clear();
  cursorPos = kFirstSlot;
}

void SongList::StepBack() {
  // Stepping back wraps inside the visible grid; from 0 there is nothing
  // before slot 1, so it behaves as from slot 1.
  if (cursorPos <= kFirstSlot) cursorPos = kGridSlots + 1;
  --cursorPos;
}

void SongList::StepForward() {
  if (cursorPos == kGridSlots) cursorPos = 0;
  cursorPos = std::min<int16_t>(cursorPos + 1, kLastSlot);
}

std::span<const std::string> SongList::Entries() const {
  const auto first = songList.begin() + kFirstSlot;
  return {first, std::find_if(first, songList.end(),
                              [](const std::string& slot) { return slot.empty(); })};
}

}  // namespace zivolo
