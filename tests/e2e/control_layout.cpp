// control_layout: prints where the program's clickable controls are, one per
// line, as the caption, a tab, and "column row width height" in text cells:
//
//   QUIT<TAB>74 2 4 1
//
// control_layout --placement WIDTH HEIGHT: prints where the program places
// its picture on a screen of that size, as "scale left top" in screen pixels.
//
// The end-to-end tests click controls from this list and this placement, the
// program's own layout and rule, rather than from a copy of them.
#include <charconv>
#include <iostream>
#include <string_view>

#include "platform/PicturePlacement.h"
#include "screen/ControlLayout.h"

namespace {

bool ReadSize(std::string_view text, int& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value > 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "--placement") {
    zivolo::OutputSize screen;
    if (!ReadSize(argv[2], screen.width) || !ReadSize(argv[3], screen.height)) {
      std::cerr << "usage: control_layout [--placement WIDTH HEIGHT]\n";
      return 2;
    }
    const zivolo::PicturePlacement placement = zivolo::PlacePicture(screen);
    std::cout << placement.scale << ' ' << placement.x << ' ' << placement.y << '\n';
    return std::cout.good() ? 0 : 1;
  }
  if (argc != 1) {
    std::cerr << "usage: control_layout [--placement WIDTH HEIGHT]\n";
    return 2;
  }
  for (const zivolo::Control& control : zivolo::controlLayout) {
    if (control.kind != zivolo::ControlKind::kClickable) continue;
    std::cout << control.caption << '\t' << control.column << ' ' << control.row << ' '
              << control.width << ' ' << control.height << '\n';
  }
  return std::cout.good() ? 0 : 1;
}
