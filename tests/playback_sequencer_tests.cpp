// The playback sequencer on its own: a song, a player on a hand-ticked queue,
// and what each step reports. Drawing and keys belong to its drivers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TickedQueue.h"
#include "music/MusicPlayer.h"
#include "song/PlaybackSequencer.h"
#include "song/SongList.h"

namespace zivolo {
namespace {

struct Rig {
  explicit Rig(const std::vector<std::string>& entries) {
    for (std::size_t i = 0; i < entries.size(); ++i) song.songList[i + 1] = entries[i];
  }
  musictest::TickedQueue ticked;
  MusicPlayer player{ticked.queue};
  SongList song;
  PlaybackSequencer sequencer{song, player};
};

// What a step is expected to report, and where it leaves the cursor.
struct StepCase {
  int ticksBefore;  // hand-driven ticks before the step
  int entriesPlayed;
  int16_t playedSlot;
  bool cursorMoved;
  bool queued;
  int16_t cursorAfter;
};

TEST(PlaybackSequencer, StepsThroughTheSongAndLoops) {
  Rig rig({"L8 o2C ", "L8 o2D "});
  rig.sequencer.StartSong();
  // An eighth note at tempo 120 is 130 ticks of tone and 18 of gap; the tick
  // that takes the note leaves nothing waiting.
  const std::vector<StepCase> steps = {
      {0, true, 1, true, true, 1},     // entry 1 at once
      {0, false, 0, false, false, 1},  // a note waits: nothing
      {1, true, 2, true, true, 2},     // the first tick took it: entry 2
      {100, false, 0, false, false, 2},
      {60, false, 0, true, false, 0},  // the end: "MB" alone, the cursor to 0
      {0, true, 1, true, true, 1},     // and entry 1 again, without a tick
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const StepCase& c = steps[i];
    for (int t = 0; t < c.ticksBefore; ++t) rig.ticked.Tick();
    const PlaybackStepReport report = rig.sequencer.PlayStep();
    EXPECT_EQ(report.entriesPlayed, c.entriesPlayed) << "step " << i;
    EXPECT_EQ(report.playedSlot, c.playedSlot) << "step " << i;
    EXPECT_EQ(report.cursorMoved, c.cursorMoved) << "step " << i;
    EXPECT_EQ(report.queued, c.queued) << "step " << i;
    EXPECT_EQ(report.Changed(), c.cursorMoved || c.queued) << "step " << i;
    EXPECT_EQ(rig.song.cursorPos, c.cursorAfter) << "step " << i;
  }
  EXPECT_EQ(rig.player.State().mode, PlayMode::kBackground);
}

TEST(PlaybackSequencer, AnEmptySongChangesNothing) {
  Rig rig({});
  rig.sequencer.Play();
  const PlaybackStepReport first = rig.sequencer.PlayStep();
  EXPECT_TRUE(first.cursorMoved) << "from 1 to 0";
  EXPECT_EQ(rig.song.cursorPos, 0);
  for (int i = 0; i < 3; ++i) {
    const PlaybackStepReport report = rig.sequencer.PlayStep();
    EXPECT_FALSE(report.Changed());
    EXPECT_EQ(report.entriesPlayed, 0);
    EXPECT_EQ(rig.song.cursorPos, 0);
  }
  EXPECT_EQ(rig.ticked.queue.WaitingNotes(), 0);
}

TEST(PlaybackSequencer, ASongThatNeverSoundsIsPassedOverInOneStepThatChangesNothing) {
  // Entries without a note or rest queue nothing: one step plays them all,
  // reaches the end and leaves the cursor where it began, so a waiting loop
  // has no reason for another pass.
  Rig rig({"L8 ", "L4 "});
  rig.sequencer.StartSong();
  for (int step = 0; step < 3; ++step) {
    const PlaybackStepReport report = rig.sequencer.PlayStep();
    EXPECT_EQ(report.entriesPlayed, 2) << "step " << step;
    EXPECT_EQ(report.playedSlot, 2) << "step " << step;
    EXPECT_FALSE(report.Changed()) << "step " << step;
    EXPECT_EQ(rig.song.cursorPos, 0) << "step " << step;
  }
  EXPECT_EQ(rig.ticked.queue.WaitingNotes(), 0);
}

TEST(PlaybackSequencer, EntriesThatQueueNothingArePassedOverToTheNextNote) {
  Rig rig({"L8 o2C ", "L8 ", "T200 ", "L8 o2D "});
  rig.sequencer.StartSong();
  ASSERT_EQ(rig.sequencer.PlayStep().playedSlot, 1);
  rig.ticked.Tick();  // the note starts: nothing waits
  const PlaybackStepReport report = rig.sequencer.PlayStep();
  EXPECT_EQ(report.entriesPlayed, 3) << "slots 2 and 3 queue nothing; slot 4 its note";
  EXPECT_EQ(report.playedSlot, 4);
  EXPECT_TRUE(report.queued);
  EXPECT_EQ(rig.song.cursorPos, 4);
  EXPECT_EQ(rig.ticked.queue.WaitingNotes(), 1);
}

TEST(PlaybackSequencer, TheSwitch) {
  Rig rig({"L8 o2C "});
  EXPECT_EQ(rig.sequencer.playState, PlayState::kEmpty);
  EXPECT_FALSE(rig.sequencer.Running());
  rig.song.cursorPos = 5;
  rig.sequencer.Play();
  EXPECT_TRUE(rig.sequencer.Running());
  EXPECT_EQ(rig.song.cursorPos, 5) << "PLAY leaves the cursor";
  rig.sequencer.Stop();
  EXPECT_EQ(rig.sequencer.playState, PlayState::kOff);
  EXPECT_FALSE(rig.sequencer.Running());
  rig.sequencer.StartSong();
  EXPECT_EQ(rig.sequencer.playState, PlayState::kOn);
  EXPECT_EQ(rig.song.cursorPos, 0);
  EXPECT_EQ(rig.ticked.queue.WaitingNotes(), 0) << "no command plays anything";
}

}  // namespace
}  // namespace zivolo
