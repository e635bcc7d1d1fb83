// The picture of a Display as true colour: each palette index turned into its
// colour of the default palette, and written out as a binary PPM (P6) image.
// Tools use it to give the start screen a reference picture that screenshots
// of the real window are compared with.
#pragma once

#include <filesystem>
#include <vector>

#include "platform/Display.h"

namespace zivolo {

// 640 x 480 colours, row by row from the top left.
std::vector<Rgb> ToRgb(const Display& display);

// Writes "P6 640 480 255" and the pixels; false when the file cannot be
// written completely.
bool WritePpm(const Display& display, const std::filesystem::path& path);

}  // namespace zivolo
