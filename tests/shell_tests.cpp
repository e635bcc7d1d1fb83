// The program on a fake platform: clicks in; slots, cursor, playback switch,
// sound and pixels out.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "support/ProgramHarness.h"

namespace zivolo::testing {
namespace {

using Step = Program::StepResult;

// The colours used in the text cell at (row, column).
std::set<int> CellColours(const Display& display, int row, int column) {
  std::set<int> colours;
  for (int y = (row - 1) * kCellHeight; y < row * kCellHeight; ++y) {
    for (int x = (column - 1) * kCellWidth; x < column * kCellWidth; ++x) {
      colours.insert(display.Pixel(x, y));
    }
  }
  return colours;
}

// Screen row and marker column of grid slot 1..192.
int SlotRow(int slot) {
  return (slot - 1) % 16 + 2;
}
int SlotMarkerColumn(int slot) {
  return 5 * ((slot - 1) / 16 + 1) - 1;
}

bool MarkerAt(const Display& display, int slot) {
  return CellColours(display, SlotRow(slot), SlotMarkerColumn(slot)) ==
         std::set<int>{colour::kBlack, colour::kYellow};
}

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h.StartUp();
    h.Settle();  // the main loop is polling, the pointer shown
  }
  Program& program() { return h.program; }
  SongList& song() { return h.program.song; }
  ProgramHarness h;
};

TEST(ShellStartUp, LeavesTheDocumentedState) {
  ProgramHarness h;
  h.StartUp();
  Program& program = h.program;
  SongList& song = h.program.song;
  EXPECT_EQ(program.hitTable.hitCount, 57);
  EXPECT_EQ(song.cursorPos, 1);
  EXPECT_EQ(song.currentLength, "L8 ");
  EXPECT_EQ(program.playback.playState, PlayState::kEmpty);
  EXPECT_EQ(program.clickLatch, 0);
  // The pointer is shown once to prepare it, hidden for the drawing, and
  // shown again only by the main loop.
  EXPECT_EQ(h.platform.calls, (std::vector<const char*>{"set mode", "show", "hide"}));
  EXPECT_EQ(h.Settle(), Step::kIdle);
  EXPECT_TRUE(h.platform.PointerVisible());
  EXPECT_TRUE(MarkerAt(program.display, 1));
}

TEST_F(ShellTest, TheRoadOfOneClick) {
  song().cursorPos = 5;
  h.Click("o2C ");
  EXPECT_EQ(song().songList[5], "L8 o2C ");
  EXPECT_EQ(song().cursorPos, 6);
  EXPECT_EQ(program().clickedCaption, "");
  h.Ticks(100);
  EXPECT_EQ(h.Heard(), (std::vector<Sound>{{262, 64}}));
  EXPECT_EQ(h.heard.at(64 + 8), 0);  // then the 9-tick gap and silence
  EXPECT_FALSE(h.queue.Running());
  const Display& display = program().display;
  EXPECT_TRUE(MarkerAt(display, 6));
  EXPECT_FALSE(MarkerAt(display, 5));
  EXPECT_TRUE(CellColours(display, SlotRow(5), 5).count(colour::kLightMagenta));
  EXPECT_TRUE(h.platform.PointerVisible());
}

// "L4 " is registered at left 400, top 288, 16 x 16: it reacts to the
// reported positions 402..416 and 290..304.
TEST_F(ShellTest, AControlReactsFromTwoPixelsInToItsFarEdge) {
  struct Case {
    int16_t x, y;
    bool reacts;
  };
  const Case cases[] = {{401, 296, false}, {402, 296, true}, {416, 296, true}, {417, 296, false},
                        {408, 289, false}, {408, 290, true}, {408, 304, true}, {408, 305, false}};
  for (const Case& c : cases) {
    song().currentLength = "L8 ";
    h.platform.Press(c.x, c.y);
    h.platform.Release(c.x, c.y);
    h.Settle();
    EXPECT_EQ(song().currentLength == "L4 ", c.reacts) << "at " << c.x << "," << c.y;
  }
}

