// The 8 x 16 character set: one glyph for each of the 256 byte values, in code
// page 437 order. Row 0 is the top; bit 7 of a row byte is the leftmost pixel.
// The table is generated at build time from GNU Unifont.
#pragma once

#include <array>
#include <cstdint>

namespace zivolo {

using Glyph = std::array<uint8_t, 16>;
extern const std::array<Glyph, 256> kCp437Glyphs;

}  // namespace zivolo
