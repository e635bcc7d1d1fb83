// Makes the desktop icon, at one of the sizes icon themes use, as a PNG, or
// as a C++ source of its pixels that the program links for its window icon.
//
//   icon_png OUT.png SIZE
//   icon_png --window-icon OUT.cpp SIZE
//
// At 128 and its multiples the icon is a square of the program's own start
// screen (the coloured length buttons and the piano keys below them),
// enlarged by a whole factor with square pixels, as the program scales its
// picture. Below that the captions would not read, so each smaller size is
// drawn for itself on its own pixel grid in the same palette: the five length
// colours as bars over a few piano keys, every edge on a whole pixel.
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Display.h"
#include "platform/Snapshot.h"
#include "screen/HitTable.h"
#include "screen/StartScreen.h"

namespace {

namespace colour = zivolo::colour;

// The square of the start screen the large icons show, in screen pixels.
constexpr int kCropLeft = 344;
constexpr int kCropTop = 280;
constexpr int kCropSize = 128;

// One small icon's grid, in icon pixels. Bars and keys are centred across;
// the bars start `gap` from the top, the keys `gap` below the bars and reach
// the bottom edge. A black key is centred on the gap after its white key.
struct SmallLayout {
  int size;
  int whiteKeys;
  int keyPitch;  // white key and the black line after it
  int barWidth;
  int barHeight;
  int gap;  // between bars, above them and below them
  int blackKeyWidth;
};

// Chosen by eye, size by size: the fewer pixels, the fewer and wider keys.
constexpr std::array<SmallLayout, 5> kSmallLayouts = {{
    {16, 4, 4, 2, 3, 1, 3},
    {24, 4, 6, 4, 5, 1, 3},
    {32, 5, 6, 5, 6, 1, 3},
    {48, 6, 8, 8, 9, 2, 5},
    {64, 8, 8, 11, 12, 2, 5},
}};

constexpr std::array<int, 5> kLengthColours = {colour::kLightGreen, colour::kLightCyan,
                                               colour::kLightRed, colour::kLightMagenta,
                                               colour::kYellow};
// White keys counted from C; the ones with a black key after them.
constexpr std::array<bool, 7> kBlackKeyAfter = {true, true, false, true, true, true, false};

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

// The top left `size` square of `picture` (a whole screen), each pixel
// repeated `scale` times across and down; every row starts with its filter
// byte.
Bytes PngRows(const std::vector<zivolo::Rgb>& picture, int left, int top, int size, int scale) {
  Bytes rows;
  for (int y = 0; y < size * scale; ++y) {
    rows.push_back(kFilterNone);
    for (int x = 0; x < size * scale; ++x) {
      const zivolo::Rgb& pixel =
          picture[(top + y / scale) * zivolo::kScreenWidth + left + x / scale];
      rows.insert(rows.end(), {pixel.r, pixel.g, pixel.b});
    }
  }
  return rows;
}

void DrawLengthBars(const SmallLayout& layout, zivolo::Display& display) {
  const int width =
      static_cast<int>(kLengthColours.size()) * (layout.barWidth + layout.gap) - layout.gap;
  int x = (layout.size - width) / 2;
  for (const int colour : kLengthColours) {
    display.FillBox(x, layout.gap, x + layout.barWidth - 1, layout.gap + layout.barHeight - 1,
                    colour);
    x += layout.barWidth + layout.gap;
  }
}

void DrawKeys(const SmallLayout& layout, zivolo::Display& display) {
  const int top = 2 * layout.gap + layout.barHeight;
  const int bottom = layout.size - 1;
  const int blackBottom = top + (bottom - top + 1) * 3 / 5 - 1;
  const int left = (layout.size - (layout.whiteKeys * layout.keyPitch - 1)) / 2;
  for (int key = 0; key < layout.whiteKeys; ++key) {
    const int x = left + key * layout.keyPitch;
    display.FillBox(x, top, x + layout.keyPitch - 2, bottom, colour::kWhite);
  }
  // Over the white keys, so that a black key at the edge is cut off there.
  for (int key = 0; key < layout.whiteKeys; ++key) {
    if (!kBlackKeyAfter[key % kBlackKeyAfter.size()]) continue;
    const int gapX = left + key * layout.keyPitch + layout.keyPitch - 1;
    const int half = layout.blackKeyWidth / 2;
    display.FillBox(gapX - half, top, gapX + half, blackBottom, colour::kBlack);
  }
}

Bytes SmallIconRows(const SmallLayout& layout) {
  zivolo::Display display;
  display.SetDisplayMode();
  DrawLengthBars(layout, display);
  DrawKeys(layout, display);
  return PngRows(zivolo::ToRgb(display), 0, 0, layout.size, 1);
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

// The rows of the icon of `size`, or nothing for a size it has no drawing of.
std::optional<Bytes> IconRows(int size) {
  if (size > 0 && size % kCropSize == 0) {
    return PngRows(StartScreenPicture(), kCropLeft, kCropTop, kCropSize, size / kCropSize);
  }
  for (const SmallLayout& layout : kSmallLayouts) {
    if (layout.size == size) return SmallIconRows(layout);
  }
  return std::nullopt;
}

// The pixels of the PNG rows as the definitions of platform/sdl/WindowIcon.h,
// opaque ARGB words.
std::string WindowIconSource(const Bytes& rows, int size) {
  std::string source =
      "// Made by tools/icon_png from the desktop icon's drawing; do not edit.\n"
      "#include \"platform/sdl/WindowIcon.h\"\n\nnamespace zivolo {\n\nconst int kWindowIconSize "
      "= " +
      std::to_string(size) + ";\nconst uint32_t kWindowIconArgb[] = {";
  const std::size_t rowBytes = 1 + 3 * static_cast<std::size_t>(size);
  char word[16];
  for (int y = 0; y < size; ++y) {
    source += "\n   ";
    for (int x = 0; x < size; ++x) {
      const uint8_t* pixel = rows.data() + y * rowBytes + 1 + 3 * x;
      std::snprintf(word, sizeof word, " 0xFF%02X%02X%02X,", pixel[0], pixel[1], pixel[2]);
      source += word;
    }
  }
  source += "\n};\n\n}  // namespace zivolo\n";
  return source;
}

bool WriteFile(const char* path, const void* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  out.close();
  if (!out) std::cerr << "icon_png: cannot write " << path << "\n";
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  const bool windowIcon = argc == 4 && std::string_view(argv[1]) == "--window-icon";
  const int pathArgument = windowIcon ? 2 : 1;
  const bool usable = windowIcon || argc == 3;
  const int size = usable ? std::atoi(argv[pathArgument + 1]) : 0;
  const std::optional<Bytes> rows = usable ? IconRows(size) : std::nullopt;
  if (!rows) {
    std::cerr << "usage: icon_png [--window-icon] OUT SIZE (SIZE 16, 24, 32, 48, 64 or a "
                 "multiple of "
              << kCropSize << ")\n";
    return 2;
  }
  if (windowIcon) {
    const std::string source = WindowIconSource(*rows, size);
    return WriteFile(argv[pathArgument], source.data(), source.size()) ? 0 : 1;
  }
  Bytes png;
  if (!EncodePng(*rows, size, png)) {
    std::cerr << "icon_png: cannot compress the picture\n";
    return 1;
  }
  return WriteFile(argv[pathArgument], png.data(), png.size()) ? 0 : 1;
}
