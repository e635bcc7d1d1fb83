// What the page's own JavaScript and the program share: one block of words in
// the module's shared memory that the page writes and the program reads.
//
// The page is the only writer of the input fields and the program the only
// reader; every change the program may wait for bumps `activity`, the word
// its wait sleeps on, and wakes it. Positions arrive as they happened, in the
// canvas's device pixels together with the canvas's size then, and the
// program maps them to picture pixels itself, as the desktop does.
#pragma once

#include <atomic>
#include <cstdint>

namespace zivolo::web {

inline constexpr int kEventCapacity = 64;  // a power of two

// One button change: the button word after it and where it happened.
struct ButtonEvent {
  std::atomic<int32_t> buttons{0};
  std::atomic<int32_t> x{0};
  std::atomic<int32_t> y{0};
  std::atomic<int32_t> outputWidth{0};
  std::atomic<int32_t> outputHeight{0};
  int32_t padding[3] = {};
};

// The layout is read word by word by web/page-mailbox.js: keep the two in step.
struct PageMailbox {
  std::atomic<uint32_t> activity{0};       // 0: bumped on every change below
  std::atomic<uint32_t> eventsWritten{0};  // 1: button events the page has added
  std::atomic<uint32_t> eventsRead{0};     // 2: button events the program has taken
  std::atomic<uint32_t> framesShown{0};    // 3: frames the page has drawn
  std::atomic<uint32_t> keysPressed{0};    // 4: key presses on the page
  std::atomic<int32_t> buttons{0};         // 5: the button word now
  std::atomic<int32_t> position{0};        // 6: x << 16 | y, canvas pixels
  std::atomic<int32_t> outputSize{0};      // 7: width << 16 | height, canvas pixels
  std::atomic<uint32_t> wakes{0};          // 8: Wake() calls from any thread
  uint32_t reserved[7] = {};
  ButtonEvent events[kEventCapacity];  // from word 16, eight words each
};

}  // namespace zivolo::web
