#include "screen/StartScreen.h"

#include "platform/Display.h"
#include "screen/ControlLayout.h"
#include "screen/SongGrid.h"

namespace zivolo {

namespace {

constexpr int kTitleRow = 30;
constexpr int kTitleColumn = 1;

}  // namespace

void DrawStartScreen(std::span<const std::string> slots, int cursorPos, HitTable& hitTable,
                     Display& display) {
  display.ClearScreen();
  DrawSongGrid(GridDraw::kFull, slots, cursorPos, display);
  // No colour of its own: the title shows in the dark grey the grid's last
  // cell leaves current.
  display.SetTextPosition(kTitleRow, kTitleColumn);
  display.PrintText(kTitleLine);
  DrawControlLayout(hitTable, display);
}

}  // namespace zivolo
