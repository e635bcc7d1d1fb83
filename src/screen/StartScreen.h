// The whole start-up picture: the screen cleared, the song grid in full, the
// title line on row 30, then every control of the layout (which fills the
// HitTable).
#pragma once

#include <span>
#include <string>

namespace zivolo {

class Display;
class HitTable;

inline constexpr const char* kTitleLine = "Zivolo : v1.0";

// `slots` and `cursorPos` as for DrawSongGrid.
void DrawStartScreen(std::span<const std::string> slots, int cursorPos, HitTable& hitTable,
                     Display& display);

}  // namespace zivolo
