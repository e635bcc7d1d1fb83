/*
 * Looks up the whole picture first, then packs it into one string of three bytes a pixel that
 * follows the text header in a single write.
 */
#include "platform/Snapshot.h"

#include <fstream>
#include <string>

namespace zivolo {

std::vector<Rgb> ToRgb(const Display& display) {
  std::vector<Rgb> rgb;
  rgb.reserve(display.Pixels().size());
  for (const uint8_t index : display.Pixels()) rgb.push_back(kDefaultPalette[index]);
  return rgb;
}

bool WritePpm(const Display& display, const std::filesystem::path& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out << "P6\n" << kScreenWidth << ' ' << kScreenHeight << "\n255\n";
  std::string bytes;
  bytes.reserve(display.Pixels().size() * 3);
  for (const Rgb& colour : ToRgb(display)) {
    bytes.push_back(static_cast<char>(colour.r));
    bytes.push_back(static_cast<char>(colour.g));
    bytes.push_back(static_cast<char>(colour.b));
  }
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Flushed before the test, so that a failure in writing the last buffered bytes, a full disk
  // say, still turns the result false.
  out.flush();
  return static_cast<bool>(out);
}

}  // namespace zivolo
