// Song entries the player rejects: told of once each on stderr, naming the
// slot and the entry's text; playback passes over entries that queue nothing
// without turns of the main loop and without a gap in the music.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "music/MusicPlayer.h"
#include "song/InvalidEntryReports.h"
#include "support/ProgramHarness.h"

namespace zivolo::testing {
namespace {

PlayResult Fault(std::size_t position, std::string reason) {
  return PlayResult{false, position, std::move(reason)};
}

TEST(InvalidEntryReportsTest, TellsOfEachSlotAndTextOnce) {
  std::ostringstream out;
  InvalidEntryReports reports;
  reports.SetStream(&out);
  struct Call {
    int slot;
    std::string entry;
    PlayResult result;
    std::size_t prefix;
    std::string line;  // "" for none
  };
  const std::vector<Call> calls = {
      {7, "L8 o2X ", Fault(8, "not a note"), 2,
       "zivolo: slot 7: invalid music string \"L8 o2X \" at index 6: not a note\n"},
      {7, "L8 o2X ", Fault(8, "not a note"), 2, ""},
      {7, "L8 o2X ", Fault(6, "not a note"), 0, ""},
      {8, "L8 o2X ", Fault(8, "not a note"), 2,
       "zivolo: slot 8: invalid music string \"L8 o2X \" at index 6: not a note\n"},
      {7, "L8 o9C ", Fault(4, "octave out of range 0..6"), 0,
       "zivolo: slot 7: invalid music string \"L8 o9C \" at index 4: octave out of range 0..6\n"},
      {7, "L8 o2X ", Fault(8, "not a note"), 2,
       "zivolo: slot 7: invalid music string \"L8 o2X \" at index 6: not a note\n"},
      {9, "L8 o2C ", PlayResult{}, 2, ""},
      {10, "\"\x01", Fault(4, "not a command"), 2,
       "zivolo: slot 10: invalid music string \"\\\"\\x01\" at index 2: not a command\n"},
      {1001, "X", Fault(0, "X is not allowed"), 0, ""},
  };
  for (const Call& call : calls) {
    SCOPED_TRACE("slot " + std::to_string(call.slot) + " \"" + call.entry + "\"");
    out.str("");
    reports.Report(call.slot, call.entry, call.result, call.prefix);
    EXPECT_EQ(out.str(), call.line);
  }
  out.str("");
  reports.Forget();
  reports.Report(8, "L8 o2X ", Fault(8, "not a note"), 2);
  EXPECT_EQ(out.str(), "zivolo: slot 8: invalid music string \"L8 o2X \" at index 6: not a note\n")
      << "after Forget, told of again";
}

class InvalidEntriesInTheProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    h.StartUp();
    h.Settle();
    h.program.invalidEntries.SetStream(&err);
  }
  // The song: C, 500 entries that queue nothing, D, 497 more.
  void LoadTwoNotesAmongNothing() {
    SongList& song = h.program.song;
    int slot = 1;
    song.songList[slot++] = "L16o2C ";
    for (int i = 0; i < 500; ++i) song.songList[slot++] = "X      ";
    song.songList[slot++] = "L16o2D ";
    for (int i = 0; i < 497; ++i) song.songList[slot++] = (i % 2 == 0) ? "X      " : "T120   ";
  }
  int Lines() const {
    const std::string text = err.str();
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  }
  ProgramHarness h;
  std::ostringstream err;
};

TEST_F(InvalidEntriesInTheProgram, PlaybackPassesOverThemWithoutGapsOrTurnsOfTheLoop) {
  LoadTwoNotesAmongNothing();
  const std::size_t from = h.heard.size();
  h.Click("START SONG");
  int passes = 0;
  constexpr int kRounds = 5;
  // C and D: 64 ticks of tone and 9 of gap each, a sixteenth at tempo 120.
  for (int tick = 0; tick < kRounds * 2 * 73; ++tick) {
    for (int pass = 0; pass < 10000; ++pass) {
      ++passes;
      if (h.program.Step() == Program::StepResult::kIdle) break;
    }
    h.Tick();
  }
  std::vector<Sound> expected;
  for (int round = 0; round < kRounds; ++round) {
    expected.insert(expected.end(), {{262, 64}, {0, 9}, {294, 64}, {0, 9}});
  }
  std::vector<Sound> heard = h.Heard(from);
  // The first tone starts a tick after the click.
  ASSERT_FALSE(heard.empty());
  if (heard.front().frequency == 0) heard.erase(heard.begin());
  heard.resize(std::min(heard.size(), expected.size() - 1));
  expected.pop_back();
  EXPECT_EQ(heard, expected);
  // Without passing over, every entry took a turn of the main loop: a
  // thousand a round. Now a round takes a few: the steps that queue, the
  // wrap, and those that find a note still waiting.
  EXPECT_LT(passes, kRounds * 2 * 73 + kRounds * 20) << "turns of the main loop";
  // Slots 2..501 and every other one of 503..999 are told of, once.
  EXPECT_EQ(Lines(), 500 + 249);
  EXPECT_NE(err.str().find("zivolo: slot 2: invalid music string \"X      \" at index 0: X is not "
                           "allowed\n"),
            std::string::npos);
  EXPECT_EQ(err.str().find("\"MB"), std::string::npos) << "never the internal text";
}

TEST_F(InvalidEntriesInTheProgram, StepsOntoAnInvalidEntryTellOnceUntilTheSongChanges) {
  SongList& song = h.program.song;
  song.songList[1] = "L8 o2X ";
  song.songList[2] = "L8 o2C ";
  h.Click(">>");  // from 1 to 2
  h.Click("<<");  // to 1: told of
  h.Click(">>");
  h.Click("<<");  // again: not
  EXPECT_EQ(err.str(),
            "zivolo: slot 1: invalid music string \"L8 o2X \" at index 5: X is not allowed\n");
  // Another text in the slot is another entry.
  song.songList[1] = "L8 o2Y ";
  h.Click(">>");
  h.Click("<<");
  EXPECT_EQ(Lines(), 2);
  // CLEAR SONG is a new song.
  h.Click("CLEAR SONG");
  song.songList[1] = "L8 o2Y ";
  h.Click("<<");
  h.Click(">>");
  EXPECT_EQ(Lines(), 3);
}

}  // namespace
}  // namespace zivolo::testing
