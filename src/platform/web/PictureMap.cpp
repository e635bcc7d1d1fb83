/*
 * Wraps the shared placement functions for callers that hold plain canvas sizes, keeping no state.
 */
#include "platform/web/PictureMap.h"

namespace zivolo::web {

PictureRect PlacePicture(int outputWidth, int outputHeight) {
  return zivolo::PlacePicture(OutputSize{outputWidth, outputHeight});
}

PicturePoint MapToPicture(int outputX, int outputY, int outputWidth, int outputHeight) {
  const OutputSize output{outputWidth, outputHeight};
  // The same size serves as window and output, so the position needs no rescaling between them.
  return zivolo::MapToPicture(outputX, outputY, output, output);
}

}  // namespace zivolo::web
