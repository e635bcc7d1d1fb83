// Where the clickable controls are: five parallel arrays with the indices
// 0..100 and the count of registered controls. Entries 1..hitCount hold the
// clickable controls in drawing order; entry 0 stays all zero and never hits.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zivolo {

inline constexpr int kHitTableSize = 101;  // indices 0..100

class HitTable {
 public:
  // Stores one entry. An index outside 0..100 ends the program with
  // "Subscript out of range" (throws FatalError).
  void Store(int index, int16_t left, int16_t top, int16_t width, int16_t height,
             std::string_view caption);
  // Appends: hitCount + 1, then Store at that index.
  void Register(int16_t left, int16_t top, int16_t width, int16_t height, std::string_view caption);

  // The click test: searches from hitCount down to 0 and returns the first
  // index whose rectangle strictly contains (x, y), or -1.
  int Find(int16_t x, int16_t y) const;

  std::array<int16_t, kHitTableSize> left{};
  std::array<int16_t, kHitTableSize> top{};
  std::array<int16_t, kHitTableSize> width{};
  std::array<int16_t, kHitTableSize> height{};
  std::array<std::string, kHitTableSize> caption{};
  int16_t hitCount = 0;
};

}  // namespace zivolo
