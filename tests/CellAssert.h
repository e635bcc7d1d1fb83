// Test helper: does a text cell of a Display show a given character?
// Compares all 8 x 16 pixels of the cell with the glyph of the character:
// glyph pixels in the expected colour, every other pixel black.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "platform/Display.h"
#include "platform/Glyphs.h"

namespace zivolo::test {

inline ::testing::AssertionResult CellShows(const Display& display, int row, int column,
                                            char character, int colour) {
  const Glyph& glyph = kCp437Glyphs[static_cast<uint8_t>(character)];
  const int x0 = (column - 1) * kCellWidth;
  const int y0 = (row - 1) * kCellHeight;
  for (int dy = 0; dy < kCellHeight; ++dy) {
    for (int dx = 0; dx < kCellWidth; ++dx) {
      const bool ink = (glyph[static_cast<std::size_t>(dy)] & (0x80U >> dx)) != 0;
      const int expected = ink ? colour : colour::kBlack;
      const int actual = display.Pixel(x0 + dx, y0 + dy);
      if (actual != expected) {
        return ::testing::AssertionFailure()
               << "cell (row " << row << ", column " << column << ") should show '" << character
               << "' in colour " << colour << ", but pixel (" << x0 + dx << ", " << y0 + dy
               << ") is " << actual << " instead of " << expected;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// Each character of `text` in its own cell, from (row, column) rightwards.
inline ::testing::AssertionResult CellsShow(const Display& display, int row, int column,
                                            std::string_view text, int colour) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto result = CellShows(display, row, column + static_cast<int>(i), text[i], colour);
    if (!result) return result;
  }
  return ::testing::AssertionSuccess();
}

// Every pixel of the cell has this one colour.
inline ::testing::AssertionResult CellIsPlain(const Display& display, int row, int column,
                                              int colour) {
  const int x0 = (column - 1) * kCellWidth;
  const int y0 = (row - 1) * kCellHeight;
  for (int dy = 0; dy < kCellHeight; ++dy) {
    for (int dx = 0; dx < kCellWidth; ++dx) {
      const int actual = display.Pixel(x0 + dx, y0 + dy);
      if (actual != colour) {
        return ::testing::AssertionFailure()
               << "cell (row " << row << ", column " << column << ") should be all colour "
               << colour << ", but pixel (" << x0 + dx << ", " << y0 + dy << ") is " << actual;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace zivolo::test