TEST_F(ShellTest, BlackKeysLieOverWhiteKeys) {
  // "o1C+" covers x 16..31, y 304..367 over "o1C " (x 8..23, y 304..415).
  h.platform.Press(20, 320);
  h.platform.Release(20, 320);
  h.Settle();
  h.platform.Press(20, 400);
  h.platform.Release(20, 400);
  h.Settle();
  EXPECT_EQ(song().songList[1], "L8 o1C+");
  EXPECT_EQ(song().songList[2], "L8 o1C ");
}

TEST_F(ShellTest, OnePressIsOneCommandHoweverTheButtonMoves) {
  const PointerReading c = h.PointOf("o1C ");
  const PointerReading d = h.PointOf("o1D ");
  const PointerReading e = h.PointOf("o1E ");
  h.platform.Press(c.x, c.y);
  h.platform.Push(1, d.x, d.y);
  h.platform.Push(1, e.x, e.y);
  h.Settle();
  h.platform.Release(e.x, e.y);
  h.Settle();
  EXPECT_EQ(song().songList[1], "L8 o1C ");
  EXPECT_EQ(song().songList[2], "");
  EXPECT_EQ(song().cursorPos, 2);
}

TEST_F(ShellTest, EmptyAreaAndTheRightButtonDoNothing) {
  const PointerReading key = h.PointOf("o1C ");
  h.platform.Press(320, 460);  // the title row: no control
  h.platform.Release(320, 460);
  h.platform.Push(2, key.x, key.y);  // right button over a key
  h.platform.Push(0, key.x, key.y);
  h.Settle();
  EXPECT_EQ(song().songList[1], "");
  EXPECT_EQ(h.Click("o1C "), Step::kIdle);  // and the next press works at once
  EXPECT_EQ(song().songList[1], "L8 o1C ");
}

TEST(ShellStartUp, AButtonAlreadyDownCountsAsAPress) {
  ProgramHarness h;
  h.StartUp();
  const PointerReading key = h.PointOf("o1G ");
  h.platform.Push(1, key.x, key.y);  // while hidden: no press event, only the state
  h.Settle();
  EXPECT_EQ(h.program.song.songList[1], "L8 o1G ");
}

TEST_F(ShellTest, APressThatBeginsAndEndsDuringACommandIsLost) {
  const PointerReading d = h.PointOf("o1D ");
  // A press and release while the preview of the first note holds the
  // program (a foreground wait behind a long background note).
  h.player.play("MB L1 C");
  bool pressedDuringWait = false;
  h.queue.SetWaitHook([&] {
    if (!pressedDuringWait) {
      h.platform.Press(d.x, d.y);
      h.platform.Release(d.x, d.y);
      pressedDuringWait = true;
    }
    h.Tick();
  });
  h.Click("o1C ");
  EXPECT_TRUE(pressedDuringWait);
  EXPECT_EQ(song().songList[1], "L8 o1C ");
  EXPECT_EQ(song().songList[2], "");
}

TEST_F(ShellTest, StepBackAndForwardWrapInsideTheGrid) {
  song().songList[192] = "L4 o2A ";
  h.Click("<<");
  EXPECT_EQ(song().cursorPos, 192);
  EXPECT_EQ(program().playback.playState, PlayState::kOff);
  h.Ticks(400);
  EXPECT_EQ(h.Heard(), (std::vector<Sound>{{440, 262}}));
  h.Click(">>");
  EXPECT_EQ(song().cursorPos, 1);
  EXPECT_TRUE(MarkerAt(program().display, 1));
}

TEST_F(ShellTest, BackAtSlotOneThenANoteGoesToSlotZero) {
  h.Click("BACK");
  EXPECT_EQ(song().cursorPos, 0);
  for (int slot = 1; slot <= kGridSlots; ++slot) ASSERT_FALSE(MarkerAt(program().display, slot));
  h.Click("o3C ");
  EXPECT_EQ(song().songList[0], "L8 o3C ");
  EXPECT_EQ(song().cursorPos, 1);
}

