// The fixed layout of the screen: all 59 controls in drawing order. The order
// decides what is visible where controls overlap and, through the HitTable,
// which control a click finds (the one drawn later).
#pragma once

#include <array>

#include "screen/Control.h"

namespace zivolo {

inline constexpr int kControlCount = 59;
extern const std::array<Control, kControlCount> controlLayout;

// Draws every control of the layout in order.
void DrawControlLayout(HitTable& hitTable, Display& display);

}  // namespace zivolo
