// All pointer input and pointer control go through `MouseCall`: it hands a
// function number and the shared mouse state to the pointer service and takes
// the answer back into the same variables, then derives the two button flags.
//
// Functions: 1 shows the pointer, 2 hides it, 3 reads the position (screen
// pixels, 0..639 x 0..479) and the buttons. The first call of the run passes
// build 1, which prepares the access; no later call asks for it again.
#pragma once

#include <cstdint>

namespace zivolo {

class Platform;

namespace mouse {
inline constexpr int16_t kShowPointer = 1;
inline constexpr int16_t kHidePointer = 2;
inline constexpr int16_t kReadPointer = 3;
inline constexpr int16_t kDown = -1;  // leftPressed / rightPressed while held
inline constexpr int16_t kUp = 0;
}  // namespace mouse

// The mouse state every caller shares.
struct MouseState {
  int16_t mouseButtons = 0;
  int16_t mouseX = 0;
  int16_t mouseY = 0;
  int16_t leftPressed = 0;
  int16_t rightPressed = 0;
};

class Mouse {
 public:
  explicit Mouse(Platform& platform) : platform_(platform) {}

  // Every parameter by reference, as the callers share them.
  void MouseCall(int16_t& function, int16_t& buttons, int16_t& x, int16_t& y, int16_t& left,
                 int16_t& right, int16_t& build);
  // The usual form: `function` and `build` given, the shared state passed.
  void Call(int16_t function, int16_t build = 0);

  bool Prepared() const { return prepared_; }

  MouseState state;

 private:
  Platform& platform_;
  // The pointer service is reached only once prepared; on this platform the
  // preparation has no machine code to build, it just opens the way.
  bool prepared_ = false;
};

}  // namespace zivolo
