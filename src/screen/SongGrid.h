// The song grid: slots 1..192 as 12 columns of 16 rows in the upper left of
// the screen, each cell a marker column and the 4-character note field in the
// colour of the entry's length code.
#pragma once

#include <cstdint>

namespace zivolo {

class Display;
class SongList;

inline constexpr int16_t kFullRedraw = 0;
inline constexpr int16_t kMarkersOnly = 1;

// mode 0: every cell (placeholder, text, marker); any other mode: only the 192
// markers, so the "*" follows `cursorPos`.
void DrawSongGrid(int16_t mode, const SongList& song, Display& display);

}  // namespace zivolo
