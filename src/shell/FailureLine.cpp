/*
 * Prints one failure message right of the title and wipes it again. shownCells_ links the two:
 * Show records how many cells it wrote, and Clear blacks out just those.
 */
#include "shell/FailureLine.h"

#include <algorithm>
#include <string>

#include "platform/Display.h"
#include "screen/StartScreen.h"

namespace zivolo {

namespace {

constexpr std::string_view kCut = "...";
constexpr std::size_t kWidthChars = FailureLine::kWidth;

// The title has 13 characters, so column 14 stays blank and the line starts at 15.
static_assert(FailureLine::kFirstColumn == std::string_view(kTitleLine).size() + 2,
              "the line starts one blank cell after the title");

}  // namespace

void FailureLine::Show(std::string_view text, Display& display) {
  Clear(display);
  // With 66 cells free, a 70-character text keeps its first 63 characters and ends in the three
  // dots.
  std::string shown(text.substr(0, kWidthChars));
  // A cut line says so.
  if (text.size() > kWidthChars) shown.replace(kWidthChars - kCut.size(), kCut.size(), kCut);
  const int colour = display.TextColour();
  const int row = display.TextRow();
  const int column = display.TextColumn();
  display.SetTextColour(colour::kLightRed);
  display.SetTextPosition(kRow, kFirstColumn);
  display.PrintText(shown);
  display.SetTextColour(colour);
  display.SetTextPosition(row, column);
  shownCells_ = static_cast<int>(shown.size());
}

void FailureLine::Clear(Display& display) {
  if (!Shown()) return;
  const int left = (kFirstColumn - 1) * kCellWidth;
  const int top = (kRow - 1) * kCellHeight;
  // Box corners are inclusive, hence the -1 on the right and bottom.
  display.FillBox(left, top, left + shownCells_ * kCellWidth - 1, top + kCellHeight - 1,
                  colour::kBlack);
  shownCells_ = 0;
}

}  // namespace zivolo
