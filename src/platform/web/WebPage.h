// What the page's own JavaScript and the program share: one block of words in
// the module's shared memory that the page writes and the program reads.
//
// The page is the only writer of the input fields and the program the only
// reader; every change the program may wait for bumps `activity`, the word
// its wait sleeps on, and wakes it. Positions arrive as they happened, in the
// canvas's device pixels together with the canvas's size then, and the
// program maps them to picture pixels itself, as the desktop does.
//
// This struct is the layout's one description: the page is handed every
// field's word at attach (PageLayout()), and the asserts below keep the words
// where the comments say, so a field moved by accident does not build.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/web/SharedWords.h"

namespace zivolo::web {

inline constexpr int kEventCapacity = 64;   // a power of two
inline constexpr int kCommandCapacity = 8;  // a power of two

// One button change: the button word after it and where it happened.
struct ButtonEvent {
  std::atomic<int32_t> buttons{0};
  std::atomic<int32_t> x{0};
  std::atomic<int32_t> y{0};
  std::atomic<int32_t> outputWidth{0};
  std::atomic<int32_t> outputHeight{0};
  int32_t padding[3] = {};
};

// The commands the page may ask the program to run, as a click on their
// control would run them: EXPORT SONG (which the page reads the screen's song
// with, leaving song.txt alone) and the program's LOAD OFFERED SONG, which
// loads the song the page offers into a clean song from a file of its own
// (shell/Program.h); the page asks for one by its place in this list.
inline constexpr std::array<std::string_view, 2> kPageCommands{"EXPORT SONG", "LOAD OFFERED SONG"};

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
  std::atomic<uint32_t> commandsAsked{0};  // 9: commands the page has asked for
  std::atomic<uint32_t> commandsTaken{0};  // 10: commands the program has taken
  uint32_t reserved[5] = {};
  ButtonEvent events[kEventCapacity];                    // from word 16, eight words each
  std::atomic<int32_t> commands[kCommandCapacity] = {};  // from word 528: kPageCommands places
};

static_assert(offsetof(PageMailbox, activity) == 0 * kWordBytes);
static_assert(offsetof(PageMailbox, eventsWritten) == 1 * kWordBytes);
static_assert(offsetof(PageMailbox, eventsRead) == 2 * kWordBytes);
static_assert(offsetof(PageMailbox, framesShown) == 3 * kWordBytes);
static_assert(offsetof(PageMailbox, keysPressed) == 4 * kWordBytes);
static_assert(offsetof(PageMailbox, buttons) == 5 * kWordBytes);
static_assert(offsetof(PageMailbox, position) == 6 * kWordBytes);
static_assert(offsetof(PageMailbox, outputSize) == 7 * kWordBytes);
static_assert(offsetof(PageMailbox, wakes) == 8 * kWordBytes);
static_assert(offsetof(PageMailbox, commandsAsked) == 9 * kWordBytes);
static_assert(offsetof(PageMailbox, commandsTaken) == 10 * kWordBytes);
static_assert(offsetof(PageMailbox, events) == 16 * kWordBytes);
static_assert(offsetof(PageMailbox, commands) == 528 * kWordBytes);
static_assert(sizeof(PageMailbox) == 536 * kWordBytes);
static_assert(sizeof(ButtonEvent) == 8 * kWordBytes);
static_assert(offsetof(ButtonEvent, buttons) == 0 * kWordBytes);
static_assert(offsetof(ButtonEvent, x) == 1 * kWordBytes);
static_assert(offsetof(ButtonEvent, y) == 2 * kWordBytes);
static_assert(offsetof(ButtonEvent, outputWidth) == 3 * kWordBytes);
static_assert(offsetof(ButtonEvent, outputHeight) == 4 * kWordBytes);
// The page reads and writes these as plain 32-bit words.
static_assert(std::atomic<uint32_t>::is_always_lock_free && sizeof(std::atomic<uint32_t>) == 4);
static_assert(std::atomic<int32_t>::is_always_lock_free && sizeof(std::atomic<int32_t>) == 4);

// The layout as the page is told it.
inline SharedWords PageLayout() {
  SharedWords words;
  words.Add("blockWords", sizeof(PageMailbox) / kWordBytes);
  ZIVOLO_ADD_WORD(words, "", PageMailbox, activity);
  ZIVOLO_ADD_WORD(words, "", PageMailbox, eventsWritten);
  ZIVOLO_ADD_WORD(words, "", PageMailbox, eventsRead);
  ZIVOLO_ADD_WORD(words, "", PageMailbox, framesShown);
  ZIVOLO_ADD_WORD(words, "", PageMailbox, keysPressed);
  ZIVOLO_ADD_WORD(words, "", PageMailbox, buttons);
  ZIVOLO_ADD_WORD(words, "", PageMailbox, position);
  ZIVOLO_ADD_WORD(words, "", PageMailbox, outputSize);
  ZIVOLO_ADD_WORD(words, "", PageMailbox, commandsAsked);
  ZIVOLO_ADD_WORD(words, "", PageMailbox, commandsTaken);
  ZIVOLO_ADD_WORD(words, "", PageMailbox, events);
  words.Add("eventWords", sizeof(ButtonEvent) / kWordBytes);
  words.Add("eventCapacity", kEventCapacity);
  ZIVOLO_ADD_WORD(words, "event.", ButtonEvent, buttons);
  ZIVOLO_ADD_WORD(words, "event.", ButtonEvent, x);
  ZIVOLO_ADD_WORD(words, "event.", ButtonEvent, y);
  ZIVOLO_ADD_WORD(words, "event.", ButtonEvent, outputWidth);
  ZIVOLO_ADD_WORD(words, "event.", ButtonEvent, outputHeight);
  ZIVOLO_ADD_WORD(words, "", PageMailbox, commands);
  words.Add("commandCapacity", kCommandCapacity);
  std::string names;
  for (std::string_view command : kPageCommands) {
    if (!names.empty()) names += ',';
    names += command;
  }
  words.AddText("commandNames", names);
  return words;
}

}  // namespace zivolo::web
