/*
 * Holds the table of the screen's controls and draws it row by row. Drawing also fills the
 * HitTable with the clickable rows, so table order is both painting order and, since Find searches
 * from the last entry down, click priority. For example o1C at column 2 and o1C+ at column 3, both
 * 2 wide, share column 3 in rows 20 to 23: the black key, listed later, shows there and takes the
 * click. Captions are data too: a click hands the caption to Program::Dispatch, which picks the
 * command by it.
 */
#include "screen/ControlLayout.h"

#include "platform/Display.h"
#include "screen/LengthColours.h"

namespace zivolo {

namespace {

// A row of this kind needs a caption that Program::Dispatch can use as it stands, trailing blanks
// included. Dispatch compares whole strings, and what matches no command goes to EnterNote, which
// plays it and puts it into the song. So "L1" without its blank would no longer choose a length,
// and ColourOfLength would give -1 for it.
constexpr ControlKind kClickable = ControlKind::kClickable;
// Labels get no HitTable entry, so a click finds only a button lying over them. "Duration" spans
// columns 35 to 47 while "L1 " starts at 45, and "PAUSE" spans 5 to 17 with "P1  " at 15; listed
// after those buttons, the labels would paint over them.
constexpr ControlKind kLabel = ControlKind::kLabel;

}  // namespace

// Drawing order matters: each octave's black keys follow its white keys so
// they cover them, and the row-19 buttons come after the keys (their fills
// take the keys' top pixel row) and after their labels.
// clang-format off
const std::array<Control, kControlCount> controlLayout = {{
    // column, row, width, height, caption, fillColour, textColour, kind
    {74, 2, 4, 1, "QUIT", colour::kRed, colour::kYellow, kClickable},
    {1, 28, 10, 1, "START SONG", colour::kRed, colour::kYellow, kClickable},
    {12, 28, 4, 1, "PLAY", colour::kRed, colour::kYellow, kClickable},
    {17, 28, 4, 1, "STOP", colour::kRed, colour::kYellow, kClickable},
    {22, 28, 2, 1, "<<", colour::kRed, colour::kMagenta, kClickable},
    {25, 28, 2, 1, ">>", colour::kRed, colour::kMagenta, kClickable},
    {28, 28, 5, 1, "CLEAR", colour::kRed, colour::kWhite, kClickable},
    {34, 28, 5, 1, "BACK", colour::kRed, colour::kWhite, kClickable},
    {66, 4, 11, 1, "EXPORT SONG", colour::kRed, colour::kYellow, kClickable},
    {66, 6, 11, 1, "CLEAR SONG", colour::kRed, colour::kYellow, kClickable},
    {66, 8, 9, 1, "LOAD SONG", colour::kRed, colour::kYellow, kClickable},
    {2, 20, 2, 7, "o1C ", colour::kWhite, kHiddenCaption, kClickable},
    {5, 20, 2, 7, "o1D ", colour::kWhite, kHiddenCaption, kClickable},
    {8, 20, 2, 7, "o1E ", colour::kWhite, kHiddenCaption, kClickable},
    {11, 20, 2, 7, "o1F ", colour::kWhite, kHiddenCaption, kClickable},
    {14, 20, 2, 7, "o1G ", colour::kWhite, kHiddenCaption, kClickable},
    {17, 20, 2, 7, "o1A ", colour::kWhite, kHiddenCaption, kClickable},
    {20, 20, 2, 7, "o1B ", colour::kWhite, kHiddenCaption, kClickable},
    {3, 20, 2, 4, "o1C+", colour::kBlack, kHiddenCaption, kClickable},
    {6, 20, 2, 4, "o1D+", colour::kBlack, kHiddenCaption, kClickable},
    {12, 20, 2, 4, "o1F+", colour::kBlack, kHiddenCaption, kClickable},
    {15, 20, 2, 4, "o1G+", colour::kBlack, kHiddenCaption, kClickable},
    {18, 20, 2, 4, "o1A+", colour::kBlack, kHiddenCaption, kClickable},
    {23, 20, 2, 7, "o2C ", colour::kWhite, kHiddenCaption, kClickable},
    {26, 20, 2, 7, "o2D ", colour::kWhite, kHiddenCaption, kClickable},
    {29, 20, 2, 7, "o2E ", colour::kWhite, kHiddenCaption, kClickable},
    {32, 20, 2, 7, "o2F ", colour::kWhite, kHiddenCaption, kClickable},
    {35, 20, 2, 7, "o2G ", colour::kWhite, kHiddenCaption, kClickable},
    {38, 20, 2, 7, "o2A ", colour::kWhite, kHiddenCaption, kClickable},
    {41, 20, 2, 7, "o2B ", colour::kWhite, kHiddenCaption, kClickable},
    {24, 20, 2, 4, "o2C+", colour::kBlack, kHiddenCaption, kClickable},
    {27, 20, 2, 4, "o2D+", colour::kBlack, kHiddenCaption, kClickable},
    {33, 20, 2, 4, "o2F+", colour::kBlack, kHiddenCaption, kClickable},
    {36, 20, 2, 4, "o2G+", colour::kBlack, kHiddenCaption, kClickable},
    {39, 20, 2, 4, "o2A+", colour::kBlack, kHiddenCaption, kClickable},
    {44, 20, 2, 7, "o3C ", colour::kWhite, kHiddenCaption, kClickable},
    {47, 20, 2, 7, "o3D ", colour::kWhite, kHiddenCaption, kClickable},
    {50, 20, 2, 7, "o3E ", colour::kWhite, kHiddenCaption, kClickable},
    {53, 20, 2, 7, "o3F ", colour::kWhite, kHiddenCaption, kClickable},
    {56, 20, 2, 7, "o3G ", colour::kWhite, kHiddenCaption, kClickable},
    {59, 20, 2, 7, "o3A ", colour::kWhite, kHiddenCaption, kClickable},
    {62, 20, 2, 7, "o3B ", colour::kWhite, kHiddenCaption, kClickable},
    {45, 20, 2, 4, "o3C+", colour::kBlack, kHiddenCaption, kClickable},
    {48, 20, 2, 4, "o3D+", colour::kBlack, kHiddenCaption, kClickable},
    {54, 20, 2, 4, "o3F+", colour::kBlack, kHiddenCaption, kClickable},
    {57, 20, 2, 4, "o3G+", colour::kBlack, kHiddenCaption, kClickable},
    {60, 20, 2, 4, "o3A+", colour::kBlack, kHiddenCaption, kClickable},
    {35, 19, 13, 1, "Duration", colour::kBlack, colour::kWhite, kLabel},
    {45, 19, 2, 1, "L1 ", colour::kWhite, ColourOfLength("L1 "), kClickable},
    {48, 19, 2, 1, "L2 ", colour::kWhite, ColourOfLength("L2 "), kClickable},
    {51, 19, 2, 1, "L4 ", colour::kWhite, ColourOfLength("L4 "), kClickable},
    {54, 19, 2, 1, "L8 ", colour::kWhite, ColourOfLength("L8 "), kClickable},
    {57, 19, 2, 1, "L16", colour::kWhite, ColourOfLength("L16"), kClickable},
    {5, 19, 13, 1, "PAUSE", colour::kBlack, colour::kWhite, kLabel},
    {15, 19, 2, 1, "P1  ", colour::kWhite, colour::kDarkGrey, kClickable},
    {18, 19, 2, 1, "P2  ", colour::kWhite, colour::kDarkGrey, kClickable},
    {21, 19, 2, 1, "P4  ", colour::kWhite, colour::kDarkGrey, kClickable},
    {24, 19, 2, 1, "P8  ", colour::kWhite, colour::kDarkGrey, kClickable},
    {27, 19, 2, 1, "P16 ", colour::kWhite, colour::kDarkGrey, kClickable},
}};
// clang-format on

void DrawControlLayout(HitTable& hitTable, Display& display) {
  // Needs a fresh HitTable, as Program::StartUp provides, because entries are appended and
  // hitCount is not set back here. 57 of the 59 rows are clickable, so one pass fills entries 1 to
  // 57; a second pass on the same table would reach index 101 at its 44th clickable row and throw
  // FatalError.
  for (const Control& control : controlLayout) DrawButton(control, hitTable, display);
}

}  // namespace zivolo
