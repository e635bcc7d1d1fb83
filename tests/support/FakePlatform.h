// A scripted platform for tests: pointer readings queued by the test, keys,
// a quit switch, and a record of what the program asked of the window.
#pragma once

#include <deque>
#include <string>
#include <vector>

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

  void ShowPointer() override {
    calls.push_back("show");
    pointerVisible = true;
    // Button changes that arrived while the pointer was hidden are lost; the
    // state they left is the current one.
    std::deque<Reading> kept;
    for (const Reading& reading : readings) {
      if (reading.whileHidden) {
        current = reading.state;
      } else {
        kept.push_back(reading);
      }
    }
    readings = kept;
  }
  void HidePointer() override {
    calls.push_back("hide");
    pointerVisible = false;
  }
  PointerReading ReadPointer() override {
    ++reads;
    if (!readings.empty()) {
      current = readings.front().state;
      readings.pop_front();
    }
    return current;
  }
  bool TakeKey() override {
    if (keys == 0) return false;
    --keys;
    return true;
  }
  bool QuitRequested() override { return quit; }
  std::string TakeCommand() override {
    if (commands.empty()) return {};
    std::string caption = commands.front();
    commands.pop_front();
    return caption;
  }
  void WaitForActivity(const Display&) override { ++waits; }
  void Wake() override { ++wakes; }

  // Queues a pointer reading as the event stream would deliver it.
  void Push(int16_t buttons, int16_t x, int16_t y) {
    readings.push_back({PointerReading{buttons, x, y}, !pointerVisible});
  }
  void Press(int16_t x, int16_t y) { Push(1, x, y); }
  void Release(int16_t x, int16_t y) { Push(0, x, y); }

  struct Reading {
    PointerReading state;
    bool whileHidden = false;
  };
  bool displayAvailable = true;
  bool restored = false;
  bool pointerVisible = false;
  bool quit = false;
  // Commands the platform asks for on the user's behalf, in order.
  std::deque<std::string> commands;
  int keys = 0;
  int presents = 0;
  int reads = 0;
  int waits = 0;
  int wakes = 0;
  std::deque<Reading> readings;
  PointerReading current;
  std::vector<const char*> calls;
};

}  // namespace zivolo::testing
