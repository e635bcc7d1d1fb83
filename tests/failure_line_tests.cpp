// A failed LOAD SONG or EXPORT SONG on the screen: one line in light red on
// the bottom row after the title, until the next click; the rest of the
// picture untouched, and after the click the picture as before the command.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "music/MusicPlayer.h"
#include "music/NoteQueue.h"
#include "platform/Display.h"
#include "platform/Glyphs.h"
#include "shell/FailureLine.h"
#include "shell/Program.h"
#include "support/FakePlatform.h"

namespace zivolo::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// The free part of row 30: columns 15..80 (the title takes 1..13, column 14
// stays blank), 66 cells.
constexpr int kRow = 30;
constexpr int kFirstColumn = 15;
constexpr int kCells = 66;
constexpr int kLightRed = 12;

class SilentOutput : public ToneOutput {
 public:
  void SpeakerOn() override {}
  void SetFrequency(uint16_t) override {}
  void SpeakerOff() override {}
};

// Where the pixel lies: inside the free part of row 30, or not.
bool InLine(int x, int y) {
  return y >= (kRow - 1) * kCellHeight && x >= (kFirstColumn - 1) * kCellWidth;
}

// "" when the line shows exactly `text`: each cell the code page 437 glyph in
// light red on black, the cells after it black. Otherwise the first fault.
std::string LineFault(const Display& display, std::string_view text) {
  for (int cell = 0; cell < kCells; ++cell) {
    const auto code = cell < static_cast<int>(text.size()) ? static_cast<uint8_t>(text[cell]) : ' ';
    const Glyph& glyph = kCp437Glyphs[code];
    for (int row = 0; row < kCellHeight; ++row) {
      for (int bit = 0; bit < kCellWidth; ++bit) {
        const int x = (kFirstColumn - 1 + cell) * kCellWidth + bit;
        const int y = (kRow - 1) * kCellHeight + row;
        const bool ink = (glyph[row] >> (7 - bit)) & 1;
        if (display.Pixel(x, y) != (ink ? kLightRed : colour::kBlack)) {
          return "cell " + std::to_string(cell) + " ('" + static_cast<char>(code) +
                 "') differs at pixel " + std::to_string(x) + "," + std::to_string(y);
        }
      }
    }
  }
  return "";
}

// How many pixels outside the line differ between two pictures.
int DifferingOutsideLine(const Display::Framebuffer& a, const Display::Framebuffer& b) {
  int differing = 0;
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      const std::size_t i = static_cast<std::size_t>(y * kScreenWidth + x);
      if (!InLine(x, y) && a[i] != b[i]) ++differing;
    }
  }
  return differing;
}

// The program on a fake platform in a folder of its own, with "song.txt" (or
// another path) relative to it, and its stderr captured.
class FailureLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = (fs::temp_directory_path() / "zivolo-failure-XXXXXX").string();
    ASSERT_NE(::mkdtemp(name.data()), nullptr);
    folder_ = name;
    oldFolder_ = fs::current_path();
    fs::current_path(folder_);
    oldCerr_ = std::cerr.rdbuf(stderr_.rdbuf());
  }
  void TearDown() override {
    std::cerr.rdbuf(oldCerr_);
    fs::current_path(oldFolder_);
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  void StartUp(const fs::path& songFile = "song.txt") {
    program_ = std::make_unique<Program>(platform_, queue_, player_, songFile);
    queue_.SetWaitHook([this] { queue_.Tick(); });
    ASSERT_TRUE(program_->StartUp());
    Settle();
  }

  void Settle() {
    for (int pass = 0; pass < 10000; ++pass) {
      const Program::StepResult result = program_->Step();
      if (result == Program::StepResult::kIdle && !platform_.ReadingsPending()) return;
    }
    ADD_FAILURE() << "the main loop never became idle";
  }

  void ClickAt(int16_t x, int16_t y) {
    platform_.Press(x, y);
    platform_.Release(x, y);
    Settle();
  }

  void Click(std::string_view caption) {
    const HitTable& table = program_->hitTable;
    for (int i = 1; i <= table.hitCount; ++i) {
      if (table.caption[i] == caption) {
        ClickAt(static_cast<int16_t>(table.left[i] + table.width[i] / 2),
                static_cast<int16_t>(table.top[i] + table.height[i] - 4));
        return;
      }
    }
    ADD_FAILURE() << "no control \"" << caption << "\"";
  }

  const Display& Screen() const { return program_->display; }

  fs::path folder_;
  fs::path oldFolder_;
  std::ostringstream stderr_;
  std::streambuf* oldCerr_ = nullptr;
  FakePlatform platform_;
  SilentOutput output_;
  NoteQueue queue_{output_};
  MusicPlayer player_{queue_};
  std::unique_ptr<Program> program_;
};

