// The song grid: slots 1..192 as 12 columns of 16 rows in the upper left of
// the screen, each cell a marker column and the 4-character note field in the
// colour of the entry's length code. It draws what it is given: the table of
// slots (from slot 0) and the cursor.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace zivolo {

class Display;

inline constexpr int kGridColumns = 12;
inline constexpr int kGridRows = 16;
inline constexpr int kGridCells = kGridColumns * kGridRows;  // slots 1..192

enum class GridDraw : uint8_t {
  kFull,         // every cell: placeholder, text, marker
  kMarkersOnly,  // the 192 markers alone, so the "*" follows the cursor
};

// `slots[i]` is slot i; a slot past the end of `slots` shows as empty. The
// cell of slot `cursorPos` is marked; with 0 or above 192 none is.
void DrawSongGrid(GridDraw mode, std::span<const std::string> slots, int cursorPos,
                  Display& display);

}  // namespace zivolo
