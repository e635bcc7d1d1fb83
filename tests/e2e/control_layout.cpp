// control_layout: prints where the program's clickable controls are, one per
// line, as the caption, a tab, and "column row width height" in text cells:
//
//   QUIT<TAB>74 2 4 1
//
// The end-to-end tests click controls from this list, the program's own
// layout, rather than from a copy of it.
#include <iostream>

#include "screen/ControlLayout.h"

int main() {
  for (const zivolo::Control& control : zivolo::controlLayout) {
    if (control.kind != zivolo::ControlKind::kClickable) continue;
    std::cout << control.caption << '\t' << control.column << ' ' << control.row << ' '
              << control.width << ' ' << control.height << '\n';
  }
  return std::cout.good() ? 0 : 1;
}
