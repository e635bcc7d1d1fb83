// Reads the first text item of a file, fed in chunks as they come from the
// file, and says as soon as the rest of the file cannot change the result.
//
// The reading rules: blanks (spaces) before the item are skipped. A double
// quote starts a quoted item: every byte up to the next double quote (blanks,
// commas, CR and LF included), or to the end of the file without one.
// Otherwise the item runs up to the first comma, the first CR that does not
// directly follow a LF, or the end of the file; LFs inside it are dropped and
// the blanks at its end removed. Bytes of value 0 are dropped everywhere, as if
// they were not in the file (so "LF, 0, CR" is a CR directly after a LF).
//
// Only the first `kMaxItemChars` characters of an item can ever reach the
// song, so only those are kept: memory stays bounded whatever the file holds,
// and reading stops once those characters are certain.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "song/SongList.h"

namespace zivolo {

// One piece per slot of the song, 7 characters each.
inline constexpr std::size_t kMaxItemChars = kLastSlot * kEntryLength;

class TextItemReader {
 public:
  // Takes the next bytes of the file. Returns true once the item is decided:
  // the bytes after these are not needed (further calls are ignored).
  bool Feed(std::string_view bytes);
  // The file has ended.
  void Finish();

  bool Decided() const { return state_ == State::kDecided; }
  // False when the file ended before any character of the item: it was empty
  // or held nothing but blanks (and bytes of value 0).
  bool FoundItem() const { return foundItem_; }
  // The item's first `kMaxItemChars` characters; complete once Decided().
  const std::string& Item() const { return item_; }

 private:
  enum class State { kBeforeItem, kQuoted, kUnquoted, kDecided };

  // Each returns how many bytes of `bytes` it used.
  std::size_t SkipBlanks(std::string_view bytes);
  std::size_t ReadQuoted(std::string_view bytes);
  std::size_t ReadUnquoted(std::string_view bytes);
  // Unquoted item with `kMaxItemChars` kept and a blank last: only whether
  // anything but blanks follows before the item ends decides those blanks.
  std::size_t ReadBlanksPastLimit(std::string_view bytes);
  // An unquoted item ended: its trailing blanks go.
  void EndUnquoted();
  bool ItemFull() const { return item_.size() == kMaxItemChars; }
  // An unquoted item ends at a comma or at a carriage return that does not
  // directly follow a line feed.
  bool EndsUnquoted(char c) const;

  State state_ = State::kBeforeItem;
  bool foundItem_ = false;
  // The last byte read, not counting bytes of value 0, was a LF.
  bool afterLineFeed_ = false;
  std::string item_;
};

}  // namespace zivolo
