// Where the 640 x 480 picture sits on an output of any size, and which
// picture pixel a pointer position shows. The one rule of every platform and
// of the tests that click the picture from outside:
// - the largest whole scale that fits (at least 1), so every picture pixel is
//   a square block of whole output pixels;
// - centred, the rest of the output a black border (on an output smaller than
//   the picture, the picture overhangs it evenly);
// - a pointer position over the border maps to the nearest picture pixel, so
//   readings always lie in 0..639 x 0..479.
#pragma once

#include <cstdint>

namespace zivolo {

struct OutputSize {
  int width = 0;
  int height = 0;
};

// The picture's top left corner on the output, in output pixels, and its scale.
struct PicturePlacement {
  int x = 0;
  int y = 0;
  int scale = 1;
};

PicturePlacement PlacePicture(OutputSize output);

struct PicturePoint {
  int16_t x = 0;
  int16_t y = 0;
};

// A pointer position given in the units of a `window` whose picture is drawn
// on `output` pixels (on a dense screen more pixels than window units), as a
// picture pixel, held inside the picture. An empty window or output counts as
// one of the same size as the other.
PicturePoint MapToPicture(int windowX, int windowY, OutputSize window, OutputSize output);

}  // namespace zivolo
