/*
 * Checks the display's pixel buffer, its text cells, the glyph table and the PPM snapshot by
 * drawing and then reading pixels back. Many tests start from a screen filled with one background
 * colour, so counting what remains of it shows how far a call reached. Text positions are
 * one-based rows and columns, and printing advances them, so the order of position, colour and
 * print calls matters within a test. The later tests read the version counter, the raw glyph rows
 * and the written file instead.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "CellAssert.h"
#include "platform/Display.h"
#include "platform/Glyphs.h"
#include "platform/Snapshot.h"

namespace zivolo {
namespace {

using test::CellIsPlain;
using test::CellShows;

// Must stay different from black as well as from the drawing colours, because printed cells get a
// black ground and the counts of untouched pixels would come out too high.
constexpr int kBackground = colour::kBrown;

// A display whose every pixel is a colour no test draws with, so anything a
// call touches shows.
Display PaintedDisplay() {
  Display display;
  display.SetDisplayMode();
  display.FillBox(0, 0, kScreenWidth - 1, kScreenHeight - 1, kBackground);
  return display;
}

int CountPixels(const Display& display, int colour) {
  // Pixels() is called twice, so it has to refer to the same storage both times; iterators from
  // two separate copies could not form a range.
  return static_cast<int>(std::count(display.Pixels().begin(), display.Pixels().end(), colour));
}

int InkPixels(const Glyph& glyph) {
  int count = 0;
  // Each row is one byte and each set bit one pixel, so a row of 0xFF adds 8.
  for (const uint8_t row : glyph) count += __builtin_popcount(row);
  return count;
}

struct BoxCase {
  const char* name;
  int x1, y1, x2, y2;
  // The pixels expected to change, inclusive; empty when left > right.
  int left, top, right, bottom;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BoxCase for failures to print the case name.
void PrintTo(const BoxCase& c, std::ostream* os) {
  *os << c.name;
}

class FillBoxTest : public ::testing::TestWithParam<BoxCase> {};

TEST_P(FillBoxTest, FillsExactlyTheClippedRectangle) {
  const BoxCase& box = GetParam();
  Display display = PaintedDisplay();
  display.FillBox(box.x1, box.y1, box.x2, box.y2, colour::kLightCyan);
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      const bool inside = x >= box.left && x <= box.right && y >= box.top && y <= box.bottom;
      const int expected = inside ? colour::kLightCyan : kBackground;
      // ASSERT rather than EXPECT stops at the first wrong pixel; otherwise one bad box could
      // report up to 307200 failures.
      ASSERT_EQ(display.Pixel(x, y), expected) << "pixel (" << x << ", " << y << ")";
    }
  }
}

// Both corners are inclusive: LeftEdgeClipped starts at -2 but must fill columns 0 to 80, which is
// 81 columns. The four Wholly cases expect 1, 1, 0, 0, which no pixel satisfies, so clamping an
// outside box onto the nearest edge would fail there. The names become part of the test names and
// must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Boxes, FillBoxTest,
    ::testing::Values(BoxCase{"Inside", 10, 20, 30, 40, 10, 20, 30, 40},
                      BoxCase{"CornersSwapped", 30, 40, 10, 20, 10, 20, 30, 40},
                      BoxCase{"CornersCrossed", 30, 20, 10, 40, 10, 20, 30, 40},
                      BoxCase{"SinglePixel", 5, 7, 5, 7, 5, 7, 5, 7},
                      BoxCase{"LeftEdgeClipped", -2, 432, 80, 448, 0, 432, 80, 448},
                      BoxCase{"RightAndBottomClipped", 630, 470, 700, 900, 630, 470, 639, 479},
                      BoxCase{"WholeScreenAndMore", -5, -5, 1000, 1000, 0, 0, 639, 479},
                      BoxCase{"WhollyLeft", -10, 0, -1, 10, 1, 1, 0, 0},
                      BoxCase{"WhollyAbove", 0, -20, 10, -1, 1, 1, 0, 0},
                      BoxCase{"WhollyRight", 640, 0, 700, 10, 1, 1, 0, 0},
                      BoxCase{"WhollyBelow", 0, 480, 10, 500, 1, 1, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DisplayTest, ClearScreenBlackensEverythingAndHomesTheTextPosition) {
  Display display = PaintedDisplay();
  // Moves away from row 1, column 1 first, so that the homing is visible afterwards.
  display.SetTextPosition(12, 40);
  display.ClearScreen();
  EXPECT_EQ(CountPixels(display, colour::kBlack), kScreenWidth * kScreenHeight);
  EXPECT_EQ(display.TextRow(), 1);
  EXPECT_EQ(display.TextColumn(), 1);
}

TEST(DisplayTest, PrintedCellIsOpaqueAndTouchesNothingElse) {
  Display display = PaintedDisplay();
  display.SetTextColour(colour::kYellow);
  display.SetTextPosition(3, 5);
  display.PrintText("A");
  EXPECT_TRUE(CellShows(display, 3, 5, 'A', colour::kYellow));
  const int cellPixels = kCellWidth * kCellHeight;
  // The black ground of the cell counts as touched too: with cells of 8 by 16 pixels, 307200 - 128
  // = 307072 must remain. A transparent glyph would leave more.
  EXPECT_EQ(CountPixels(display, kBackground), kScreenWidth * kScreenHeight - cellPixels);
}

TEST(DisplayTest, SpaceAndByteZeroClearTheirCells) {
  Display display = PaintedDisplay();
  display.SetTextColour(colour::kWhite);
  display.SetTextPosition(1, 1);
  // The explicit length is needed because a view built from the bare literal would end before the
  // zero byte.
  display.PrintText(std::string_view(" \0", 2));
  EXPECT_TRUE(CellIsPlain(display, 1, 1, colour::kBlack));
  EXPECT_TRUE(CellIsPlain(display, 1, 2, colour::kBlack));
  EXPECT_TRUE(CellIsPlain(display, 1, 3, kBackground));
}

TEST(DisplayTest, HighAndControlBytesDrawTheirGlyphs) {
  Display display = PaintedDisplay();
  display.SetTextColour(colour::kLightRed);
  display.SetTextPosition(2, 1);
  // Where char is signed, 0xDB arrives as -37, so these bytes only reach their glyphs if the
  // lookup treats them as unsigned.
  display.PrintText("\xDB\x01\xC4");
  EXPECT_TRUE(CellIsPlain(display, 2, 1, colour::kLightRed));  // full block
  EXPECT_TRUE(CellShows(display, 2, 2, '\x01', colour::kLightRed));
  EXPECT_TRUE(CellShows(display, 2, 3, '\xC4', colour::kLightRed));
}

TEST(DisplayTest, PrintMovesOneColumnPerByteAndLineEndGoesToColumnOneBelow) {
  Display display = PaintedDisplay();
  display.SetTextColour(colour::kLightGreen);
  display.SetTextPosition(4, 10);
  display.PrintText("ab");
  EXPECT_EQ(display.TextRow(), 4);
  EXPECT_EQ(display.TextColumn(), 12);
  display.PrintText("c", true);
  EXPECT_EQ(display.TextRow(), 5);
  EXPECT_EQ(display.TextColumn(), 1);
  display.PrintText("d");
  EXPECT_TRUE(test::CellsShow(display, 4, 10, "abc", colour::kLightGreen));
  EXPECT_TRUE(CellShows(display, 5, 1, 'd', colour::kLightGreen));
}

TEST(DisplayTest, TextColourStaysUntilSetAgain) {
  Display display = PaintedDisplay();
  display.SetTextColour(colour::kLightMagenta);
  display.SetTextPosition(1, 1);
  display.PrintText("X");
  // Draws in another colour between the prints to show that a box does not change the text colour.
  // It covers pixel rows 100 to 110, clear of text row 9, which starts at pixel row 128.
  display.FillBox(0, 100, 10, 110, colour::kBlue);
  display.SetTextPosition(9, 9);
  display.PrintText("Y");
  EXPECT_EQ(display.TextColour(), colour::kLightMagenta);
  EXPECT_TRUE(CellShows(display, 9, 9, 'Y', colour::kLightMagenta));
}

TEST(DisplayTest, TextOffTheGridIsClippedNotWrapped) {
  Display display = PaintedDisplay();
  display.SetTextColour(colour::kWhite);
  display.SetTextPosition(1, 79);
  display.PrintText("ABCD");
  EXPECT_TRUE(CellShows(display, 1, 79, 'A', colour::kWhite));
  EXPECT_TRUE(CellShows(display, 1, 80, 'B', colour::kWhite));
  EXPECT_TRUE(CellIsPlain(display, 2, 1, kBackground));
  display.SetTextPosition(30, 1);
  // Row 30 is the last one, so the line end moves the position below the grid and the next print
  // must leave no pixels.
  display.PrintText("E", true);
  display.PrintText("FGH");
  display.SetTextPosition(0, 0);
  display.PrintText("I");
  EXPECT_TRUE(CellShows(display, 30, 1, 'E', colour::kWhite));
  const int cellPixels = kCellWidth * kCellHeight;
  // Only A, B and E may have landed, hence three cells.
  EXPECT_EQ(CountPixels(display, kBackground), kScreenWidth * kScreenHeight - 3 * cellPixels);
}

TEST(DisplayTest, VersionMovesOnWithEveryDrawing) {
  Display display;
  display.SetDisplayMode();
  uint64_t last = display.Version();
  // Each call also moves the baseline, so it must run exactly once after each drawing.
  const auto movedOn = [&] {
    const bool moved = display.Version() > last;
    last = display.Version();
    return moved;
  };
  display.FillBox(0, 0, 1, 1, colour::kRed);
  EXPECT_TRUE(movedOn()) << "FillBox";
  display.PrintText("x");
  EXPECT_TRUE(movedOn()) << "PrintText";
  display.ClearScreen();
  EXPECT_TRUE(movedOn()) << "ClearScreen";
}

// A print that leaves every pixel as it was makes no new picture: playback
// rewrites the grid's markers on every pass of the main loop.
TEST(DisplayTest, VersionStaysForAPrintThatChangesNoPixel) {
  Display display;
  display.SetDisplayMode();
  display.SetTextPosition(2, 4);
  display.PrintText("*");
  uint64_t last = display.Version();
  // The first print advanced to column 5, so without this the second star would fill a new cell
  // and change pixels.
  display.SetTextPosition(2, 4);
  display.PrintText("*");
  EXPECT_EQ(display.Version(), last) << "the same glyph in the same colour";
  display.SetTextPosition(3, 4);
  display.PrintText(" ");
  EXPECT_EQ(display.Version(), last) << "a blank on black";
  display.SetTextColour(colour::kYellow);
  display.SetTextPosition(2, 4);
  display.PrintText("*");
  EXPECT_GT(display.Version(), last) << "the same glyph in another colour";
}

TEST(GlyphTest, OnlyTheBlankCharactersHaveNoInk) {
  for (int code = 0; code < 256; ++code) {
    const bool blank = code == 0x00 || code == 0x20 || code == 0xFF;
    // Comparing the two booleans catches both a blank with ink and another character without any.
    EXPECT_EQ(InkPixels(kCp437Glyphs[static_cast<std::size_t>(code)]) == 0, blank)
        << "byte 0x" << std::hex << code;
  }
}

TEST(GlyphTest, KnownShapes) {
  EXPECT_EQ(InkPixels(kCp437Glyphs[0xDB]), kCellWidth * kCellHeight) << "full block";
  EXPECT_NE(kCp437Glyphs['A'], kCp437Glyphs['B']);
  // The horizontal box line runs the whole width of the cell so lines join.
  const Glyph& line = kCp437Glyphs[0xC4];
  EXPECT_TRUE(std::find(line.begin(), line.end(), 0xFF) != line.end());
  // The lower half block: top eight rows empty, bottom eight full.
  const Glyph& lowerHalf = kCp437Glyphs[0xDC];
  EXPECT_TRUE(std::all_of(lowerHalf.begin(), lowerHalf.begin() + 8, [](auto r) { return r == 0; }));
  EXPECT_TRUE(
      std::all_of(lowerHalf.begin() + 8, lowerHalf.end(), [](auto r) { return r == 0xFF; }));
}

TEST(SnapshotTest, PpmHoldsThePaletteColoursRowByRow) {
  Display display;
  display.SetDisplayMode();
  // Pixel (1, 0) lies second in the file only if pixels are stored row by row; with columns first
  // it would come much later.
  display.FillBox(1, 0, 1, 0, colour::kLightRed);
  display.FillBox(kScreenWidth - 1, kScreenHeight - 1, kScreenWidth - 1, kScreenHeight - 1,
                  colour::kBlue);
  const std::filesystem::path path =
      std::filesystem::path(::testing::TempDir()) / "display_tests_snapshot.ppm";
  ASSERT_TRUE(WritePpm(display, path));
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Removed before the checks, so that a failing one leaves no file behind.
  std::filesystem::remove(path);
  const std::string header = "P6\n640 480\n255\n";
  // 15 header bytes and three per pixel: 15 + 921600 = 921615.
  ASSERT_EQ(bytes.size(), header.size() + 3U * kScreenWidth * kScreenHeight);
  EXPECT_EQ(bytes.substr(0, header.size()), header);
  // Six bytes are the first two pixels, black and then light red; the length is given because the
  // literal begins with zero bytes.
  EXPECT_EQ(bytes.substr(header.size(), 6), std::string("\0\0\0\xFF\x55\x55", 6));
  EXPECT_EQ(bytes.substr(bytes.size() - 3), std::string("\0\0\xAA", 3));
  // The outer parentheses stop the macro from splitting its arguments at the commas inside the
  // braces.
  EXPECT_EQ(ToRgb(display)[1], (Rgb{255, 85, 85}));
}

}  // namespace
}  // namespace zivolo
