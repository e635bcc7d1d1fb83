#include "screen/SongGrid.h"

#include <array>
#include <string>
#include <string_view>

#include "platform/Display.h"
#include "screen/LengthColours.h"

namespace zivolo {

namespace {

constexpr int kCellColumns = 5;     // marker column + 4-character note field
constexpr int kFirstScreenRow = 2;  // grid row 1 is screen row 2
constexpr std::size_t kLengthFieldSize = 3;
constexpr std::size_t kNoteFieldSize = 4;

constexpr std::string_view kPlaceholder = "----";
constexpr std::string_view kCursorMarker = "*";
constexpr std::string_view kBlankMarker = " ";
constexpr int kPlaceholderColour = colour::kDarkGrey;
constexpr int kMarkerColour = colour::kYellow;

// The grid prints each piece at its own position, ending the line like every
// other print of the grid; it never reaches column 80 or row 30, so nothing
// wraps or scrolls.
void PrintAt(Display& display, int row, int column, std::string_view text) {
  display.SetTextPosition(row, column);
  display.PrintText(text, true);
}

// Placeholder first, then whatever the entry has from its fourth character
// on, so a short entry leaves dashes showing. An unknown length field keeps
// the placeholder's dark grey.
void DrawCellText(Display& display, const std::string& entry, int row, int markerColumn) {
  display.SetTextColour(kPlaceholderColour);
  PrintAt(display, row, markerColumn, kPlaceholder);
  if (entry.empty()) return;
  const std::string_view text = entry;
  const std::string_view lengthField = text.substr(0, kLengthFieldSize);
  if (const int colour = ColourOfLength(lengthField); colour >= 0) display.SetTextColour(colour);
  const std::string_view noteField =
      text.size() > kLengthFieldSize ? text.substr(kLengthFieldSize, kNoteFieldSize) : "";
  PrintAt(display, row, markerColumn + 1, noteField);
}

// The blank marker takes whatever colour is current: a space shows none.
void DrawMarker(Display& display, bool atCursor, int row, int markerColumn) {
  if (atCursor) display.SetTextColour(kMarkerColour);
  PrintAt(display, row, markerColumn, atCursor ? kCursorMarker : kBlankMarker);
}

}  // namespace

void DrawSongGrid(GridDraw mode, std::span<const std::string> slots, int cursorPos,
                  Display& display) {
  static const std::string kEmptySlot;
  std::size_t index = 0;
  for (int gridColumn = 1; gridColumn <= kGridColumns; ++gridColumn) {
    const int markerColumn = kCellColumns * gridColumn - 1;
    for (int gridRow = 1; gridRow <= kGridRows; ++gridRow) {
      ++index;
      const int row = gridRow + kFirstScreenRow - 1;
      if (mode == GridDraw::kFull) {
        DrawCellText(display, index < slots.size() ? slots[index] : kEmptySlot, row, markerColumn);
      }
      DrawMarker(display, static_cast<int>(index) == cursorPos, row, markerColumn);
    }
  }
}

}  // namespace zivolo