TEST_F(ShellTest, ClearAndClearSong) {
  h.Click("o1C ");
  h.Click("o1D+");
  h.Click("o1E ");
  song().songList[0] = "L4 o1C ";
  song().cursorPos = 2;
  h.Click("CLEAR");
  EXPECT_EQ(song().songList[2], "");
  EXPECT_EQ(song().cursorPos, 2);
  EXPECT_TRUE(MarkerAt(program().display, 2));
  // The fifth column of the emptied cell keeps the "+" it showed.
  EXPECT_TRUE(CellColours(program().display, SlotRow(2), 8).count(colour::kLightMagenta));

  song().cursorPos = 150;
  h.Click("CLEAR SONG");
  EXPECT_EQ(song().songList[0], "L4 o1C ");
  EXPECT_EQ(song().SongLength(), 0);
  EXPECT_EQ(song().songList[3], "");
  EXPECT_EQ(song().cursorPos, 1);

  h.Click("PLAY");
  h.Click("CLEAR SONG");
  EXPECT_EQ(program().playback.playState, PlayState::kOn);
}

TEST_F(ShellTest, ACommandThePlatformAsksForRunsAsAClickOnItsControl) {
  h.Click("o3A ");
  h.Click("o3B ");
  h.Click("EXPORT SONG");
  const auto exported = song().songList;
  h.Click("o1C ");
  h.Click("o1D ");
  h.Click("o1E ");
  ASSERT_EQ(song().SongLength(), 5);
  h.platform.calls.clear();
  h.platform.commands = {"CLEAR SONG", "LOAD SONG"};
  h.Settle();
  // Into a clean song: nothing of the five entries before is left.
  EXPECT_EQ(song().songList, exported);
  EXPECT_EQ(song().SongLength(), 2);
  // Each hides the pointer for its run, as a click's command does.
  EXPECT_EQ(h.platform.calls, (std::vector<const char*>{"hide", "show", "hide", "show"}));
  EXPECT_TRUE(h.platform.commands.empty());
}

// The page's offers load from a file of their own: song.txt stays what
// EXPORT SONG wrote, and an offer that does not load changes nothing.
TEST_F(ShellTest, TheOfferedSongLoadsIntoACleanSongAndLeavesSongTxt) {
  const std::filesystem::path offered = h.folder.path / kOfferedSongFileName;
  const std::filesystem::path songTxt = h.folder.path / "song.txt";
  h.Click("o1C ");
  h.Click("EXPORT SONG");
  h.Click("o1D ");
  h.Click("o1E ");
  h.Click("o1F ");
  const auto held = song().songList;
  struct Case {
    const char* bytes;
    bool loads;
  };
  for (const Case& row :
       {Case{"", false}, Case{"\"\"\r\n", false}, Case{"\"L4 o3A L4 o3B \"\r\n", true}}) {
    SCOPED_TRACE(row.bytes);
    std::ofstream(offered, std::ios::binary) << row.bytes;
    h.platform.commands = {std::string(Program::kLoadOfferedSong)};
    h.Settle();
    EXPECT_TRUE(h.platform.commands.empty());
    if (!row.loads) {
      EXPECT_EQ(song().songList, held);
      continue;
    }
    EXPECT_EQ(song().SongLength(), 2);
    EXPECT_EQ(song().songList[1], "L4 o3A ");
    EXPECT_EQ(song().songList[2], "L4 o3B ");
    EXPECT_EQ(song().songList[3], "");
  }
  std::ifstream in(songTxt, std::ios::binary);
  const std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(stored, "\"L8 o1C \"\r\n");
}

TEST_F(ShellTest, ThePreviewIsTheSameForEveryLength) {
  std::vector<std::vector<Sound>> previews;
  for (const char* length : {"L1 ", "L2 ", "L4 ", "L8 ", "L16"}) {
    h.Click(length);
    const std::size_t from = h.heard.size();
    h.Click("P4  ");
    h.Click("o2G+");
    h.Ticks(800);
    previews.push_back(h.Heard(from));
  }
  for (const auto& preview : previews) EXPECT_EQ(preview, previews.front());
  EXPECT_EQ(song().songList[1], "L1 P4  ");
  EXPECT_EQ(song().songList[10], "L16o2G+");
}

