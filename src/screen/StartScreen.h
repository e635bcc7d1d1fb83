// The whole start-up picture: the screen cleared, the song grid in full, the
// title line on row 30, then every control of the layout (which fills the
// HitTable).
#pragma once

namespace zivolo {

class Display;
class HitTable;
class SongList;

inline constexpr const char* kTitleLine = "Zivolo : v1.0";

void DrawStartScreen(const SongList& song, HitTable& hitTable, Display& display);

}  // namespace zivolo
