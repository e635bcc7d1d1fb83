// The seams between the program and the desktop: the window that shows the
// framebuffer, the pointer, the keyboard and the wait for something to happen.
// The SDL implementation lives in platform/sdl; tests use a scripted fake.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Display.h"

namespace zivolo {

// The bits of the pointer service's button word.
inline constexpr int16_t kLeftButtonBit = 1;
inline constexpr int16_t kRightButtonBit = 2;

// One reading of the pointer service: the button word and the position in
// screen pixels, 0..639 and 0..479.
struct PointerReading {
  int16_t buttons = 0;
  int16_t x = 0;
  int16_t y = 0;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Opens the program's 640 x 480 picture; false when no display can be had.
  virtual bool SetDisplayMode() = 0;
  // Gives the desktop back as it was.
  virtual void RestoreDisplayMode() = 0;
  // Shows the framebuffer if it changed since the last frame, never more
  // often than the display refreshes (a frame held back is shown by a later
  // call or by WaitForActivity).
  virtual void PresentIfChanged(const Display& display) = 0;

  virtual void ShowPointer() = 0;
  // Hiding also starts a new stretch in which presses are not seen: button
  // changes that arrive while the pointer is hidden are dropped when it is
  // shown again, so a press that begins and ends during a command is lost.
  virtual void HidePointer() = 0;
  // Button changes are delivered one per call, in order, with the position
  // they happened at, so no press is lost however short; with none pending,
  // the current state.
  virtual PointerReading ReadPointer() = 0;

  // Takes one pending key press, if any; true when there was one.
  virtual bool TakeKey() = 0;

  // A control's caption whose command the platform asks to run on the
  // user's behalf, as a click on the control would run it (the web page
  // loads a link's song so); empty for none.
  virtual std::string TakeCommand() { return {}; }

  // The window was closed, or the process was asked to end.
  virtual bool QuitRequested() = 0;

  // Sleeps until there may be something to do: an input event, a Wake(), or
  // the time to show a held-back frame of `display`. Returns at once when
  // something is already pending.
  virtual void WaitForActivity(const Display& display) = 0;
  // Ends a WaitForActivity early; may be called from any thread but a real-time
  // one (it may take a short lock), never blocks for long.
  virtual void Wake() = 0;
};

}  // namespace zivolo