TEST_F(ShellTest, LengthButtonsAndPlaybackSwitchesDrawNothing) {
  const Display::Framebuffer before = program().display.Pixels();
  for (const char* length : {"L2 ", "L16", "L1 ", "L4 "}) {
    h.Click(length);
    EXPECT_EQ(song().currentLength, length);
  }
  h.Click("STOP");
  EXPECT_EQ(program().playback.playState, PlayState::kOff);
  h.Click("EXPORT SONG");
  EXPECT_TRUE(std::filesystem::exists(h.folder.path / "song.txt"));
  EXPECT_EQ(program().display.Pixels(), before);
  // The length chosen last is the one the next note is written with.
  h.Click("o2C ");
  EXPECT_EQ(song().songList[1], "L4 o2C ");
}

TEST_F(ShellTest, StartSongOnAnEmptySongStaysSilentAndIdle) {
  h.Click("START SONG");
  EXPECT_EQ(h.Settle(), Step::kIdle);
  EXPECT_EQ(song().cursorPos, 0);
  h.Ticks(100);
  EXPECT_TRUE(h.Heard().empty());
  h.Click("STOP");
  EXPECT_EQ(song().cursorPos, 0);
  for (int slot = 1; slot <= kGridSlots; ++slot) ASSERT_FALSE(MarkerAt(program().display, slot));
}

// Runs the main loop against the tick: passes until idle, then one tick.
class PlaybackTest : public ShellTest {
 protected:
  void Play(int ticks) {
    for (int i = 0; i < ticks; ++i) {
      h.Settle();
      h.Tick();
    }
  }
  void Compose(std::initializer_list<std::pair<const char*, const char*>> notes) {
    for (const auto& [length, key] : notes) {
      h.Click(length);
      h.Click(key);
    }
    h.Ticks(2000);
  }
};

TEST_F(PlaybackTest, AThreeEntrySongLoopsWithTheMarkerOneAhead) {
  Compose({{"L8 ", "o2C "}, {"L16", "o2E "}, {"L4 ", "o2G "}});
  const std::size_t from = h.heard.size();
  h.Click("START SONG");
  std::vector<int> markerWhileSounding;
  uint16_t last = 0;
  for (int i = 0; i < 2 * (148 + 73 + 299); ++i) {
    h.Settle();
    h.Tick();
    if (h.heard.back() != 0 && h.heard.back() != last) {
      h.Settle();  // the first pass after the note started
      h.Settle();
      for (int slot = 1; slot <= 3; ++slot) {
        if (MarkerAt(program().display, slot)) markerWhileSounding.push_back(slot);
      }
    }
    last = h.heard.back();
  }
  const std::vector<Sound> expected{{262, 130}, {0, 18}, {330, 64}, {0, 9}, {392, 262}, {0, 37},
                                    {262, 130}, {0, 18}, {330, 64}, {0, 9}, {392, 262}};
  EXPECT_EQ(h.Heard(from), expected);
  EXPECT_EQ(markerWhileSounding, (std::vector<int>{2, 3, 1, 2, 3, 1}));
}

TEST_F(PlaybackTest, StopThenPlayNeitherRepeatsNorSkips) {
  Compose({{"L16", "o1C "}, {"L16", "o1D "}, {"L16", "o1E "}, {"L16", "o1F "}});
  const std::size_t from = h.heard.size();
  h.Click("START SONG");
  Play(80);  // the first note sounds, the second is queued
  h.Click("STOP");
  Play(400);
  h.Click("PLAY");
  Play(2 * 73);
  std::vector<uint16_t> pitches;
  for (const Sound& sound : h.Heard(from)) {
    if (sound.frequency != 0) pitches.push_back(sound.frequency);
  }
  EXPECT_EQ(pitches, (std::vector<uint16_t>{131, 147, 165, 175, 131}));
}

TEST_F(PlaybackTest, ANoteEnteredDuringPlaybackGoesWherePlaybackStands) {
  Compose({{"L16", "o1C "}, {"L16", "o1D "}, {"L16", "o1E "}});
  h.Click("START SONG");
  Play(20);  // entry 1 sounds, entry 2 is queued: the cursor is on 2
  ASSERT_EQ(song().cursorPos, 2);
  h.Click("o3C ");
  EXPECT_EQ(song().songList[2], "L16o3C ");
  EXPECT_EQ(song().cursorPos, 3);
  EXPECT_EQ(program().playback.playState, PlayState::kOn);
}

