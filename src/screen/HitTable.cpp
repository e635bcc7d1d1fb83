#include "screen/HitTable.h"

#include <algorithm>

#include "platform/FatalError.h"

namespace zivolo {

namespace {

// Where a store into the table is reported when its index is out of range.
constexpr uint32_t kStoreAddress = 0x0F3A01C4;

}  // namespace

void HitTable::Store(int index, int16_t leftPx, int16_t topPx, int16_t widthPx, int16_t heightPx,
                     std::string_view text) {
  if (index < 0 || index >= kHitTableSize)
    throw FatalError("Subscript out of range", kStoreAddress);
  const auto slot = static_cast<std::size_t>(index);
  left[slot] = leftPx;
  top[slot] = topPx;
  width[slot] = widthPx;
  height[slot] = heightPx;
  caption[slot] = text;
}

void HitTable::Register(int16_t leftPx, int16_t topPx, int16_t widthPx, int16_t heightPx,
                        std::string_view text) {
  ++hitCount;
  Store(hitCount, leftPx, topPx, widthPx, heightPx, text);
}

int HitTable::Find(int16_t x, int16_t y) const {
  // Strict on all four sides: the pixel row and column on a control's top
  // and left edges do not count, and entry 0 (all zero) can never match.
  // A failed registration may have counted one entry past the table.
  const int highest = std::min<int>(hitCount, kHitTableSize - 1);
  for (int index = highest; index >= 0; --index) {
    const auto slot = static_cast<std::size_t>(index);
    if (x > left[slot] && x < left[slot] + width[slot] && y > top[slot] &&
        y < top[slot] + height[slot]) {
      return index;
    }
  }
  return -1;
}

}  // namespace zivolo
