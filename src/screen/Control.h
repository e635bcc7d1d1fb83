// One control of the screen (a piano key, a length or rest button, a command
// button or a label): a rectangle on the 80 x 30 text grid, filled with one
// colour, with an optional caption in its top-left cell. The caption is also
// the control's identity: a click delivers it to the command dispatch.
#pragma once

#include <cstdint>
#include <string_view>

namespace zivolo {

class Display;
class HitTable;

// A clickable control is registered in the HitTable; a label only shows.
enum class ControlKind : uint8_t { kLabel, kClickable };

struct Control {
  int16_t column = 0;  // text column of the top-left cell, 1..80
  int16_t row = 0;     // text row of the top-left cell, 1..30
  int16_t width = 0;   // in text cells
  int16_t height = 0;  // in text cells
  std::string_view caption;
  int16_t fillColour = 0;
  int16_t textColour = 0;  // kHiddenCaption: the caption is not shown
  ControlKind kind = ControlKind::kLabel;
};

inline constexpr int16_t kHiddenCaption = -1;

// Registers the control if it is clickable, fills its rectangle (two pixels
// to the left, one column to the right and one row below its cells) and
// prints its caption as opaque cells.
void DrawButton(const Control& control, HitTable& hitTable, Display& display);

}  // namespace zivolo
