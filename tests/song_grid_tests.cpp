/*
 * Draws song grids on an in-memory display and reads the result back by text cell or by pixel.
 * PlaceOf maps an element number from 1 to 192 to its text row and marker column, and the
 * parameterized tests look there for what they expect. Each test of the drawing sets up a SongList
 * and a fresh Display, calls DrawSongGrid with kFull or kMarkersOnly, then checks texts, markers,
 * untouched pixels or the colour left current. A draw goes over what is already there, so tests
 * that draw twice depend on the order of their draws.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CellAssert.h"
#include "platform/Display.h"
#include "screen/SongGrid.h"
#include "song/SongList.h"

namespace zivolo {
namespace {

using test::CellIsPlain;
using test::CellShows;

// Twelve grid columns of 16 elements. Slot 0 of the song has no cell, so loops over the cells run
// from 1 to kCells inclusive.
constexpr int kCells = 192;

// Row and column count from 1, in text cells. The marker stands in markerColumn and the four
// characters of the note field in the four columns after it.
struct CellPlace {
  int row;
  int markerColumn;
};

// Column-major: elements 1..16 down the first grid column, and so on.
CellPlace PlaceOf(int element) {
  // Taking 1 off first keeps the last element of a column in it: 16 gives 15 / 16 + 1 = 1, while
  // 17 gives 2. For 192 the grid column is 12 and the grid row 16, so the cell is at row 17,
  // marker column 59.
  const int gridColumn = (element - 1) / 16 + 1;
  const int gridRow = (element - 1) % 16 + 1;
  return {gridRow + 1, 5 * gridColumn - 1};
}

Display FreshDisplay() {
  Display display;
  display.SetDisplayMode();
  return display;
}

// --- What one cell shows after a full redraw ------------------------------------

struct ContentCase {
  const char* name;
  int element;
  // The first three characters choose the colour and characters 4 to 7 are shown, so "L4 P1  "
  // shows "P1  " in light red.
  std::string entry;
  // The four cells after the marker, and their colours as hex digits.
  const char* shown;
  // One digit for each of the four cells: "CC80" wants two cells in colour 12, one in 8 and one in
  // 0. Both strings need four characters, as the test reads indexes 0 to 3.
  const char* colours;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of its
// bytes.
void PrintTo(const ContentCase& c, std::ostream* os) {
  *os << c.name;
}

class CellContentTest : public ::testing::TestWithParam<ContentCase> {};

TEST_P(CellContentTest, FullRedrawShows) {
  const ContentCase& c = GetParam();
  SongList song;
  song.songList[static_cast<std::size_t>(c.element)] = c.entry;
  song.cursorPos = 0;
  Display display = FreshDisplay();
  DrawSongGrid(GridDraw::kFull, song.songList, song.cursorPos, display);
  const CellPlace place = PlaceOf(c.element);
  EXPECT_TRUE(CellIsPlain(display, place.row, place.markerColumn, colour::kBlack))
      << "blank marker";
  for (int i = 0; i < 4; ++i) {
    const int colour = std::stoi(std::string(1, c.colours[i]), nullptr, 16);
    EXPECT_TRUE(CellShows(display, place.row, place.markerColumn + 1 + i, c.shown[i], colour))
        << "character " << i + 1 << " of the note field";
  }
}

// GoogleTest builds test names from the cases' names, so they must be unique and made of letters
// and digits.
INSTANTIATE_TEST_SUITE_P(
    Entries, CellContentTest,
    ::testing::Values(
        ContentCase{"WholeNoteLightGreen", 1, "L1 o2C ", "o2C ", "AAA0"},
        ContentCase{"HalfNoteLightCyan", 2, "L2 o1D+", "o1D+", "BBBB"},
        ContentCase{"QuarterLightRed", 40, "L4 P1  ", "P1  ", "CC00"},
        ContentCase{"EighthLightMagenta", 100, "L8 o3B ", "o3B ", "DDD0"},
        ContentCase{"SixteenthYellow", 192, "L16P16 ", "P16 ", "EEE0"},
        ContentCase{"LowerCaseLengthDarkGrey", 3, "l8 o2C ", "o2C ", "8880"},
        ContentCase{"LengthWithoutItsSpaceDarkGrey", 4, "L1xo2C ", "o2C ", "8880"},
        ContentCase{"AnyTextDarkGrey", 5, "abcdefg", "defg", "8888"},
        ContentCase{"LongerThanSevenShowsFourToSeven", 180, "L2 o1G+xyz", "o1G+", "BBBB"},
        ContentCase{"SixCharacters", 6, "L4 o2C", "o2C ", "CCC0"},
        ContentCase{"FiveCharactersLeaveADash", 7, "L4 o2", "o2- ", "CC80"},
        ContentCase{"FourCharactersLeaveTwoDashes", 8, "L16x", "x-- ", "E880"},
        ContentCase{"ThreeCharactersShowThePlaceholder", 9, "L8 ", "--- ", "8880"},
        ContentCase{"OneCharacterShowsThePlaceholder", 10, "L", "--- ", "8880"},
        ContentCase{"EmptyShowsThePlaceholder", 11, "", "--- ", "8880"},
        ContentCase{"ControlBytesAsGlyphs", 12, "L8 \x01\x0E\x1A\x7F", "\x01\x0E\x1A\x7F", "DDDD"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Where the marker goes ---------------------------------------------------------

struct MarkerCase {
  const char* name;
  GridDraw mode;
  int16_t cursorPos;
  int markedElement;  // 0: no cell marked
};
void PrintTo(const MarkerCase& c, std::ostream* os) {
  *os << c.name;
}

class MarkerTest : public ::testing::TestWithParam<MarkerCase> {};

TEST_P(MarkerTest, OnlyTheCursorCellIsMarked) {
  const MarkerCase& c = GetParam();
  SongList song;
  song.cursorPos = c.cursorPos;
  Display display = FreshDisplay();
  DrawSongGrid(c.mode, song.songList, song.cursorPos, display);
  for (int element = 1; element <= kCells; ++element) {
    const CellPlace place = PlaceOf(element);
    // For markedElement 0 this is never true, as elements start at 1, and the 192 marker cells
    // must then all be plain.
    if (element == c.markedElement) {
      EXPECT_TRUE(CellShows(display, place.row, place.markerColumn, '*', colour::kYellow));
    } else {
      EXPECT_TRUE(CellIsPlain(display, place.row, place.markerColumn, colour::kBlack))
          << "element " << element;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cursors, MarkerTest,
    ::testing::Values(MarkerCase{"FirstAtRow2Column4", GridDraw::kFull, 1, 1},
                      MarkerCase{"SixteenthAtRow17Column4", GridDraw::kFull, 16, 16},
                      MarkerCase{"SeventeenthAtRow2Column9", GridDraw::kFull, 17, 17},
                      MarkerCase{"LastAtRow17Column59", GridDraw::kFull, 192, 192},
                      MarkerCase{"NoneForZero", GridDraw::kFull, 0, 0},
                      MarkerCase{"NoneFor193", GridDraw::kFull, 193, 0},
                      MarkerCase{"MarkersOnlySeventeenth", GridDraw::kMarkersOnly, 17, 17},
                      MarkerCase{"MarkersOnlyNoneForZero", GridDraw::kMarkersOnly, 0, 0},
                      MarkerCase{"MarkersOnlyNoneFor193", GridDraw::kMarkersOnly, 193, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Checks PlaceOf against literal places; otherwise a slip in its arithmetic could hide in the
// tests that use it.
TEST(SongGridTest, GridPlacesMatchTheirElements) {
  EXPECT_EQ(PlaceOf(17).row, 2);
  EXPECT_EQ(PlaceOf(17).markerColumn, 9);
  EXPECT_EQ(PlaceOf(16).row, 17);
  EXPECT_EQ(PlaceOf(16).markerColumn, 4);
}

// --- What the grid leaves alone ---------------------------------------------------

TEST(SongGridTest, FullRedrawStaysInsideColumns4To63AndRows2To17) {
  constexpr int kBackground = colour::kBrown;
  SongList song;
  for (int element = 1; element <= kCells; ++element) {
    song.songList[static_cast<std::size_t>(element)] = "L1 o1C+xyz";
  }
  Display display = FreshDisplay();
  display.FillBox(0, 0, kScreenWidth - 1, kScreenHeight - 1, kBackground);
  DrawSongGrid(GridDraw::kFull, song.songList, song.cursorPos, display);
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      const int row = y / kCellHeight + 1;
      const int column = x / kCellWidth + 1;
      const bool grid = row >= 2 && row <= 17 && column >= 4 && column <= 63;
      if (grid) continue;
      ASSERT_EQ(display.Pixel(x, y), kBackground) << "(" << x << ", " << y << ")";
    }
  }
  EXPECT_TRUE(CellShows(display, 17, 63, '+', colour::kLightGreen)) << "last cell, fifth column";
}

TEST(SongGridTest, FifthColumnKeepsItsCharacterAfterTheElementIsEmptied) {
  SongList song;
  song.songList[5] = "L8 o1C+";
  song.cursorPos = 0;
  Display display = FreshDisplay();
  DrawSongGrid(GridDraw::kFull, song.songList, song.cursorPos, display);
  // The placeholder has three dashes, so the second draw covers columns 5 to 7 of row 6 and leaves
  // column 8, where the '+' of "o1C+" still stands.
  song.songList[5].clear();
  DrawSongGrid(GridDraw::kFull, song.songList, song.cursorPos, display);
  EXPECT_TRUE(test::CellsShow(display, 6, 5, "---", colour::kDarkGrey));
  EXPECT_TRUE(CellShows(display, 6, 8, '+', colour::kLightMagenta));
}

TEST(SongGridTest, MarkersOnlyMovesTheMarkerAndLeavesEveryTextAlone) {
  SongList song;
  song.songList[1] = "L1 o2C ";
  song.cursorPos = 1;
  Display display = FreshDisplay();
  DrawSongGrid(GridDraw::kFull, song.songList, song.cursorPos, display);
  const Display::Framebuffer before = display.Pixels();

  // The texts change in memory alone; if the markers-only draw repainted them, the pixel
  // comparison below would fail.
  song.songList[1] = "L16o3D ";
  song.songList[2] = "L2 o1E ";
  song.cursorPos = 2;
  DrawSongGrid(GridDraw::kMarkersOnly, song.songList, song.cursorPos, display);

  EXPECT_TRUE(CellIsPlain(display, 2, 4, colour::kBlack)) << "old marker gone";
  EXPECT_TRUE(CellShows(display, 3, 4, '*', colour::kYellow)) << "new marker";
  // Indexed by text column from 1, so element 0 stays unused. The columns set are 4, 9 and so on
  // to 59; the comparison passes over them for the whole height of the screen.
  std::vector<bool> markerColumn(kTextColumns + 1, false);
  for (int gridColumn = 1; gridColumn <= 12; ++gridColumn) markerColumn[5 * gridColumn - 1] = true;
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      if (markerColumn[static_cast<std::size_t>(x / kCellWidth + 1)]) continue;
      ASSERT_EQ(display.Pixel(x, y), before[static_cast<std::size_t>(y * kScreenWidth + x)])
          << "(" << x << ", " << y << ")";
    }
  }
}

// --- The text colour left current ---------------------------------------------------

struct ColourCase {
  const char* name;
  GridDraw mode;
  int16_t cursorPos;
  std::string lastEntry;  // element 192
  int colourBefore;
  int colourAfter;
};
void PrintTo(const ColourCase& c, std::ostream* os) {
  *os << c.name;
}

class LeftColourTest : public ::testing::TestWithParam<ColourCase> {};

TEST_P(LeftColourTest, Colour) {
  const ColourCase& c = GetParam();
  SongList song;
  song.cursorPos = c.cursorPos;
  song.songList[kCells] = c.lastEntry;
  // Gives the cell before the last a light red code, so that a draw ending on it would leave a
  // colour that no case expects.
  song.songList[kCells - 1] = "L4 o1C ";
  Display display = FreshDisplay();
  display.SetTextColour(c.colourBefore);
  DrawSongGrid(c.mode, song.songList, song.cursorPos, display);
  EXPECT_EQ(display.TextColour(), c.colourAfter);
}

// In a full redraw the last cell decides: yellow from its marker if the cursor is on it, otherwise
// its length colour, even for "L8 ", whose placeholder shows in dark grey.
// FullLastSixteenthCursorBeyond gets its yellow from L16, not from a marker. With markers only, a
// cursor on the grid leaves yellow and one off it leaves cyan.
INSTANTIATE_TEST_SUITE_P(
    Modes, LeftColourTest,
    ::testing::Values(
        ColourCase{"FullCursorOnLastCell", GridDraw::kFull, 192, "L2 o1C ", 3, colour::kYellow},
        ColourCase{"FullLastLengthColour", GridDraw::kFull, 1, "L2 o1C ", 3, colour::kLightCyan},
        ColourCase{"FullLastShortButKnownCode", GridDraw::kFull, 1, "L8 ", 3,
                   colour::kLightMagenta},
        ColourCase{"FullLastSixteenthCursorBeyond", GridDraw::kFull, 193, "L16o1C ", 3,
                   colour::kYellow},
        ColourCase{"FullLastEmpty", GridDraw::kFull, 1, "", 3, colour::kDarkGrey},
        ColourCase{"FullLastUnknownCode", GridDraw::kFull, 1, "zz o1C ", 3, colour::kDarkGrey},
        ColourCase{"MarkersCursorOnGrid", GridDraw::kMarkersOnly, 50, "", 3, colour::kYellow},
        ColourCase{"MarkersCursorZero", GridDraw::kMarkersOnly, 0, "L2 o1C ", 3, colour::kCyan},
        ColourCase{"MarkersCursorBeyond", GridDraw::kMarkersOnly, 193, "", 3, colour::kCyan}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zivolo
