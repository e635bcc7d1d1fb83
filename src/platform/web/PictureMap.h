// The page's names for the picture's placement on its canvas (canvas pixels
// are the device's pixels, so the canvas is both window and output). The
// rule itself is platform/PicturePlacement's, the desktop's too, so a
// position maps to the same picture pixel on both.
#pragma once

#include <cstdint>

#include "platform/PicturePlacement.h"

namespace zivolo::web {

using PictureRect = PicturePlacement;
using PicturePoint = zivolo::PicturePoint;

PictureRect PlacePicture(int outputWidth, int outputHeight);

// An output position as a picture pixel, held inside the picture.
PicturePoint MapToPicture(int outputX, int outputY, int outputWidth, int outputHeight);

}  // namespace zivolo::web
