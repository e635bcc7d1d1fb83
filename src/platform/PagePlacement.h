// Where the web page puts the 640 x 480 picture on its canvas, whatever the
// canvas's size, in the screen's own (device) pixels. A whole scale, with
// square blocks of pixels, wherever one fills at least 80 % of the area the
// picture could fill; otherwise the picture fills that area: drawn at the
// next whole scale up and scaled down smoothly to its size, so its edges are
// sharp and its pixels even. Centred; never larger than the canvas.
#pragma once

#include <cstdint>

namespace zivolo {

struct PagePlacement {
  int x = 0;  // top left on the canvas
  int y = 0;
  int width = 0;  // the picture's size on the canvas
  int height = 0;
  // The picture's own scale when `smooth` is false; otherwise the whole
  // scale it is drawn at before the smooth scale down to its size.
  int wholeScale = 1;
  bool smooth = false;
};

PagePlacement PlaceOnPage(int canvasWidth, int canvasHeight);

struct PagePoint {
  int16_t x = 0;
  int16_t y = 0;
};

// The picture pixel under the centre of canvas pixel (canvasX, canvasY),
// held inside the picture.
PagePoint PagePointToPicture(const PagePlacement& placement, int canvasX, int canvasY);

}  // namespace zivolo
