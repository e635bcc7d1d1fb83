// The web page's placement of the picture, on canvases measured in device
// pixels; every expected number worked out by hand from the rule.
#include <gtest/gtest.h>

#include "platform/PagePlacement.h"

namespace zivolo {
namespace {

struct Case {
  int canvasWidth;
  int canvasHeight;
  PagePlacement expected;
};

// {x, y, width, height, wholeScale, smooth}
constexpr Case kCases[] = {
    // Exactly the picture: scale 1.
    {640, 480, {0, 0, 640, 480, 1, false}},
    // A 1080p window under a 28-pixel bar: scale 2 (2 / 2.19 squared is 83 %).
    {1920, 1052, {320, 46, 1280, 960, 2, false}},
    // 942 high: scale 1 would fill 26 %, so 1.9625, from scale 2.
    {1920, 942, {332, 0, 1256, 942, 2, true}},
    // Scale 1 fills 80.2 % of 715 x 536 (536 / 480 = 1.1167)...
    {715, 536, {37, 28, 640, 480, 1, false}},
    // ...and 79.9 % of 716 x 537 (bound by its width, 716 / 640).
    {716, 537, {0, 0, 716, 537, 2, true}},
    // A phone held sideways at density 3, full screen: 2.4375.
    {2532, 1170, {486, 0, 1560, 1170, 3, true}},
    // Smaller than the picture: scaled down from scale 1, never cut off.
    {600, 394, {37, 0, 525, 394, 1, true}},
    // Taller than 4:3: bound by the width, 0.75 x 601 rounds to 451.
    {601, 900, {0, 224, 601, 451, 1, true}},
    // Three whole scales that fit exactly.
    {1920, 1440, {0, 0, 1920, 1440, 3, false}},
    // No canvas yet: a pixel, not a division by zero.
    {0, 0, {0, 0, 1, 1, 1, true}},
};

TEST(PagePlacement, PlacesThePictureByTheRule) {
  for (const Case& c : kCases) {
    const PagePlacement got = PlaceOnPage(c.canvasWidth, c.canvasHeight);
    SCOPED_TRACE(::testing::Message() << c.canvasWidth << " x " << c.canvasHeight);
    EXPECT_EQ(got.x, c.expected.x);
    EXPECT_EQ(got.y, c.expected.y);
    EXPECT_EQ(got.width, c.expected.width);
    EXPECT_EQ(got.height, c.expected.height);
    EXPECT_EQ(got.wholeScale, c.expected.wholeScale);
    EXPECT_EQ(got.smooth, c.expected.smooth);
  }
}

TEST(PagePlacement, MapsCanvasPixelsByTheirCentres) {
  struct Point {
    int canvasWidth, canvasHeight, canvasX, canvasY, pictureX, pictureY;
  };
  constexpr Point kPoints[] = {
      // Scale 2 at (320, 46): picture pixel 450 is canvas pixels 1220 and 1221.
      {1920, 1052, 1219, 46, 449, 0},
      {1920, 1052, 1220, 47, 450, 0},
      {1920, 1052, 1221, 48, 450, 1},
      // The border maps to the nearest edge of the picture.
      {1920, 1052, 0, 0, 0, 0},
      {1920, 1052, 1919, 1051, 639, 479},
      // 1256 wide at 332: pixel 450 starts at 883.125 canvas pixels in, so
      // the centre of 332 + 883 (883.5) is in it and that of 332 + 882 not.
      {1920, 942, 1214, 0, 449, 0},
      {1920, 942, 1215, 0, 450, 0},
      // 942 high: picture row 240 starts at 471.
      {1920, 942, 332, 470, 0, 239},
      {1920, 942, 332, 471, 0, 240},
      {1920, 942, 1587, 941, 639, 479},
      {1920, 942, 1588, 941, 639, 479},
  };
  for (const Point& p : kPoints) {
    const PagePoint got =
        PagePointToPicture(PlaceOnPage(p.canvasWidth, p.canvasHeight), p.canvasX, p.canvasY);
    SCOPED_TRACE(::testing::Message() << p.canvasWidth << " x " << p.canvasHeight << " at "
                                      << p.canvasX << ", " << p.canvasY);
    EXPECT_EQ(got.x, p.pictureX);
    EXPECT_EQ(got.y, p.pictureY);
  }
}

}  // namespace
}  // namespace zivolo
