/*
 * PlacePicture derives scale and corner from the output size alone, and MapToPicture runs the same
 * placement backwards: window position to output pixels, minus the corner, divided by the scale,
 * then clamped.
 */
#include "platform/PicturePlacement.h"

#include <algorithm>

#include "platform/Display.h"

namespace zivolo {

PicturePlacement PlacePicture(OutputSize output) {
  // The tighter axis decides: 1920 x 1080 gives min(3, 2) = 2, so the corner is (320, 60).
  const int scale =
      std::max(1, std::min(output.width / kScreenWidth, output.height / kScreenHeight));
  return PicturePlacement{(output.width - kScreenWidth * scale) / 2,
                          (output.height - kScreenHeight * scale) / 2, scale};
}

namespace {

// A window coordinate in output pixels; window and output of one size map
// one to one.
int64_t ToOutput(int windowPosition, int windowExtent, int outputExtent) {
  if (windowExtent <= 0 || outputExtent <= 0) return windowPosition;
  // Widened to 64 bits before multiplying, so the product cannot overflow int.
  return int64_t{windowPosition} * outputExtent / windowExtent;
}

int16_t HeldInside(int64_t outputPosition, int pictureStart, int scale, int pictureExtent) {
  // On that output, x = 1700 gives (1700 - 320) / 2 = 690, which is then held to 639.
  const int64_t pixel = std::max<int64_t>(outputPosition - pictureStart, 0) / scale;
  return static_cast<int16_t>(std::min<int64_t>(pixel, pictureExtent - 1));
}

}  // namespace

PicturePoint MapToPicture(int windowX, int windowY, OutputSize window, OutputSize output) {
  if (output.width <= 0 || output.height <= 0) output = window;
  const PicturePlacement picture = PlacePicture(output);
  return PicturePoint{HeldInside(ToOutput(windowX, window.width, output.width), picture.x,
                                 picture.scale, kScreenWidth),
                      HeldInside(ToOutput(windowY, window.height, output.height), picture.y,
                                 picture.scale, kScreenHeight)};
}

}  // namespace zivolo