TEST_F(PlaybackTest, APreviewDuringPlaybackWaitsForTheQueuedNotes) {
  Compose({{"L1 ", "o1C "}, {"L1 ", "o1D "}});
  h.Click("START SONG");
  Play(5);  // entry 1 sounds (1050 ticks), entry 2 waits
  const std::size_t tickBefore = h.heard.size();
  h.Click("o3G ");
  // "mf" waited for the sounding tone's last tick, the caption for entry 2's.
  const std::size_t held = h.heard.size() - tickBefore;
  EXPECT_GT(held, 1050u + 150u);
  EXPECT_LT(held, 1050u + 150u + 1050u + 150u);
  h.Ticks(3000);
  std::vector<uint16_t> pitches;
  for (const Sound& sound : h.Heard(tickBefore)) {
    if (sound.frequency != 0) pitches.push_back(sound.frequency);
  }
  ASSERT_GE(pitches.size(), 3u);
  EXPECT_EQ(pitches[0], 131);
  EXPECT_EQ(pitches[1], 147);
  EXPECT_EQ(pitches[2], 784);
}

TEST_F(ShellTest, TheCursorNeverLeavesTheTable) {
  song().cursorPos = 1000;
  h.Click("o1C ");
  EXPECT_EQ(song().songList[1000], "L8 o1C ");
  EXPECT_EQ(song().cursorPos, 1000);
  h.Click(">>");
  EXPECT_EQ(song().cursorPos, 1000);
  song().cursorPos = 0;
  h.Click("BACK");
  EXPECT_EQ(song().cursorPos, 0);
  h.Click("<<");
  EXPECT_EQ(song().cursorPos, 192);
}

TEST_F(PlaybackTest, PlaybackAfterSlotOneThousandGoesBackToTheStart) {
  for (int slot = 1; slot <= kLastSlot; ++slot) song().songList[slot] = "L16P16 ";
  song().songList[1] = "L16o1C ";
  song().songList[kLastSlot] = "L16o3B ";
  song().cursorPos = 999;
  h.Click("PLAY");
  Play(300);
  std::vector<uint16_t> pitches;
  for (const Sound& sound : h.Heard()) {
    if (sound.frequency != 0) pitches.push_back(sound.frequency);
  }
  EXPECT_EQ(pitches, (std::vector<uint16_t>{988, 131}));
}

// Entries loaded from a file may queue nothing at all. Playback still runs
// through them, but once it has gone round without a sound it waits for
// events instead of spinning the loop.
TEST_F(PlaybackTest, ASongInWhichNothingSoundsLetsTheLoopSleep) {
  song().songList[1] = "X";
  song().songList[2] = "L8 ";
  song().songList[3] = "9";
  ::testing::internal::CaptureStderr();
  h.Click("START SONG");
  EXPECT_EQ(h.Settle(), Step::kIdle);
  const std::string err = ::testing::internal::GetCapturedStderr();
  // Each invalid entry is told of once, by its slot, however often the loop
  // went round.
  EXPECT_EQ(err,
            "zivolo: slot 1: invalid music string \"X\" at index 0: X is not allowed\n"
            "zivolo: slot 3: invalid music string \"9\" at index 0: not a command\n");
  EXPECT_EQ(program().playback.playState, PlayState::kOn);
  // A note put into the song sounds at the next step.
  song().songList[2] = "L16o2C ";
  h.platform.Push(0, 10, 10);  // any event wakes the loop
  h.Settle();
  Play(100);
  EXPECT_NE(std::find(h.heard.begin(), h.heard.end(), 262), h.heard.end());
}

// The audio callback runs a buffer's ticks back to back, and the program
// sees the queue only between bursts. Previews clicked over a loop of short
// notes must sound exactly as with the tick one at a time: every note and gap
// its ticks, every join in the very tick the one before ends.
struct LoopWithPreviews {
  std::vector<uint16_t> heard;
  std::vector<std::string> song;
  int16_t cursorPos = 0;
};

