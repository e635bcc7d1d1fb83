// Where the 640 x 480 picture sits on an output of any size: the largest whole
// scale that fits (at least 1), centred, the rest a black border. The same
// rule as the desktop window, so a position maps to the same picture pixel.
#pragma once

#include <cstdint>

namespace zivolo::web {

struct PictureRect {
  int x = 0;
  int y = 0;
  int scale = 1;
};

PictureRect PlacePicture(int outputWidth, int outputHeight);

struct PicturePoint {
  int16_t x = 0;
  int16_t y = 0;
};

// An output position as a picture pixel, held inside the picture.
PicturePoint MapToPicture(int outputX, int outputY, int outputWidth, int outputHeight);

}  // namespace zivolo::web
