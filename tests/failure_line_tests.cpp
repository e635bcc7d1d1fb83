// A failed LOAD SONG or EXPORT SONG on the screen: one line in light red on
// the bottom row after the title, until the next click; the rest of the
// picture untouched, and after the click the picture as before the command.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "music/MusicPlayer.h"
#include "music/NoteQueue.h"
#include "platform/Display.h"
#include "platform/Glyphs.h"
#include "shell/FailureLine.h"
#include "shell/Program.h"
#include "shell/StderrLog.h"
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

// A stderr that takes nothing until Open(): what the log's thread writes is
// kept in order. Held so by a test, it blocks the log's thread as a full
// pipe or a stopped terminal would. Shared, as the thread may outlive the
// log that called it.
class BlockedStderr {
 public:
  // The writer to give the log.
  static StderrLog::Writer WriterOf(const std::shared_ptr<BlockedStderr>& stderrFile) {
    return [stderrFile](std::string_view text) { return stderrFile->Write(text); };
  }

  void Open() { opened_.set_value(); }

  // True once the log's thread is inside a write (and waits there).
  bool AwaitWriter() { return entered_.get_future().wait_for(kGuard) == std::future_status::ready; }

  std::vector<std::string> Written() {
    const std::lock_guard lock(mutex_);
    return written_;
  }

 private:
  // Only against a test that would hang: nothing here waits for a time.
  static constexpr std::chrono::seconds kGuard{20};

  bool Write(std::string_view text) {
    if (!enteredOnce_.exchange(true)) entered_.set_value();
    // After one wait in vain the test has failed: no more waits.
    if (gaveUp_ || openedFuture_.wait_for(kGuard) != std::future_status::ready) {
      gaveUp_ = true;
      return false;
    }
    const std::lock_guard lock(mutex_);
    written_.emplace_back(text);
    return true;
  }

  std::promise<void> opened_;
  std::shared_future<void> openedFuture_ = opened_.get_future().share();
  std::promise<void> entered_;
  std::atomic<bool> enteredOnce_{false};
  std::atomic<bool> gaveUp_{false};
  std::mutex mutex_;
  std::vector<std::string> written_;
};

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

