// The one place on the screen that tells of a failed file command: a line of
// light red text on the bottom row, right of the title, shown until the next
// click. No control and nothing of the grid lies there, so the line covers
// nothing and clearing it gives back the row exactly as start-up left it:
// black cells after the title.
#pragma once

#include <string_view>

namespace zivolo {

class Display;

class FailureLine {
 public:
  // The row's free part: one blank cell after the title, then up to the
  // right edge.
  static constexpr int kRow = 30;
  static constexpr int kFirstColumn = 15;
  static constexpr int kWidth = 80 - kFirstColumn + 1;

  // Shows `text` (cut to kWidth characters), replacing a line shown before.
  // The display's text colour and position stay as they were.
  void Show(std::string_view text, Display& display);
  // Clears the line, if one is shown.
  void Clear(Display& display);
  bool Shown() const { return shownCells_ > 0; }

 private:
  int shownCells_ = 0;
};

}  // namespace zivolo
