// What the pointer and the keyboard hold between two looks of the program:
// the pointer's state now, its button changes in order, and the keys pressed.
// Each platform feeds it from its own input (SDL's events, the page's shared
// words, a test's script) and answers the program's pointer and key calls from
// it, so the rules of the pointer service hold alike everywhere:
// - While the pointer is shown, every button change is kept, in order, with
//   the position it happened at, and handed out one per Read; with none
//   pending, Read gives the state now.
// - While it is hidden, button changes only move the state: a press that
//   begins and ends during a command is lost. Showing the pointer forgets
//   them and makes the state then the first reading, so a release during the
//   command is seen before a press that follows it, and the latch lets go.
// - Button changes beyond a bound drop the oldest (far more than a person
//   clicks between two looks); keys beyond a keyboard buffer's 15 are lost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "platform/Platform.h"

namespace zivolo {

class InputBuffer {
 public:
  // Like a PC keyboard buffer: keys beyond this, while nobody takes them, are
  // lost.
  static constexpr size_t kKeyBufferSize = 15;
  // The desktop takes every event SDL has queued at one look.
  static constexpr size_t kDesktopButtonChanges = 256;
  // The page hands over at most its shared ring of changes at one look.
  static constexpr size_t kPageButtonChanges = 64;

  explicit InputBuffer(size_t maxButtonChanges) : maxButtonChanges_(maxButtonChanges) {}

  // Starts afresh: hidden, nothing pending, the state as given.
  void Reset(PointerReading state = {});

  void Show(PointerReading stateNow);
  void Hide();
  bool Shown() const { return shown_; }

  // A button changed, to the state given (the position is where it happened).
  void ButtonChanged(PointerReading state);
  // The pointer moved; no button changed.
  void Moved(int16_t x, int16_t y);

  PointerReading Read();
  bool ButtonChangesPending() const { return !changes_.empty(); }
  const PointerReading& State() const { return state_; }

  void KeyPressed(size_t count = 1);
  bool TakeKey();
  bool KeysPending() const { return keys_ > 0; }

 private:
  size_t maxButtonChanges_;
  bool shown_ = false;
  PointerReading state_;
  std::deque<PointerReading> changes_;
  size_t keys_ = 0;
};

}  // namespace zivolo