// On the desktop a song.txt that cannot be opened is named by its whole
// path: the folder it was looked for in may not be the one the user thinks
// (a menu starts programs in the home folder or in /). A file that opens
// keeps the name the user knows.
TEST_F(FailureLineTest, OnTheDesktopALoadThatCannotOpenTheFileNamesItsFolder) {
  const std::string folder = fs::current_path().string();
  struct Case {
    const char* prepare;  // "folder", "utf-16", or nothing: no song.txt
    std::string line;
  };
  const std::vector<Case> cases = {
      {"", "LOAD SONG: " + folder + "/song.txt: No such file or directory"},
      {"folder", "LOAD SONG: song.txt: Is a directory"},
      {"utf-16", "LOAD SONG: song.txt: UTF-16 text; save it as UTF-8 or plain text"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.line);
    std::error_code ignored;
    fs::remove_all("song.txt", ignored);
    if (std::string_view(row.prepare) == "folder") fs::create_directory("song.txt");
    if (std::string_view(row.prepare) == "utf-16") {
      std::ofstream("song.txt", std::ios::binary) << "\xFF\xFE\"\0L\08\0\"\0"s;
    }
    StartUp();
    program_->NameTheFolderWhenTheSongFileCannotBeOpened();
    stderr_.str("");
    Click("LOAD SONG");
    EXPECT_EQ(stderr_.str(), "zivolo: " + row.line + "\n");
    const std::string shown =
        row.line.size() > kCells ? row.line.substr(0, kCells - 3) + "..." : row.line;
    EXPECT_EQ(LineFault(Screen(), shown), "");
  }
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

// stderr blocked (a full pipe, a terminal stopped with Ctrl-S): every failed
// LOAD SONG still shows its line at once and the clicks after it are
// answered; the lines wait in the log, the ones past its room are dropped and
// counted, and once stderr takes lines again they come out in order.
TEST_F(FailureLineTest, ABlockedStderrHoldsUpNoFailureLine) {
  const auto blocked = std::make_shared<BlockedStderr>();
  StderrLog log(std::cerr, BlockedStderr::WriterOf(blocked), 2);
  StartUp();
  const std::string line = "LOAD SONG: song.txt: No such file or directory";
  Click("LOAD SONG");
  EXPECT_EQ(LineFault(Screen(), line), "");
  ASSERT_TRUE(blocked->AwaitWriter()) << "the first line never reached stderr";
  // One line in the write that blocks, two in the log, three dropped.
  for (int more = 0; more < 5; ++more) {
    Click("L4 ");  // clears the line, and is answered
    EXPECT_FALSE(LineFault(Screen(), line).empty()) << "the line stays after the next click";
    Click("LOAD SONG");
    EXPECT_EQ(LineFault(Screen(), line), "") << "failure " << more + 2;
  }
  Click("o2C ");
  EXPECT_EQ(program_->song.songList[1], "L4 o2C ");

  blocked->Open();
  ASSERT_TRUE(log.Drain(std::chrono::seconds(20)));
  std::cerr << "zivolo: the next line\n";
  ASSERT_TRUE(log.Drain(std::chrono::seconds(20)));
  const std::string written = "zivolo: " + line + "\n";
  EXPECT_EQ(blocked->Written(),
            (std::vector<std::string>{written, written, written,
                                      "zivolo: 3 lines dropped while stderr was blocked\n",
                                      "zivolo: the next line\n"}));
  EXPECT_EQ(stderr_.str(), "") << "nothing went past the log";
}

// Each line reaches stderr in one write, however it was put together, so
// lines of two programs on one terminal never mix within a line; a dropped
// line is counted where it was left out, before the next one kept.
TEST(StderrLogTest, WritesWholeLinesAndCountsTheDroppedWhereTheyWere) {
  const auto blocked = std::make_shared<BlockedStderr>();
  std::ostringstream stream;
  {
    StderrLog log(stream, BlockedStderr::WriterOf(blocked), 1);
    stream << "zivolo: "
           << "first" << '\n';
    ASSERT_TRUE(blocked->AwaitWriter());
    stream << "zivolo: second\nzivolo: third\n" << std::flush;
    stream << "zivolo: " << 4 << "th\n";
    blocked->Open();
    ASSERT_TRUE(log.Drain(std::chrono::seconds(20)));
    stream << "zivolo: fifth\n";
    ASSERT_TRUE(log.Drain(std::chrono::seconds(20)));
    stream << "zivolo: with no line end";
  }
  EXPECT_EQ(blocked->Written(), (std::vector<std::string>{
                                    "zivolo: first\n",
                                    "zivolo: second\n",
                                    "zivolo: 2 lines dropped while stderr was blocked\n",
                                    "zivolo: fifth\n",
                                    "zivolo: with no line end\n",
                                }));
  stream << "after\n";
  EXPECT_EQ(stream.str(), "after\n") << "the stream has its own buffer back";
}

// The program's end never waits for a stderr that does not take its lines:
// the log lets go of a blocked write (at most StderrLog::kDrainBound later),
// and what it held is still written if stderr opens up before the process
// ends.
TEST(StderrLogTest, AnEndWithStderrBlockedDoesNotWaitForIt) {
  const auto blocked = std::make_shared<BlockedStderr>();
  std::ostringstream stream;
  auto log = std::make_unique<StderrLog>(stream, BlockedStderr::WriterOf(blocked));
  stream << "zivolo: held\n";
  ASSERT_TRUE(blocked->AwaitWriter());
  auto ended = std::async(std::launch::async, [&log] { log.reset(); });
  ASSERT_EQ(ended.wait_for(std::chrono::seconds(20)), std::future_status::ready)
      << "the end waited for stderr";
  blocked->Open();
  for (int look = 0; look < 2000 && blocked->Written().empty(); ++look) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(blocked->Written(), std::vector<std::string>{"zivolo: held\n"});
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