LoopWithPreviews PlayLoopWithPreviews(int burst) {
  ProgramHarness h;
  h.StartUp();
  h.queue.SetWaitHook([&h, burst] { h.Ticks(burst); });
  h.Settle();
  const char* const loop[] = {"L16o2C ", "L16o2E ", "L16o2G ", "L16o3C "};
  for (int slot = 1; slot <= 4; ++slot) h.program.song.songList[slot] = loop[slot - 1];
  h.Click("L16");  // the entries the keys put stay as short
  h.Click("START SONG");
  const char* const keys[] = {"o1C ", "o1D ", "o1E ", "o1F ", "o1G ", "o1A "};
  // Clicks land on ticks every burst length divides, so both runs click at
  // the same moments of the music.
  for (int click = 0; click < 14; ++click) {
    const auto at = static_cast<std::size_t>(300 * (click + 1) + 30 * (click % 4));
    EXPECT_LT(h.heard.size(), at) << "the command before click " << click << " still ran";
    while (h.heard.size() < at) {
      h.Settle();
      h.Ticks(burst);
    }
    h.Click(keys[click % 6]);
  }
  while (h.heard.size() < 6600) {
    h.Settle();
    h.Ticks(burst);
  }
  LoopWithPreviews result{h.heard, {}, h.program.song.cursorPos};
  for (int slot = 1; slot <= 20; ++slot) result.song.push_back(h.program.song.songList[slot]);
  return result;
}

TEST(ShellInBursts, PreviewsOverALoopSoundAsWithOneTickAtATime) {
  const LoopWithPreviews single = PlayLoopWithPreviews(1);
  // One tick at a time, the loop never stumbles: from its first note on,
  // every tone lasts 64 ticks and every gap 9, previews (131..220 Hz) and
  // playback alike, and the previews did sound.
  std::vector<Sound> runs;
  for (const uint16_t hz : single.heard) {
    if (runs.empty() || runs.back().frequency != hz) runs.push_back({hz, 0});
    ++runs.back().ticks;
  }
  ASSERT_GT(runs.size(), 3u);
  int low = 0;
  for (std::size_t i = 1; i + 1 < runs.size(); ++i) {
    EXPECT_EQ(runs[i].ticks, runs[i].frequency == 0 ? 9 : 64) << "run " << i;
    if (runs[i].frequency > 0 && runs[i].frequency < 250) ++low;
  }
  EXPECT_GE(low, 14);
  for (const int burst : {2, 3, 5, 6}) {
    const LoopWithPreviews bursty = PlayLoopWithPreviews(burst);
    ASSERT_GE(bursty.heard.size(), single.heard.size());
    EXPECT_TRUE(std::equal(single.heard.begin(), single.heard.end(), bursty.heard.begin()))
        << "bursts of " << burst;
    EXPECT_EQ(bursty.song, single.song) << "bursts of " << burst;
    EXPECT_EQ(bursty.cursorPos, single.cursorPos) << "bursts of " << burst;
  }
}

TEST_F(ShellTest, QuitSilencesAtOnceAndRestoresTheDisplay) {
  h.player.play("MB L1 CDEF");
  h.Ticks(10);
  EXPECT_EQ(h.Click("QUIT"), Step::kQuit);
  EXPECT_TRUE(h.platform.restored);
  EXPECT_FALSE(h.queue.Running());
  EXPECT_EQ(h.queue.WaitingNotes(), 0);
  EXPECT_EQ(h.queue.TicksLeft(), 0);
  h.Ticks(10);
  EXPECT_EQ(h.heard.back(), 0);
}

TEST_F(ShellTest, ClosingTheWindowEndsTheProgramAsQuitDoes) {
  h.platform.quit = true;
  EXPECT_EQ(h.Settle(), Step::kQuit);
  EXPECT_TRUE(h.platform.restored);
}

TEST(ShellStartUp, WithoutADisplayTheRunFails) {
  ProgramHarness h;
  h.platform.displayAvailable = false;
  ::testing::internal::CaptureStderr();
  EXPECT_NE(h.program.Run(), 0);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Illegal function call in module ZIVOLO   at address "), std::string::npos)
      << err;
}

}  // namespace
}  // namespace zivolo::testing
