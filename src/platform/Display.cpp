#include "platform/Display.h"

#include <algorithm>

#include "platform/Glyphs.h"

namespace zivolo {

const std::array<Rgb, kPaletteSize> kDefaultPalette = {{
    {0, 0, 0},
    {0, 0, 170},
    {0, 170, 0},
    {0, 170, 170},
    {170, 0, 0},
    {170, 0, 170},
    {170, 85, 0},
    {170, 170, 170},
    {85, 85, 85},
    {85, 85, 255},
    {85, 255, 85},
    {85, 255, 255},
    {255, 85, 85},
    {255, 85, 255},
    {255, 255, 85},
    {255, 255, 255},
}};

namespace {

constexpr int kWhiteText = colour::kWhite;

// A colour number names one of the 16 palette entries; like the VGA planes,
// only its low four bits count, so no pixel can ever hold an index the
// palette does not have.
uint8_t PaletteIndex(int colour) {
  return static_cast<uint8_t>(colour & (kPaletteSize - 1));
}

}  // namespace

void Display::SetDisplayMode() {
  pixels_.fill(colour::kBlack);
  // A fresh mode prints in white until told otherwise, so a report printed
  // before any colour was chosen is still readable.
  textColour_ = kWhiteText;
  textRow_ = 1;
  textColumn_ = 1;
  ++version_;
}

void Display::ClearScreen() {
  pixels_.fill(colour::kBlack);
  textRow_ = 1;
  textColumn_ = 1;
  ++version_;
}

void Display::FillBox(int x1, int y1, int x2, int y2, int colour) {
  const int left = std::max(std::min(x1, x2), 0);
  const int right = std::min(std::max(x1, x2), kScreenWidth - 1);
  const int top = std::max(std::min(y1, y2), 0);
  const int bottom = std::min(std::max(y1, y2), kScreenHeight - 1);
  if (left > right || top > bottom) return;
  const uint8_t index = PaletteIndex(colour);
  for (int y = top; y <= bottom; ++y) {
    auto rowStart = pixels_.begin() + y * kScreenWidth;
    std::fill(rowStart + left, rowStart + right + 1, index);
  }
  ++version_;
}

void Display::SetTextColour(int colour) {
  textColour_ = PaletteIndex(colour);
}

void Display::SetTextPosition(int row, int column) {
  textRow_ = row;
  textColumn_ = column;
}

void Display::PrintText(std::string_view text, bool lineEnd) {
  bool changed = false;
  for (const char byte : text) {
    changed |= DrawCell(textRow_, textColumn_, static_cast<uint8_t>(byte));
    ++textColumn_;
  }
  if (lineEnd) {
    ++textRow_;
    textColumn_ = 1;
  }
  // Playback rewrites all 192 grid markers on every pass; only a print that
  // changed a pixel makes a new picture worth presenting.
  if (changed) ++version_;
}

// Cells off the text grid are skipped: the screen neither wraps nor scrolls.
bool Display::DrawCell(int row, int column, uint8_t code) {
  if (row < 1 || row > kTextRows || column < 1 || column > kTextColumns) return false;
  bool changed = false;
  const Glyph& glyph = kCp437Glyphs[code];
  const uint8_t ink = static_cast<uint8_t>(textColour_);
  const int x0 = (column - 1) * kCellWidth;
  const int y0 = (row - 1) * kCellHeight;
  for (int glyphRow = 0; glyphRow < kCellHeight; ++glyphRow) {
    const unsigned bits = glyph[static_cast<std::size_t>(glyphRow)];
    uint8_t* pixel = &pixels_[static_cast<std::size_t>((y0 + glyphRow) * kScreenWidth + x0)];
    for (int bit = 0; bit < kCellWidth; ++bit) {
      const bool set = (bits & (0x80U >> bit)) != 0;
      const uint8_t value = set ? ink : colour::kBlack;
      changed |= pixel[bit] != value;
      pixel[bit] = value;
    }
  }
  return changed;
}

}  // namespace zivolo
