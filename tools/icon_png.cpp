// Makes the desktop icon from the program's own start screen: a square of
// the picture (the coloured length buttons and the piano keys below them)
// enlarged by a whole factor with square pixels, as the program itself
// scales its picture, and written as a PNG.
//
//   icon_png OUT.png SIZE
//
// SIZE is the icon's width and height, a whole multiple of the square's.
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Display.h"
#include "platform/Snapshot.h"
#include "screen/HitTable.h"
#include "screen/StartScreen.h"

namespace {

// The square of the start screen the icon shows, in screen pixels.
constexpr int kCropLeft = 344;
constexpr int kCropTop = 280;
constexpr int kCropSize = 128;

constexpr uint8_t kBitDepth = 8;
constexpr uint8_t kColourTypeRgb = 2;
constexpr uint8_t kFilterNone = 0;
constexpr std::array<uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

using Bytes = std::vector<uint8_t>;

void PutBigEndian32(Bytes& bytes, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    bytes.push_back(static_cast<uint8_t>(value >> shift));
  }
}

// Length, type, data, and the CRC of type and data.
void PutChunk(Bytes& png, std::string_view type, const Bytes& data) {
  PutBigEndian32(png, static_cast<uint32_t>(data.size()));
  const std::size_t typeStart = png.size();
  png.insert(png.end(), type.begin(), type.end());
  png.insert(png.end(), data.begin(), data.end());
  const auto crc = crc32(0L, png.data() + typeStart, static_cast<uInt>(png.size() - typeStart));
  PutBigEndian32(png, static_cast<uint32_t>(crc));
}

// The crop, each pixel repeated `scale` times across and down; every row
// starts with its filter byte.
Bytes ScaledRows(const std::vector<zivolo::Rgb>& screen, int scale) {
  Bytes rows;
  for (int y = 0; y < kCropSize * scale; ++y) {
    rows.push_back(kFilterNone);
    for (int x = 0; x < kCropSize * scale; ++x) {
      const zivolo::Rgb& pixel =
          screen[(kCropTop + y / scale) * zivolo::kScreenWidth + kCropLeft + x / scale];
      rows.insert(rows.end(), {pixel.r, pixel.g, pixel.b});
    }
  }
  return rows;
}

bool EncodePng(const Bytes& rows, int size, Bytes& png) {
  uLongf packedSize = compressBound(static_cast<uLong>(rows.size()));
  Bytes packed(packedSize);
  if (compress2(packed.data(), &packedSize, rows.data(), static_cast<uLong>(rows.size()),
                Z_BEST_COMPRESSION) != Z_OK) {
    return false;
  }
  packed.resize(packedSize);
  Bytes header;
  PutBigEndian32(header, static_cast<uint32_t>(size));
  PutBigEndian32(header, static_cast<uint32_t>(size));
  // Bit depth, colour type, compression, filter method, no interlace.
  header.insert(header.end(), {kBitDepth, kColourTypeRgb, 0, 0, 0});
  png.assign(kPngSignature.begin(), kPngSignature.end());
  PutChunk(png, "IHDR", header);
  PutChunk(png, "IDAT", packed);
  PutChunk(png, "IEND", {});
  return true;
}

std::vector<zivolo::Rgb> StartScreenPicture() {
  zivolo::Display display;
  zivolo::HitTable hitTable;
  display.SetDisplayMode();
  // A fresh song: every slot empty, the cursor on slot 1.
  zivolo::DrawStartScreen({}, 1, hitTable, display);
  return zivolo::ToRgb(display);
}

}  // namespace

int main(int argc, char** argv) {
  const int size = argc == 3 ? std::atoi(argv[2]) : 0;
  if (size <= 0 || size % kCropSize != 0) {
    std::cerr << "usage: icon_png OUT.png SIZE (SIZE a multiple of " << kCropSize << ")\n";
    return 2;
  }
  Bytes png;
  if (!EncodePng(ScaledRows(StartScreenPicture(), size / kCropSize), size, png)) {
    std::cerr << "icon_png: cannot compress the picture\n";
    return 1;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  out.close();
  if (!out) {
    std::cerr << "icon_png: cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
