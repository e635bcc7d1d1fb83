// The start screen, the controls and the hit table, checked at the pixels
// and entries where a wrong geometry rule or a wrong drawing order shows.
#include <gtest/gtest.h>

#include <string>

#include "CellAssert.h"
#include "platform/Display.h"
#include "platform/FatalError.h"
#include "screen/Control.h"
#include "screen/ControlLayout.h"
#include "screen/HitTable.h"
#include "screen/StartScreen.h"
#include "song/SongList.h"

namespace zivolo {
namespace {

using test::CellIsPlain;
using test::CellsShow;

// One complete start-up, held as a value: the constructor runs the drawing, and the display, hit
// table and song it used stay together for later inspection.
struct StartScreen {
  Display display;
  HitTable hitTable;
  SongList song;
  // The members are fully built before this body runs, so DrawStartScreen gets finished objects.
  // The display mode is set first, as in the other tests here that draw.
  StartScreen() {
    display.SetDisplayMode();
    DrawStartScreen(song.songList, song.cursorPos, hitTable, display);
  }
};

// The static is built on the first call and shared by the tests that read the start screen, so the
// drawing runs once per process. It is returned const because a change made by one test would show
// up in the others. A test that needs to draw or register makes its own Display or HitTable.
const StartScreen& Drawn() {
  static const StartScreen screen;
  return screen;
}

// --- Pixels -------------------------------------------------------------------

struct PixelFact {
  const char* name;
  // Zero-based pixels, x first. Text cells count from 1, so column c starts at x = (c - 1) * 8 and
  // row r at y = (r - 1) * 16: "QUIT" at row 2, column 74 starts at (584, 16).
  int x, y;
  int colour;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PixelFact. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const PixelFact& c, std::ostream* os) {
  *os << c.name;
}

class StartScreenPixelTest : public ::testing::TestWithParam<PixelFact> {};

TEST_P(StartScreenPixelTest, Pixel) {
  const PixelFact& fact = GetParam();
  EXPECT_EQ(Drawn().display.Pixel(fact.x, fact.y), fact.colour)
      << fact.name << " at (" << fact.x << ", " << fact.y << ")";
}

constexpr int kBlack = colour::kBlack;
constexpr int kRed = colour::kRed;
constexpr int kWhite = colour::kWhite;

// The expected fills follow from the control's rectangle: two pixels further left, and one pixel
// column and one row past the right and bottom. "QUIT" with left 584, top 16, width 32 and height
// 16 fills x 582..616 and y 16..32. At left 0 the two extra columns fall off the screen. "L1 "
// starts at 352, so its third caption cell covers x 368..375 and y 288..303, while the fill of "L2
// " begins at 374. Fact names become test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Facts, StartScreenPixelTest,
    ::testing::Values(
        // "QUIT": the red fill shows left, right and below the caption.
        PixelFact{"QuitLeftStripFirst", 582, 16, kRed},
        PixelFact{"QuitLeftStripSecond", 583, 31, kRed},
        PixelFact{"QuitRightColumn", 616, 16, kRed}, PixelFact{"QuitRowBelow", 600, 32, kRed},
        PixelFact{"QuitBottomLeftCorner", 582, 32, kRed},
        PixelFact{"QuitBottomRightCorner", 616, 32, kRed},
        PixelFact{"QuitLeftOfFill", 581, 20, kBlack}, PixelFact{"QuitRightOfFill", 617, 20, kBlack},
        PixelFact{"QuitBelowFill", 600, 33, kBlack},
        // "START SONG" in column 1: the fill starts at x 0.
        PixelFact{"StartSongFirstColumnBelow", 0, 448, kRed},
        PixelFact{"StartSongRightColumn", 80, 432, kRed},
        PixelFact{"StartSongBelowFill", 0, 449, kBlack},
        PixelFact{"StartSongRightOfFill", 81, 440, kBlack},
        // White keys: 19 x 113 fills with 5-pixel background strips between.
        PixelFact{"WhiteC1Left", 6, 400, kWhite}, PixelFact{"WhiteC1Right", 24, 400, kWhite},
        PixelFact{"LeftOfWhiteC1", 5, 400, kBlack}, PixelFact{"StripC1D1First", 25, 400, kBlack},
        PixelFact{"StripC1D1Last", 29, 400, kBlack}, PixelFact{"WhiteD1Left", 30, 400, kWhite},
        PixelFact{"WhiteD1Right", 48, 400, kWhite}, PixelFact{"StripAfterD1", 49, 400, kBlack},
        PixelFact{"WhiteC1Top", 6, 304, kWhite}, PixelFact{"AboveWhiteC1", 6, 303, kBlack},
        PixelFact{"WhiteC1Bottom", 6, 416, kWhite}, PixelFact{"BelowWhiteC1", 6, 417, kBlack},
        PixelFact{"StripE1F1", 76, 400, kBlack}, PixelFact{"StripB1C2", 172, 400, kBlack},
        // Black keys: 19 x 65 fills over the white keys on both sides.
        PixelFact{"BlackC1Left", 14, 340, kBlack}, PixelFact{"WhiteC1BeforeBlack", 13, 340, kWhite},
        PixelFact{"BlackC1Right", 32, 340, kBlack}, PixelFact{"WhiteD1AfterBlack", 33, 340, kWhite},
        PixelFact{"BlackC1Bottom", 20, 368, kBlack},
        PixelFact{"WhiteC1UnderBlack", 20, 369, kWhite},
        // Row 19 controls repaint the keys' top pixel row.
        PixelFact{"PauseLabelOverD1", 35, 304, kBlack}, PixelFact{"D1UnderPause", 35, 305, kWhite},
        PixelFact{"DurationLabelOverG2", 275, 304, kBlack},
        PixelFact{"G2UnderDuration", 275, 305, kWhite},
        PixelFact{"L1ButtonOverBlackC3", 355, 304, kWhite},
        PixelFact{"BlackC3UnderL1", 355, 305, kBlack},
        // "L1 ": the caption's third cell covers the fill's rightmost column,
        // and "L2 "'s fill covers that cell's last two columns.
        PixelFact{"L1FillLeftStrip", 350, 290, kWhite},
        PixelFact{"L1RightmostFillColumnUnderCaption", 368, 290, kBlack},
        PixelFact{"L1RightmostFillColumnBelowCaption", 368, 304, kWhite},
        PixelFact{"L1ThirdCellBeforeL2", 373, 290, kBlack},
        PixelFact{"L2FillOverL1ThirdCell", 374, 290, kWhite},
        // "L16" is the last length button: its third cell stays whole.
        PixelFact{"L16FillRight", 464, 304, kWhite},
        PixelFact{"RightOfL16Caption", 472, 290, kBlack}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Cells --------------------------------------------------------------------

struct CellFact {
  const char* name;
  // Both count from 1, and the row comes first, the reverse of the x, y order in PixelFact.
  int row, column;
  const char* text;  // nullptr: the cell is plain `colour`
  // With a text this is the colour of its characters; without one it is the colour that fills the
  // whole cell.
  int colour;
};
void PrintTo(const CellFact& c, std::ostream* os) {
  *os << c.name;
}

class StartScreenCellTest : public ::testing::TestWithParam<CellFact> {};

// One table serves both kinds of check; a null text selects the plain-cell test, so it must be
// tested before the text is used.
TEST_P(StartScreenCellTest, Cells) {
  const CellFact& fact = GetParam();
  const Display& display = Drawn().display;
  if (fact.text == nullptr) {
    EXPECT_TRUE(CellIsPlain(display, fact.row, fact.column, fact.colour)) << fact.name;
  } else {
    EXPECT_TRUE(CellsShow(display, fact.row, fact.column, fact.text, fact.colour)) << fact.name;
  }
}

// "BACK" takes columns 34..37, so column 38 must still show the bare fill. Of "L1 " just two
// characters are checked, since the neighbouring fill cuts into the third cell; "L16" has no such
// neighbour and is checked whole. In the grid the marker sits in column 4 and the placeholder in
// 5..7, which leaves column 8 black.
INSTANTIATE_TEST_SUITE_P(
    Facts, StartScreenCellTest,
    ::testing::Values(CellFact{"QuitCaption", 2, 74, "QUIT", colour::kYellow},
                      CellFact{"StartSongCaption", 28, 1, "START SONG", colour::kYellow},
                      CellFact{"BackCaption", 28, 34, "BACK", kWhite},
                      CellFact{"BackFreeFifthCell", 28, 38, nullptr, kRed},
                      CellFact{"ClearSongFreeEleventhCell", 6, 76, nullptr, kRed},
                      CellFact{"StepCaption", 28, 22, "<<", colour::kMagenta},
                      CellFact{"L1CaptionVisiblePart", 19, 45, "L1", colour::kLightGreen},
                      CellFact{"L16Whole", 19, 57, "L16", colour::kYellow},
                      CellFact{"P16Whole", 19, 27, "P16 ", colour::kDarkGrey},
                      CellFact{"PauseLabel", 19, 5, "PAUSE", kWhite},
                      CellFact{"DurationLabel", 19, 35, "Duration", kWhite},
                      CellFact{"Title", 30, 1, "Zivolo : v1.0", colour::kDarkGrey},
                      CellFact{"GridFirstCellPlaceholder", 2, 5, "---", colour::kDarkGrey},
                      CellFact{"GridFirstCellFifthColumnUntouched", 2, 8, nullptr, kBlack},
                      CellFact{"GridSecondCellBlankMarker", 3, 4, nullptr, kBlack},
                      CellFact{"GridLastCell", 17, 60, "---", colour::kDarkGrey}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StartScreenTest, CursorMarkerIsYellowOnTheFirstCell) {
  EXPECT_TRUE(test::CellShows(Drawn().display, 2, 4, '*', colour::kYellow));
}

TEST(StartScreenTest, NothingButTheTitleOnTheBottomRow) {
  // The title has 13 characters and starts in column 1, so the first free column is 14.
  for (int column = 14; column <= kTextColumns; ++column) {
    EXPECT_TRUE(CellIsPlain(Drawn().display, 30, column, kBlack));
  }
}

// The current text colour is display state that outlasts the drawing call, so the order in which
// the screen's parts are drawn decides what is left here.
TEST(StartScreenTest, LeavesDarkGreyCurrent) {
  EXPECT_EQ(Drawn().display.TextColour(), colour::kDarkGrey);
}

// --- The hit table after start-up ---------------------------------------------

struct EntryFact {
  int index;
  // The control's own rectangle in pixels, without the extra columns and row of the painted fill:
  // "QUIT" is stored with left 584 although red starts at 582.
  int16_t left, top, width, height;
  // Compared by content including trailing spaces, so "o1C " and "P16 " must keep their padding.
  const char* caption;
};
void PrintTo(const EntryFact& c, std::ostream* os) {
  *os << "entry " << c.index;
}

class HitTableEntryTest : public ::testing::TestWithParam<EntryFact> {};

TEST_P(HitTableEntryTest, Entry) {
  const EntryFact& fact = GetParam();
  const HitTable& table = Drawn().hitTable;
  const auto i = static_cast<std::size_t>(fact.index);
  EXPECT_EQ(table.left[i], fact.left);
  EXPECT_EQ(table.top[i], fact.top);
  EXPECT_EQ(table.width[i], fact.width);
  EXPECT_EQ(table.height[i], fact.height);
  EXPECT_EQ(table.caption[i], fact.caption);
}

// Slot 0 stays empty because registration starts at 1. The keys fill 12..47, 36 entries for three
// octaves, and slots from 58 on are untouched. Tests are named by index because captions contain
// spaces and plus signs, which test names may not.
INSTANTIATE_TEST_SUITE_P(
    Facts, HitTableEntryTest,
    ::testing::Values(
        EntryFact{0, 0, 0, 0, 0, ""}, EntryFact{1, 584, 16, 32, 16, "QUIT"},
        EntryFact{2, 0, 432, 80, 16, "START SONG"}, EntryFact{12, 8, 304, 16, 112, "o1C "},
        EntryFact{47, 472, 304, 16, 64, "o3A+"}, EntryFact{48, 352, 288, 16, 16, "L1 "},
        EntryFact{53, 112, 288, 16, 16, "P1  "}, EntryFact{57, 208, 288, 16, 16, "P16 "},
        EntryFact{58, 0, 0, 0, 0, ""}, EntryFact{100, 0, 0, 0, 0, ""}),
    [](const auto& info) { return "Entry" + std::to_string(info.param.index); });

TEST(HitTableTest, StartUpRegistersTheClickableControlsOnly) {
  const HitTable& table = Drawn().hitTable;
  // With slot 0 unused, the count equals the index of the last entry, 57 for "P16 ".
  EXPECT_EQ(table.hitCount, 57);
  for (int i = 0; i < kHitTableSize; ++i) {
    const std::string& caption = table.caption[static_cast<std::size_t>(i)];
    EXPECT_NE(caption, "Duration");
    EXPECT_NE(caption, "PAUSE");
  }
}

TEST(HitTableTest, StoreOutsideTheTableIsFatal) {
  HitTable table;
  for (const int index : {-1, kHitTableSize}) {
    // Caught by hand because the message is checked as well as the type. ADD_FAILURE does not
    // leave the test, so the second index is still tried if the first is accepted.
    try {
      table.Store(index, 1, 2, 3, 4, "x");
      ADD_FAILURE() << "index " << index << " was accepted";
    } catch (const FatalError& error) {
      EXPECT_STREQ(error.what(), "Subscript out of range") << "index " << index;
    }
  }
  // Both ends of the valid range are accepted; Store may write slot 0 even though Register does
  // not hand it out.
  EXPECT_NO_THROW(table.Store(0, 1, 2, 3, 4, "x"));
  EXPECT_NO_THROW(table.Store(kHitTableSize - 1, 1, 2, 3, 4, "x"));
}

TEST(HitTableTest, TheHundredAndFirstRegistrationIsFatal) {
  HitTable table;
  // Starting at 1 gives kHitTableSize - 1 registrations, exactly as many as there are slots after
  // slot 0.
  for (int i = 1; i < kHitTableSize; ++i) table.Register(0, 0, 8, 8, "c");
  EXPECT_THROW(table.Register(0, 0, 8, 8, "c"), FatalError);
  // The point lies in all of the identical rectangles, so this also shows that the latest
  // registration wins where controls overlap.
  EXPECT_EQ(table.Find(4, 4), kHitTableSize - 1) << "the search stays inside the table";
}

// Find gets the pointer position less one, as the main loop passes it.
int FindReported(int mouseX, int mouseY) {
  // The subtraction is done in int, hence the explicit narrowing. A reported 586 is searched as
  // 585.
  return Drawn().hitTable.Find(static_cast<int16_t>(mouseX - 1), static_cast<int16_t>(mouseY - 1));
}

std::string CaptionAt(int mouseX, int mouseY) {
  // A miss is -1 and must be sorted out before the value is used as an index.
  const int index = FindReported(mouseX, mouseY);
  return index < 0 ? "<none>" : Drawn().hitTable.caption[static_cast<std::size_t>(index)];
}

// Overlaps go to the higher index, so black keys must be registered after the white keys they
// cover. Reported (21, 320) is searched as (20, 319), inside both o1C, x 8..24, and o1C+, x
// 16..32. At y 400 the point is below o1C+, which ends at 368.
TEST(HitTableTest, BlackKeyWinsOverTheWhiteKeyBelowIt) {
  EXPECT_EQ(CaptionAt(21, 320), "o1C+") << "upper part of o1C, under o1C+";
  EXPECT_EQ(CaptionAt(21, 400), "o1C ") << "lower part of o1C";
  EXPECT_EQ(CaptionAt(12, 320), "o1C ") << "left of o1C+";
  EXPECT_EQ(CaptionAt(262, 330), "o2F+") << "the black key at column 33";
}

TEST(HitTableTest, BackgroundAndLabelsFindNothing) {
  // Searched as (0, 0), the corner of the empty entries, which have no extent and must not match.
  EXPECT_EQ(FindReported(1, 1), -1);
  EXPECT_EQ(FindReported(76, 400), -1) << "strip between o1E and o1F";
  EXPECT_EQ(FindReported(300, 296), -1) << "the Duration label";
}

struct ReachCase {
  const char* name;
  int mouseX, mouseY;
  bool hits;
};
void PrintTo(const ReachCase& c, std::ostream* os) {
  *os << c.name;
}

class QuitReachTest : public ::testing::TestWithParam<ReachCase> {};

// "QUIT" has left 584, top 16, width 32, height 16: it reacts to mouseX
// 586..616 and mouseY 18..32.
TEST_P(QuitReachTest, ReactingArea) {
  const ReachCase& c = GetParam();
  // Index 1 is the entry of "QUIT". Misses must give -1, so another control answering there would
  // fail too.
  EXPECT_EQ(FindReported(c.mouseX, c.mouseY), c.hits ? 1 : -1) << c.name;
}

constexpr int kQuitL = 584, kQuitT = 16, kQuitW = 32, kQuitH = 16;
// The midpoint, (600, 24), keeps one axis well inside while the other is moved across an edge.
constexpr int kQuitMidX = kQuitL + kQuitW / 2, kQuitMidY = kQuitT + kQuitH / 2;

// After the subtraction both edges are exclusive: 585 is searched as 584 and misses, 586 as 585
// and hits, 616 as 615 and hits, 617 as 616 and misses. The vertical edges behave the same way.
INSTANTIATE_TEST_SUITE_P(
    Edges, QuitReachTest,
    ::testing::Values(ReachCase{"LeftPlusOne", kQuitL + 1, kQuitMidY, false},
                      ReachCase{"LeftPlusTwo", kQuitL + 2, kQuitMidY, true},
                      ReachCase{"LeftPlusWidth", kQuitL + kQuitW, kQuitMidY, true},
                      ReachCase{"LeftPlusWidthPlusOne", kQuitL + kQuitW + 1, kQuitMidY, false},
                      ReachCase{"TopPlusOne", kQuitMidX, kQuitT + 1, false},
                      ReachCase{"TopPlusTwo", kQuitMidX, kQuitT + 2, true},
                      ReachCase{"TopPlusHeight", kQuitMidX, kQuitT + kQuitH, true},
                      ReachCase{"TopPlusHeightPlusOne", kQuitMidX, kQuitT + kQuitH + 1, false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- DrawButton on its own ------------------------------------------------------

TEST(DrawButtonTest, OnlyAClickableControlRegisters) {
  Display display;
  display.SetDisplayMode();
  HitTable table;
  // The two controls differ in their kind alone, so the change in the count can come from nothing
  // else.
  DrawButton(Control{10, 10, 2, 1, "x", colour::kBlue, kHiddenCaption, ControlKind::kLabel}, table,
             display);
  EXPECT_EQ(table.hitCount, 0);
  DrawButton(Control{10, 10, 2, 1, "x", colour::kBlue, kHiddenCaption, ControlKind::kClickable},
             table, display);
  EXPECT_EQ(table.hitCount, 1);
}

TEST(DrawButtonTest, HiddenCaptionLeavesTheTextColourAlone) {
  Display display;
  display.SetDisplayMode();
  // Cyan is not used by the control below, so any colour change made while drawing it would be
  // noticed.
  display.SetTextColour(colour::kCyan);
  HitTable table;
  DrawButton(Control{10, 10, 2, 1, "AB", colour::kBlue, kHiddenCaption, ControlKind::kClickable},
             table, display);
  EXPECT_EQ(display.TextColour(), colour::kCyan);
  // The caption would fill both cells of this two-column control, so plain blue in each proves
  // that no character was drawn.
  EXPECT_TRUE(CellIsPlain(display, 10, 10, colour::kBlue));
  EXPECT_TRUE(CellIsPlain(display, 10, 11, colour::kBlue));
}

}  // namespace
}  // namespace zivolo
