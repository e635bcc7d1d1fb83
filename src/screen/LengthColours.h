// The colour of each length code ("L1 " .. "L16"): the caption of its length
// button and every grid entry of that length show in it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/Display.h"

namespace zivolo {

struct LengthColour {
  std::string_view code;
  int colour = 0;
};

inline constexpr std::array<LengthColour, 5> kLengthColours = {{
    {"L1 ", colour::kLightGreen},
    {"L2 ", colour::kLightCyan},
    {"L4 ", colour::kLightRed},
    {"L8 ", colour::kLightMagenta},
    {"L16", colour::kYellow},
}};

// The colour of `code`; -1 for a text that is no length code.
constexpr int ColourOfLength(std::string_view code) {
  for (const LengthColour& length : kLengthColours) {
    if (length.code == code) return length.colour;
  }
  return -1;
}

}  // namespace zivolo
