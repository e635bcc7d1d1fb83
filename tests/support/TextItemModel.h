// A second, deliberately plain reading of the text-item rules, for checking
// the streaming reader against: it takes the whole input at once, keeps
// everything, applies each rule literally, and only at the end cuts the item
// to what a song can hold. Slow and unbounded, but easy to believe.
// A UTF-16 or UTF-32 file (by its mark) has no item here.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "songfile/TextItemReader.h"

namespace zivolo::model {

inline constexpr std::size_t kSongChars = 7000;

// UTF-16 or UTF-32, by its byte-order mark.
inline bool WideMarked(std::string_view raw) {
  using std::string_view_literals::operator""sv;
  return raw.starts_with("\xFF\xFE") || raw.starts_with("\xFE\xFF") ||
         raw.starts_with("\0\0\xFE\xFF"sv);
}

// The whole item, however long.
inline std::optional<std::string> WholeTextItem(std::string_view raw) {
  if (WideMarked(raw)) return std::nullopt;
  if (raw.starts_with("\xEF\xBB\xBF")) raw.remove_prefix(3);
  std::string bytes;
  for (const char c : raw) {
    if (c != '\0') bytes += c;
  }
  std::size_t start = 0;
  while (start < bytes.size() && bytes[start] == ' ') ++start;
  if (start == bytes.size()) return std::nullopt;

  std::string item;
  if (bytes[start] == '"') {
    const std::size_t close = bytes.find('"', start + 1);
    item =
        bytes.substr(start + 1, close == std::string::npos ? std::string::npos : close - start - 1);
  } else {
    for (std::size_t i = start; i < bytes.size(); ++i) {
      const char c = bytes[i];
      // A CR LF blank line before the item's first character but blanks goes
      // whole, as a LF alone does.
      const bool onlyBlanks = item.find_first_not_of(' ') == std::string::npos;
      if (c == '\r' && onlyBlanks && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
        ++i;
        continue;
      }
      const bool afterLineFeed = i > 0 && bytes[i - 1] == '\n';
      if (c == ',' || (c == '\r' && !afterLineFeed)) break;
      if (c != '\n') item += c;
    }
    while (!item.empty() && item.back() == ' ') item.pop_back();
  }
  return item;
}

// The item is quoted, its closing quote in the file.
inline bool ClosedQuotedItem(std::string_view raw) {
  if (WideMarked(raw)) return false;
  if (raw.starts_with("\xEF\xBB\xBF")) raw.remove_prefix(3);
  const std::size_t first = raw.find_first_not_of(std::string_view(" \0", 2));
  return first != std::string_view::npos && raw[first] == '"' &&
         raw.find('"', first + 1) != std::string_view::npos;
}

// What a song can hold of the item.
inline std::optional<std::string> TextItem(std::string_view raw) {
  std::optional<std::string> item = WholeTextItem(raw);
  if (item) item->resize(std::min(item->size(), kSongChars));
  return item;
}

// The item's characters past what a song can hold.
inline std::size_t LeftOutChars(std::string_view raw) {
  const std::optional<std::string> item = WholeTextItem(raw);
  return item && item->size() > kSongChars ? item->size() - kSongChars : 0;
}

// The real streaming reader, fed `bytes` in pieces of `chunk` bytes; what
// it kept, and in `leftOut` what it counted past that.
inline std::optional<std::string> ReadInChunks(std::string_view bytes, std::size_t chunk,
                                               std::size_t* leftOut = nullptr) {
  TextItemReader reader;
  while (!bytes.empty() && !reader.Decided()) {
    const std::size_t size = std::min(chunk, bytes.size());
    reader.Feed(bytes.substr(0, size));
    bytes.remove_prefix(size);
  }
  reader.Finish();
  if (leftOut != nullptr) *leftOut = reader.LeftOutChars();
  if (!reader.FoundItem()) return std::nullopt;
  return reader.Item();
}

}  // namespace zivolo::model
