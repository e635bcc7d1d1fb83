#include "platform/PagePlacement.h"

#include <algorithm>
#include <cstdint>

#include "platform/Display.h"

namespace zivolo {

namespace {

// The picture pixel under the centre of canvas pixel `at` of a picture
// `size` canvas pixels long that starts at `start`.
int PictureCoordinate(int at, int start, int size, int pictureSize) {
  const int64_t offset = std::max(at - start, 0);
  const int64_t pixel = (2 * offset + 1) * pictureSize / (2 * int64_t{size});
  return static_cast<int>(std::min<int64_t>(pixel, pictureSize - 1));
}

}  // namespace

PagePlacement PlaceOnPage(int canvasWidth, int canvasHeight) {
  const int64_t width = std::max(canvasWidth, 1);
  const int64_t height = std::max(canvasHeight, 1);
  // The picture fills the width where the canvas is no wider than 4:3.
  const bool widthBound = width * kScreenHeight <= height * kScreenWidth;
  const int64_t whole = std::min(width / kScreenWidth, height / kScreenHeight);
  // A whole scale fills at least 80 % of the area when 5 whole^2 >= 4 s^2,
  // s the scale that fills it, in whole numbers.
  const int64_t bound = widthBound ? width : height;
  const int64_t pictureBound = widthBound ? kScreenWidth : kScreenHeight;
  PagePlacement placement;
  if (whole >= 1 && 5 * whole * whole * pictureBound * pictureBound >= 4 * bound * bound) {
    placement.width = static_cast<int>(kScreenWidth * whole);
    placement.height = static_cast<int>(kScreenHeight * whole);
    placement.wholeScale = static_cast<int>(whole);
  } else {
    // Rounded to the nearest pixel, which never passes the canvas's edge.
    placement.width = static_cast<int>(
        widthBound ? width : (2 * height * kScreenWidth + kScreenHeight) / (2 * kScreenHeight));
    placement.height = static_cast<int>(
        widthBound ? (2 * width * kScreenHeight + kScreenWidth) / (2 * kScreenWidth) : height);
    placement.wholeScale = static_cast<int>(whole) + 1;
    placement.smooth = true;
  }
  placement.x = static_cast<int>((width - placement.width) / 2);
  placement.y = static_cast<int>((height - placement.height) / 2);
  return placement;
}

PagePoint PagePointToPicture(const PagePlacement& placement, int canvasX, int canvasY) {
  return PagePoint{
      static_cast<int16_t>(PictureCoordinate(canvasX, placement.x, placement.width, kScreenWidth)),
      static_cast<int16_t>(
          PictureCoordinate(canvasY, placement.y, placement.height, kScreenHeight))};
}

}  // namespace zivolo
