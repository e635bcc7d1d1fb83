#include "mouse/Mouse.h"

#include "platform/Platform.h"

namespace zivolo {

void Mouse::MouseCall(int16_t& function, int16_t& buttons, int16_t& x, int16_t& y, int16_t& left,
                      int16_t& right, int16_t& build) {
  if (build == 1) prepared_ = true;
  if (prepared_) {
    switch (function) {
      case mouse::kShowPointer:
        platform_.ShowPointer();
        break;
      case mouse::kHidePointer:
        platform_.HidePointer();
        break;
      case mouse::kReadPointer: {
        const PointerReading reading = platform_.ReadPointer();
        buttons = reading.buttons;
        x = reading.x;
        y = reading.y;
        break;
      }
      default:
        break;  // the program uses no other function
    }
  }
  // The flags follow the button word after every call, also after show and
  // hide, where the word is the one passed in.
  left = (buttons & kLeftButtonBit) != 0 ? mouse::kDown : mouse::kUp;
  right = (buttons & kRightButtonBit) != 0 ? mouse::kDown : mouse::kUp;
}

void Mouse::Call(int16_t function, int16_t build) {
  MouseCall(function, state.mouseButtons, state.mouseX, state.mouseY, state.leftPressed,
            state.rightPressed, build);
}

}  // namespace zivolo
