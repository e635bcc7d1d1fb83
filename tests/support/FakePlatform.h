// A scripted platform for tests: pointer readings queued by the test, keys,
// a quit switch, and a record of what the program asked of the window.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/InputBuffer.h"
#include "platform/Platform.h"

namespace zivolo::testing {

class FakePlatform : public Platform {
 public:
  bool SetDisplayMode() override {
    calls.push_back(displayAvailable ? "set mode" : "set mode failed");
    return displayAvailable;
  }
  void RestoreDisplayMode() override {
    calls.push_back("restore mode");
    restored = true;
  }
  void PresentIfChanged(const Display&) override { ++presents; }

  // The pointer and the keys follow the platforms' own rules: changes pushed
  // while the pointer is hidden are lost, the state they left kept.
  void ShowPointer() override {
    calls.push_back("show");
    input.Show(input.State());
  }
  void HidePointer() override {
    calls.push_back("hide");
    input.Hide();
  }
  PointerReading ReadPointer() override {
    ++reads;
    return input.Read();
  }
  bool TakeKey() override { return input.TakeKey(); }
  bool QuitRequested() override { return quit; }
  std::string TakeCommand() override {
    if (commands.empty()) return {};
    std::string caption = commands.front();
    commands.pop_front();
    return caption;
  }
  void WaitForActivity(const Display&) override { ++waits; }
  void Wake() override { ++wakes; }

  // A button change as the event stream would deliver it.
  void Push(int16_t buttons, int16_t x, int16_t y) {
    input.ButtonChanged(PointerReading{buttons, x, y});
  }
  void Press(int16_t x, int16_t y) { Push(1, x, y); }
  void Release(int16_t x, int16_t y) { Push(0, x, y); }
  bool PointerVisible() const { return input.Shown(); }
  bool ReadingsPending() const { return input.ButtonChangesPending(); }

  bool displayAvailable = true;
  bool restored = false;
  bool quit = false;
  // Commands the platform asks for on the user's behalf, in order.
  std::deque<std::string> commands;
  int presents = 0;
  int reads = 0;
  int waits = 0;
  int wakes = 0;
  InputBuffer input{InputBuffer::kDesktopButtonChanges};
  std::vector<const char*> calls;
};

}  // namespace zivolo::testing
