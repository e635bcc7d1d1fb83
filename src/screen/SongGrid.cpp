#include "screen/SongGrid.h"

#include <array>
#include <string>
#include <string_view>

#include "platform/Display.h"
#include "song/SongList.h"

namespace zivolo {

namespace {

constexpr int kGridColumns = 12;
constexpr int kGridRows = 16;
constexpr int kCellColumns = 5;     // marker column + 4-character note field
constexpr int kFirstScreenRow = 2;  // grid row 1 is screen row 2
constexpr std::size_t kLengthFieldSize = 3;
constexpr std::size_t kNoteFieldSize = 4;

constexpr std::string_view kPlaceholder = "----";
constexpr std::string_view kCursorMarker = "*";
constexpr std::string_view kBlankMarker = " ";
constexpr int kPlaceholderColour = colour::kDarkGrey;
constexpr int kMarkerColour = colour::kYellow;

struct LengthColour {
  std::string_view code;
  int colour = 0;
};

// The same colours as the captions of the length buttons.
constexpr std::array<LengthColour, 5> kLengthColours = {{
    {"L1 ", colour::kLightGreen},
    {"L2 ", colour::kLightCyan},
    {"L4 ", colour::kLightRed},
    {"L8 ", colour::kLightMagenta},
    {"L16", colour::kYellow},
}};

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
  for (const LengthColour& length : kLengthColours) {
    if (lengthField == length.code) display.SetTextColour(length.colour);
  }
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

void DrawSongGrid(int16_t mode, const SongList& song, Display& display) {
  int index = 0;
  for (int gridColumn = 1; gridColumn <= kGridColumns; ++gridColumn) {
    const int markerColumn = kCellColumns * gridColumn - 1;
    for (int gridRow = 1; gridRow <= kGridRows; ++gridRow) {
      ++index;
      const int row = gridRow + kFirstScreenRow - 1;
      if (mode == kFullRedraw) {
        DrawCellText(display, song.songList[static_cast<std::size_t>(index)], row, markerColumn);
      }
      DrawMarker(display, index == song.cursorPos, row, markerColumn);
    }
  }
}

}  // namespace zivolo
