#include "screen/Control.h"

#include "platform/Display.h"
#include "screen/HitTable.h"

namespace zivolo {

namespace {

// The fill reaches two pixels left of the first cell; on the right and at the
// bottom it takes in the pixel just past the cells.
constexpr int16_t kFillLeftMargin = 2;

}  // namespace

void DrawButton(const Control& control, HitTable& hitTable, Display& display) {
  const auto left = static_cast<int16_t>(control.column * kCellWidth - kCellWidth);
  const auto top = static_cast<int16_t>(control.row * kCellHeight - kCellHeight);
  const auto pixelWidth = static_cast<int16_t>(control.width * kCellWidth);
  const auto pixelHeight = static_cast<int16_t>(control.height * kCellHeight);

  if (control.kind == ControlKind::kClickable) {
    hitTable.Register(left, top, pixelWidth, pixelHeight, control.caption);
  }
  display.FillBox(left - kFillLeftMargin, top, left + pixelWidth, top + pixelHeight,
                  control.fillColour);
  if (control.textColour == kHiddenCaption) return;
  display.SetTextColour(control.textColour);
  display.SetTextPosition(control.row, control.column);
  display.PrintText(control.caption);
}

}  // namespace zivolo
