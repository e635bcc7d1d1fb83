#include "platform/web/PictureMap.h"

#include <algorithm>

#include "platform/Display.h"

namespace zivolo::web {

PictureRect PlacePicture(int outputWidth, int outputHeight) {
  const int scale = std::max(1, std::min(outputWidth / kScreenWidth, outputHeight / kScreenHeight));
  return PictureRect{(outputWidth - kScreenWidth * scale) / 2,
                     (outputHeight - kScreenHeight * scale) / 2, scale};
}

PicturePoint MapToPicture(int outputX, int outputY, int outputWidth, int outputHeight) {
  const PictureRect picture = PlacePicture(outputWidth, outputHeight);
  const int x = std::max(outputX - picture.x, 0) / picture.scale;
  const int y = std::max(outputY - picture.y, 0) / picture.scale;
  return PicturePoint{static_cast<int16_t>(std::min(x, kScreenWidth - 1)),
                      static_cast<int16_t>(std::min(y, kScreenHeight - 1))};
}

}  // namespace zivolo::web
