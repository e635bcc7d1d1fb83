// The window's own icon (shown by docks, task switchers and window lists
// that read it from the window rather than from the menu entry): the
// installed desktop icon's pixels, opaque ARGB, row by row. Made at build time
// by tools/icon_png from the same drawing as the icons of the icon theme.
#pragma once

#include <cstdint>

namespace zivolo {

extern const int kWindowIconSize;         // width and height, in pixels
extern const uint32_t kWindowIconArgb[];  // kWindowIconSize * kWindowIconSize

}  // namespace zivolo
