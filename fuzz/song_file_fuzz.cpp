// Fuzzes the song file reader: the first text item of any bytes, read whole
// and in chunks, split into the song's slots.
//
// Checked on every input: the streaming reader agrees with the plain model
// of the reading rules, however the bytes are cut into chunks, in the item it
// keeps and in the characters it counts past those; the item holds
// no byte of value 0 and at most 7000 characters; the load writes at most
// 1000 pieces of at most 7 characters each, from slot 1, and never slot 0.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "../tests/support/TextItemModel.h"
#include "song/SongList.h"
#include "songfile/SongFile.h"
#include "songfile/TextItemReader.h"

namespace {

using zivolo::kEntryLength;
using zivolo::kFirstSlot;
using zivolo::kLastSlot;

constexpr std::string_view kUntouched = "\x01untouched";

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::optional<std::string> item = zivolo::ReadTextItem(bytes);
  Check(item == zivolo::model::TextItem(bytes));
  // The first byte picks a chunk size, so chunk edges fall everywhere.
  const std::size_t chunk = size == 0 ? 1 : 1 + data[0] % 97;
  std::size_t leftOutChars = 0;
  Check(zivolo::model::ReadInChunks(bytes, chunk, &leftOutChars) == item);
  Check(leftOutChars == zivolo::model::LeftOutChars(bytes));
  if (!item) return 0;

  Check(item->size() <= zivolo::kMaxItemChars);
  Check(item->find('\0') == std::string::npos);

  zivolo::SongList song;
  for (std::string& slot : song.songList) slot = kUntouched;
  zivolo::PutLoadedLine(song, *item);
  const std::size_t pieces = (item->size() + kEntryLength - 1) / kEntryLength;
  Check(pieces <= static_cast<std::size_t>(kLastSlot));
  Check(song.songList[0] == kUntouched);
  for (int slot = kFirstSlot; slot <= kLastSlot; ++slot) {
    const std::string& entry = song.songList[slot];
    if (static_cast<std::size_t>(slot) > pieces) {
      Check(entry == kUntouched);
      continue;
    }
    Check(!entry.empty() && entry.size() <= kEntryLength);
    Check(entry.find('\0') == std::string::npos);
    Check(entry == item->substr((slot - 1) * kEntryLength, kEntryLength));
  }
  return 0;
}