TEST_F(FailureLineTest, FailedFileCommandsShowTheirLineUntilTheNextClick) {
  struct Case {
    const char* name;
    // "folder": song.txt is a folder; otherwise the bytes song.txt holds
    std::string prepare;
    const char* command;
    std::string line;
    // Where the next click lands: a control that draws nothing, or no control.
    const char* nextClick;
  };
  const std::vector<Case> cases = {
      {"load without a file", "", "LOAD SONG", "LOAD SONG: song.txt: No such file or directory",
       "L4 "},
      {"export onto a folder", "folder", "EXPORT SONG", "EXPORT SONG: song.txt: Is a directory",
       ""},
      {"load of a file too long", std::string(2 << 20, ' ') + "x", "LOAD SONG",
       "LOAD SONG: song.txt: too long to be a song file", "L16"},
      {"load of a file without a song", "\r\n", "LOAD SONG", "LOAD SONG: no song in song.txt", ""},
      {"load of a UTF-16 file", "\xFF\xFE\"\0L\08\0\"\0"s, "LOAD SONG",
       "LOAD SONG: song.txt: UTF-16 text; save it as UTF-8 or plain text", ""},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    std::error_code ignored;
    fs::remove_all("song.txt", ignored);
    if (row.prepare == "folder") {
      fs::create_directory("song.txt");
    } else if (!row.prepare.empty()) {
      std::ofstream("song.txt", std::ios::binary) << row.prepare;
    }
    StartUp();
    Click("o2C ");
    Click("o2E ");
    const Display::Framebuffer before = Screen().Pixels();
    const int colourBefore = Screen().TextColour();
    stderr_.str("");

    Click(row.command);
    EXPECT_EQ(stderr_.str(), "zivolo: " + row.line + "\n") << "the stderr line stays";
    EXPECT_EQ(LineFault(Screen(), row.line), "");
    EXPECT_EQ(DifferingOutsideLine(Screen().Pixels(), before), 0) << "nothing else changes";
    EXPECT_EQ(Screen().TextColour(), colourBefore) << "the current text colour stays";
    EXPECT_EQ(program_->song.songList[1], "L8 o2C ");
    EXPECT_EQ(program_->song.songList[2], "L8 o2E ");

    // A press that hits no control (empty screen right of the keys), or a
    // control that draws nothing.
    if (*row.nextClick == '\0') {
      ClickAt(560, 400);
    } else {
      Click(row.nextClick);
    }
    EXPECT_TRUE(Screen().Pixels() == before) << "the picture is as before the command";
  }
}

TEST_F(FailureLineTest, ALoadThatLeftEntriesOutSaysSo) {
  std::string song = "\"";
  for (int entry = 1; entry <= 1002; ++entry) song += "L8 o2C ";
  std::ofstream("song.txt", std::ios::binary) << song << "\"\r\n";
  StartUp();
  Click("LOAD SONG");
  const std::string line = "LOAD SONG: song.txt: 2 entries past slot 1000 not loaded";
  EXPECT_EQ(stderr_.str(), "zivolo: " + line + "\n");
  EXPECT_EQ(LineFault(Screen(), line), "");
  EXPECT_EQ(program_->song.songList[1000], "L8 o2C ");
}

TEST_F(FailureLineTest, ALineTooLongIsCutToTheRowWithDots) {
  const std::string folder(60, 'f');
  StartUp(fs::path(folder) / "song.txt");
  Click("LOAD SONG");
  const std::string line = "LOAD SONG: " + folder + "/song.txt: No such file or directory";
  ASSERT_GT(line.size(), 66u);
  EXPECT_EQ(stderr_.str(), "zivolo: " + line + "\n");
  EXPECT_EQ(LineFault(Screen(), line.substr(0, 63) + "..."), "");
}

TEST_F(FailureLineTest, AFailureAfterAFailureShowsOnlyTheNewLine) {
  fs::create_directory("song.txt");
  StartUp();
  const Display::Framebuffer before = Screen().Pixels();
  Click("EXPORT SONG");
  Click("LOAD SONG");
  EXPECT_EQ(LineFault(Screen(), "LOAD SONG: song.txt: Is a directory"), "");
  ClickAt(560, 400);
  EXPECT_TRUE(Screen().Pixels() == before);
}

TEST(FailureLineUnitTest, LeavesTheTextColourAndPositionAndClearsToBlack) {
  Display display;
  display.SetDisplayMode();
  display.SetTextColour(colour::kDarkGrey);
  display.SetTextPosition(19, 31);
  const Display::Framebuffer before = display.Pixels();
  FailureLine line;
  EXPECT_FALSE(line.Shown());
  line.Show("EXPORT SONG: song.txt: No space left on device", display);
  EXPECT_TRUE(line.Shown());
  EXPECT_EQ(LineFault(display, "EXPORT SONG: song.txt: No space left on device"), "");
  EXPECT_EQ(display.TextColour(), colour::kDarkGrey);
  EXPECT_EQ(display.TextRow(), 19);
  EXPECT_EQ(display.TextColumn(), 31);
  line.Clear(display);
  EXPECT_FALSE(line.Shown());
  EXPECT_TRUE(display.Pixels() == before);
}

}  // namespace
}  // namespace zivolo::testing
