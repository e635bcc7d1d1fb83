// Where the picture sits and which picture pixel a pointer position shows,
// with the numbers worked out by hand for each case.
#include <gtest/gtest.h>

#include "platform/PicturePlacement.h"

namespace zivolo::testing {
namespace {

TEST(PlacePicture, TheLargestWholeScaleCentredInItsBorder) {
  struct Case {
    const char* name;
    OutputSize output;
    int x, y, scale;
  };
  const Case cases[] = {
      {"exactly the picture", {640, 480}, 0, 0, 1},
      {"full HD: x2, bars left and right", {1920, 1080}, 320, 60, 2},
      {"one pixel short of x2", {1279, 959}, 319, 239, 1},
      {"x2 exactly", {1280, 960}, 0, 0, 2},
      {"odd border splits down", {1281, 961}, 0, 0, 2},
      {"4K: x4", {3840, 2160}, 640, 120, 4},
      {"portrait, width decides", {1080, 1920}, 220, 720, 1},
      {"smaller than the picture: x1, overhanging", {600, 400}, -20, -40, 1},
      {"letterbox above and below", {1300, 1200}, 10, 120, 2},
  };
  for (const Case& c : cases) {
    const PicturePlacement placement = PlacePicture(c.output);
    EXPECT_EQ(placement.x, c.x) << c.name;
    EXPECT_EQ(placement.y, c.y) << c.name;
    EXPECT_EQ(placement.scale, c.scale) << c.name;
  }
}

TEST(MapToPicture, PositionsBecomePicturePixelsHeldInside) {
  struct Case {
    const char* name;
    int windowX, windowY;
    OutputSize window, output;
    int16_t x, y;
  };
  const OutputSize hd{1920, 1080};  // x2 at (320, 60)
  const Case cases[] = {
      {"first pixel of the picture", 320, 60, hd, hd, 0, 0},
      {"last output pixel of picture pixel 0", 321, 61, hd, hd, 0, 0},
      {"first output pixel of picture pixel 1", 322, 62, hd, hd, 1, 1},
      {"last pixel of the picture", 1599, 1019, hd, hd, 639, 479},
      {"the left border holds at column 0", 5, 500, hd, hd, 0, 220},
      {"the right border holds at column 639", 1900, 500, hd, hd, 639, 220},
      {"the bar below holds at row 479", 700, 1079, hd, hd, 190, 479},
      {"left of the window holds at 0", -40, -3, hd, hd, 0, 0},
      {"far beyond the window holds at the edge", 100000, 100000, hd, hd, 639, 479},
      // A dense screen: 960 x 540 window units drawn on 1920 x 1080 pixels.
      {"dense: a unit is two pixels", 161, 31, {960, 540}, hd, 1, 1},
      {"dense: the last unit", 799, 509, {960, 540}, hd, 639, 479},
      // 1.5 pixels per unit: 1280 x 720 units on 1920 x 1080 pixels.
      {"fractional density rounds down", 215, 41, {1280, 720}, hd, 1, 0},
      // Odd size, x1, picture at (20, 10) on 681 x 501.
      {"odd size", 20, 10, {681, 501}, {681, 501}, 0, 0},
      {"odd size, last pixel", 659, 489, {681, 501}, {681, 501}, 639, 479},
      {"no output size: the window's own", 322, 62, hd, {0, 0}, 1, 1},
  };
  for (const Case& c : cases) {
    const PicturePoint point = MapToPicture(c.windowX, c.windowY, c.window, c.output);
    EXPECT_EQ(point.x, c.x) << c.name;
    EXPECT_EQ(point.y, c.y) << c.name;
  }
}

}  // namespace
}  // namespace zivolo::testing
