// The page asks the program where to draw the picture (web/page-picture.js),
// so that it draws it where the program maps the pointer: the rule is the
// program's (platform/PagePlacement.h). Called on the page's own thread only.
#include <emscripten/emscripten.h>

#include <cstdint>

#include "platform/PagePlacement.h"

extern "C" EMSCRIPTEN_KEEPALIVE const int32_t* zivolo_page_placement(int canvasWidth,
                                                                     int canvasHeight) {
  // x, y, width, height, the whole scale, 1 when scaled down smoothly.
  static int32_t words[6];
  const zivolo::PagePlacement placement = zivolo::PlaceOnPage(canvasWidth, canvasHeight);
  words[0] = placement.x;
  words[1] = placement.y;
  words[2] = placement.width;
  words[3] = placement.height;
  words[4] = placement.wholeScale;
  words[5] = placement.smooth ? 1 : 0;
  return words;
}
