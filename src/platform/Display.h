// The display services every drawing goes through: a 640 x 480 screen of
// palette indices 0..15, addressed for text as 80 x 30 cells of 8 x 16 pixels,
// with one current text colour and one text position.
//
// This is plain memory. The platform layer presents `Pixels()` in a window
// whenever `Version()` has moved on; tests read pixels directly.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace zivolo {

inline constexpr int kScreenWidth = 640;
inline constexpr int kScreenHeight = 480;
inline constexpr int kCellWidth = 8;
inline constexpr int kCellHeight = 16;
inline constexpr int kTextColumns = kScreenWidth / kCellWidth;  // 80
inline constexpr int kTextRows = kScreenHeight / kCellHeight;   // 30
inline constexpr int kPaletteSize = 16;

// Palette indices named as the program uses them.
namespace colour {
inline constexpr int kBlack = 0;
inline constexpr int kBlue = 1;
inline constexpr int kGreen = 2;
inline constexpr int kCyan = 3;
inline constexpr int kRed = 4;
inline constexpr int kMagenta = 5;
inline constexpr int kBrown = 6;
inline constexpr int kLightGrey = 7;
inline constexpr int kDarkGrey = 8;
inline constexpr int kLightBlue = 9;
inline constexpr int kLightGreen = 10;
inline constexpr int kLightCyan = 11;
inline constexpr int kLightRed = 12;
inline constexpr int kLightMagenta = 13;
inline constexpr int kYellow = 14;
inline constexpr int kWhite = 15;
}  // namespace colour

struct Rgb {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The default 16-colour palette, colour 0 to 15.
extern const std::array<Rgb, kPaletteSize> kDefaultPalette;

class Display {
 public:
  using Framebuffer = std::array<uint8_t, kScreenWidth * kScreenHeight>;

  // The program's screen is active and black.
  void SetDisplayMode();
  // Every pixel colour 0; text position row 1, column 1.
  void ClearScreen();
  // Fills from the smaller to the larger x and y, both corners included,
  // skipping whatever lies outside the screen.
  void FillBox(int x1, int y1, int x2, int y2, int colour);
  void SetTextColour(int colour);
  // Row first, both counted from 1.
  void SetTextPosition(int row, int column);
  // Each byte becomes one opaque 8 x 16 cell (code page 437 glyph in the text
  // colour, the rest colour 0); the position moves one column per byte. With
  // `lineEnd` the position then goes to column 1 of the next row.
  void PrintText(std::string_view text, bool lineEnd = false);

  int TextColour() const { return textColour_; }
  int TextRow() const { return textRow_; }
  int TextColumn() const { return textColumn_; }
  uint8_t Pixel(int x, int y) const { return pixels_[y * kScreenWidth + x]; }
  const Framebuffer& Pixels() const { return pixels_; }
  // Moves on when pixels may have changed (a print only when one did); the
  // presenter compares it.
  uint64_t Version() const { return version_; }

 private:
  // True when a pixel changed.
  bool DrawCell(int row, int column, uint8_t code);

  Framebuffer pixels_{};
  int textColour_ = 0;
  int textRow_ = 1;
  int textColumn_ = 1;
  uint64_t version_ = 0;
};

}  // namespace zivolo
