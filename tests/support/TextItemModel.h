// A second, deliberately plain reading of the text-item rules, for checking
// the streaming reader against: it takes the whole input at once, keeps
// everything, applies each rule literally, and only at the end cuts the item
// to what a song can hold. Slow and unbounded, but easy to believe.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "songfile/TextItemReader.h"

namespace zivolo::model {

inline constexpr std::size_t kSongChars = 7000;

inline std::optional<std::string> TextItem(std::string_view raw) {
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
      const bool afterLineFeed = i > 0 && bytes[i - 1] == '\n';
      if (c == ',' || (c == '\r' && !afterLineFeed)) break;
      if (c != '\n') item += c;
    }
    while (!item.empty() && item.back() == ' ') item.pop_back();
  }
  return item.substr(0, kSongChars);
}

// The real streaming reader, fed `bytes` in pieces of `chunk` bytes.
inline std::optional<std::string> ReadInChunks(std::string_view bytes, std::size_t chunk) {
  TextItemReader reader;
  while (!bytes.empty() && !reader.Decided()) {
    const std::size_t size = std::min(chunk, bytes.size());
    reader.Feed(bytes.substr(0, size));
    bytes.remove_prefix(size);
  }
  reader.Finish();
  if (!reader.FoundItem()) return std::nullopt;
  return reader.Item();
}

}  // namespace zivolo::model
