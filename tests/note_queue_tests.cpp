// The note queue and its tick, driven by hand: what the output hears and when,
// the counters the program reads, the busy test and the waits built on it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "TickedQueue.h"
#include "music/MusicPlayer.h"
#include "music/NoteQueue.h"

namespace zivolo {
namespace {

using musictest::TickedQueue;
using musictest::ToneCall;
using musictest::ToneEvent;

// An entry is written as its kind, its length in ticks and its frequency. The two kinds differ in
// the counter: WaitingNotes() includes counted entries and leaves gaps out, which the expected
// numbers below rely on.
constexpr EntryKind kCounted = EntryKind::kCounted;
constexpr EntryKind kGap = EntryKind::kGap;

TEST(NoteQueue, StartsStoppedAndEmpty) {
  TickedQueue q;
  EXPECT_FALSE(q.queue.Running());
  EXPECT_EQ(q.queue.WaitingNotes(), 0);
  EXPECT_EQ(q.queue.TicksLeft(), 0);
  EXPECT_FALSE(q.queue.Busy());
  q.Ticks(3);
  EXPECT_TRUE(q.output.events.empty()) << "a stopped tick does nothing";
}

// Tick 1 takes the entry and sets TicksLeft() to its full 5, ticks 2 to 5 count down to 1, and
// tick 6 finds nothing more to take and switches off. The third number of each expected event is
// the tick in which the output heard it.
TEST(NoteQueue, SingleEntrySoundsExactlyItsTicks) {
  TickedQueue q;
  q.queue.Add({kCounted, 5, 440});
  EXPECT_EQ(q.queue.WaitingNotes(), 1);
  q.queue.StartOutput();
  EXPECT_TRUE(q.queue.Running());
  EXPECT_EQ(q.queue.WaitingNotes(), 1) << "counted until the first tick takes it";
  EXPECT_TRUE(q.output.events.empty()) << "every output call comes from the tick";

  q.Tick();
  EXPECT_EQ(q.queue.WaitingNotes(), 0);
  EXPECT_EQ(q.queue.TicksLeft(), 5);
  for (uint16_t left = 4; left >= 1; --left) {
    q.Tick();
    EXPECT_EQ(q.queue.TicksLeft(), left);
    EXPECT_TRUE(q.queue.Running());
  }
  q.Tick();  // tick 6: the entry has sounded in ticks 1..5
  EXPECT_FALSE(q.queue.Running());
  EXPECT_EQ(q.queue.TicksLeft(), 0);
  q.Ticks(3);
  EXPECT_EQ(q.output.events,
            std::vector<ToneEvent>(
                {{ToneCall::kOn, 0, 1}, {ToneCall::kFrequency, 440, 1}, {ToneCall::kOff, 0, 6}}));
}

// Each entry starts right after its predecessor's last tick: 1 + 3 = 4, 4 + 2 = 6, 6 + 4 = 10, 10
// + 1 = 11. A gap is frequency 0 with the speaker still on, so on and off are heard once each for
// the whole run.
TEST(NoteQueue, NotesFollowEachOtherWithoutPause) {
  TickedQueue q;
  q.queue.Add({kCounted, 3, 262});
  q.queue.Add({kGap, 2, 0});
  q.queue.Add({kCounted, 4, 294});
  q.queue.Add({kGap, 1, 0});
  q.queue.StartOutput();
  q.RunUntilStopped();
  EXPECT_EQ(q.output.events, std::vector<ToneEvent>({{ToneCall::kOn, 0, 1},
                                                     {ToneCall::kFrequency, 262, 1},
                                                     {ToneCall::kFrequency, 0, 4},
                                                     {ToneCall::kFrequency, 294, 6},
                                                     {ToneCall::kFrequency, 0, 10},
                                                     {ToneCall::kOff, 0, 11}}));
}

// The start is a request that the first tick carries out, so the speaker goes on even with nothing
// to play, and off again in the same tick.
TEST(NoteQueue, StartingAnEmptyQueueStopsInTheFirstTick) {
  TickedQueue q;
  q.queue.StartOutput();
  q.Tick();
  EXPECT_FALSE(q.queue.Running());
  EXPECT_EQ(q.output.events,
            std::vector<ToneEvent>({{ToneCall::kOn, 0, 1}, {ToneCall::kOff, 0, 1}}));
}

TEST(NoteQueue, BusyTestThresholds) {
  struct Case {
    const char* name;
    std::vector<QueueEntry> entries;
    // -1 leaves the output unstarted, while 0 starts it but runs no tick, so the entries still
    // wait in both cases.
    int ticks;  // ticks run after the start
    uint16_t waiting;
    uint16_t ticksLeft;
    bool busy;
  };
  // Together the rows say that the queue is busy when more than one counted entry waits or more
  // than one tick of the sounding entry is left. Both sides of each limit have a row.
  const std::vector<Case> cases = {
      {"idle", {}, 0, 0, 0, false},
      {"one waiting, nothing sounding", {{kCounted, 9, 1}}, -1, 1, 0, false},
      {"two waiting, nothing sounding", {{kCounted, 9, 1}, {kCounted, 9, 1}}, -1, 2, 0, true},
      {"one waiting, last tick", {{kCounted, 2, 1}, {kCounted, 9, 1}}, 2, 1, 1, false},
      {"one waiting, two ticks left", {{kCounted, 2, 1}, {kCounted, 9, 1}}, 1, 1, 2, true},
      {"none waiting, two ticks left", {{kCounted, 2, 1}}, 1, 0, 2, true},
      {"none waiting, last tick", {{kCounted, 2, 1}}, 2, 0, 1, false},
      {"gaps are not counted", {{kCounted, 1, 1}, {kGap, 9, 0}, {kGap, 9, 0}}, 0, 1, 0, false},
  };
  for (const Case& c : cases) {
    TickedQueue q;
    for (const QueueEntry& e : c.entries) {
      q.queue.Add(e);
    }
    if (c.ticks >= 0) {
      q.queue.StartOutput();
      q.Ticks(static_cast<uint64_t>(c.ticks));
    }
    EXPECT_EQ(q.queue.WaitingNotes(), c.waiting) << c.name;
    EXPECT_EQ(q.queue.TicksLeft(), c.ticksLeft) << c.name;
    EXPECT_EQ(q.queue.Busy(), c.busy) << c.name;
  }
}

// Filling the 38 places neither blocks nor starts anything. The next entry has to wait for room,
// so Add starts the output and one tick passes: it takes frequency 100, 999 moves into the freed
// place and the count is back at the capacity.
TEST(NoteQueue, FullQueueStartsTheOutputAndWaitsForOneTake) {
  TickedQueue q;
  for (int i = 0; i < kQueueCapacity; ++i) {
    q.queue.Add({kCounted, 3, static_cast<uint16_t>(100 + i)});
  }
  EXPECT_FALSE(q.queue.Running()) << "adding alone does not start";
  EXPECT_EQ(q.ticks, 0u);
  q.queue.Add({kCounted, 3, 999});
  EXPECT_EQ(q.ticks, 1u) << "the first tick after the start takes the head";
  EXPECT_EQ(q.queue.WaitingNotes(), kQueueCapacity);
  q.RunUntilStopped();
  ASSERT_EQ(q.taken.size(), 39u);
  for (int i = 0; i < kQueueCapacity; ++i) {
    EXPECT_EQ(q.taken[static_cast<std::size_t>(i)].entry.frequency, 100 + i) << i;
  }
  EXPECT_EQ(q.taken.back().entry, (QueueEntry{kCounted, 3, 999}));
}

// Two waiting entries are busy, and with the output stopped no tick would take one, so the wait
// itself has to start it. Tick 1 takes the first entry; in tick 4 its last tick runs and one entry
// waits, which is no longer busy.
TEST(NoteQueue, WaitWhileBusyStartsAnOutputThatWouldNeverDrain) {
  TickedQueue q;
  q.queue.Add({kCounted, 4, 1});
  q.queue.Add({kCounted, 4, 2});
  q.queue.WaitWhileBusy();
  EXPECT_TRUE(q.queue.Running());
  EXPECT_EQ(q.ticks, 4u);
  EXPECT_FALSE(q.queue.Busy());
}

TEST(NoteQueue, ChangeListenerHearsTheStartCountedTakesAndTheStop) {
  TickedQueue q;
  std::vector<uint64_t> calls;
  // The listener gets its context as a single void pointer, so the list and the queue whose tick
  // count it records travel together in a struct.
  struct Context {
    std::vector<uint64_t>* calls;
    TickedQueue* q;
  } context{&calls, &q};
  q.queue.SetChangeListener(
      [](void* c) {
        auto* ctx = static_cast<Context*>(c);
        ctx->calls->push_back(ctx->q->ticks);
      },
      &context);
  q.queue.Add({kCounted, 2, 262});
  q.queue.Add({kGap, 2, 0});
  q.queue.Add({kCounted, 1, 0});
  q.queue.StartOutput();
  q.RunUntilStopped();
  // The start asked for before any tick, counted entries taken in ticks 1
  // and 5, the stop in tick 6; not the gap.
  EXPECT_EQ(calls, std::vector<uint64_t>({0, 1, 5, 6}));
}

// The stop works in two steps: the queue and its counters are empty as soon as the call returns,
// but the speaker is switched off by the following tick, because output calls come from the tick
// alone. Three ticks run before the stop, so the off event belongs to tick 4.
TEST(NoteQueue, StopAtProgramEndSilencesAndDropsTheQueue) {
  TickedQueue q;
  for (int i = 0; i < 10; ++i) {
    q.queue.Add({kCounted, 50, 440});
    q.queue.Add({kGap, 5, 0});
  }
  q.queue.StartOutput();
  q.Ticks(3);
  q.queue.StopAtProgramEnd();
  EXPECT_FALSE(q.queue.Running());
  EXPECT_EQ(q.queue.WaitingNotes(), 0);
  EXPECT_EQ(q.queue.TicksLeft(), 0);
  EXPECT_FALSE(q.queue.Busy());
  const std::size_t before = q.output.events.size();
  q.Ticks(100);
  ASSERT_EQ(q.output.events.size(), before + 1);
  EXPECT_EQ(q.output.events.back(), (ToneEvent{ToneCall::kOff, 0, 4}))
      << "the speaker goes off in the very next tick";

  // Nothing dropped comes back: a new entry is the only one heard.
  q.taken.clear();
  q.queue.Add({kCounted, 2, 330});
  q.queue.StartOutput();
  q.RunUntilStopped();
  ASSERT_EQ(q.taken.size(), 1u);
  EXPECT_EQ(q.taken[0].entry, (QueueEntry{kCounted, 2, 330}));
}

// The drop covers what was queued when the stop was asked for, not what is queued when a tick
// carries it out. The new entry survives tick 2, and that tick must not take it without a new
// start. The 440 entry was the first take, so the new one is at index 1.
TEST(NoteQueue, EntriesAddedAfterADropWaitForTheNextStart) {
  TickedQueue q;
  q.queue.Add({kCounted, 9, 440});
  q.queue.StartOutput();
  q.Tick();
  q.queue.StopAtProgramEnd();
  q.queue.Add({kCounted, 2, 330});
  q.Tick();  // carries out the stop
  EXPECT_FALSE(q.queue.Running());
  EXPECT_EQ(q.queue.WaitingNotes(), 1);
  q.queue.StartOutput();
  q.RunUntilStopped();
  ASSERT_EQ(q.taken.size(), 2u);
  EXPECT_EQ(q.taken[1].entry, (QueueEntry{kCounted, 2, 330}));
}

TEST(NoteQueue, StopAtProgramEndBeforeTheFirstTickNeverSwitchesTheSpeakerOn) {
  TickedQueue q;
  q.queue.Add({kCounted, 5, 440});
  q.queue.StartOutput();
  q.queue.StopAtProgramEnd();
  q.Ticks(5);
  EXPECT_TRUE(q.output.events.empty());
  EXPECT_FALSE(q.queue.Running());
}

// --- The foreground wait, through the player. ---

struct PlayerOnQueue {
  // The burst is the number of ticks that pass at a time while a call waits; ticks run by hand
  // stay single.
  explicit PlayerOnQueue(uint64_t burst = 1) : q(burst) { player.SetDiagnosticsStream(nullptr); }
  TickedQueue q;
  MusicPlayer player{q.queue};
};

TEST(ForegroundWait, SingleNoteOnAnIdlePlayerReturnsAtOnce) {
  PlayerOnQueue p;
  p.player.play("O2 C");
  EXPECT_EQ(p.q.ticks, 0u);
  EXPECT_EQ(p.player.queuedNotes(), 1);
}

// In tick 262, C's last, D and E both still wait and the queue is busy. Not before D's last tick
// is a single note left waiting.
TEST(ForegroundWait, SeveralNotesReturnWhenOneWaitsAndTheSoundingEntryIsInItsLastTick) {
  PlayerOnQueue p;
  p.player.play("O2 C D E");
  // C 262 ticks from tick 1, its gap 37, D from tick 300: last tick 561.
  EXPECT_EQ(p.q.ticks, 561u);
  EXPECT_EQ(p.player.queuedNotes(), 1);
  EXPECT_EQ(p.q.queue.TicksLeft(), 1);
}

TEST(ForegroundWait, TwentyNotesInOneCallReturnAfterTwoTakes) {
  PlayerOnQueue p;
  // Each note brings its gap, so 20 notes are 40 entries. In background mode only the lack of room
  // holds the call: entry 39 needs the take in tick 1, entry 40 the one in tick 263. One note has
  // been taken by then and 19 wait.
  p.player.play("MB O2 CCCCCCCCCCCCCCCCCCCC");
  EXPECT_EQ(p.q.taken.size(), 2u) << "40 entries, room for 38";
  EXPECT_EQ(p.q.ticks, 263u) << "the second take is the first gap, after 262 ticks";
  EXPECT_EQ(p.player.queuedNotes(), 19);
}

TEST(ForegroundWait, WaitsForEarlierBackgroundMusic) {
  struct Case {
    const char* name;
    const char* foreground;
    uint64_t returnTick;
  };
  const std::vector<Case> cases = {
      {"mf alone waits for the sounding note's last tick", "mf", 262},
      {"a note behind the waiting one waits for that one's last tick", "MF E", 561},
      {"MB alone returns at once", "MB", 0},
  };
  for (const Case& c : cases) {
    PlayerOnQueue p;
    p.player.play("MB O2 C D");
    EXPECT_EQ(p.q.ticks, 0u) << c.name;
    p.player.play(c.foreground);
    EXPECT_EQ(p.q.ticks, c.returnTick) << c.name;
  }
}

TEST(ForegroundWait, EmptyTextOnAnIdlePlayerReturnsAtOnce) {
  PlayerOnQueue p;
  p.player.play("");
  EXPECT_EQ(p.q.ticks, 0u);
  EXPECT_FALSE(p.q.queue.Running());
}

TEST(ForegroundWait, PreviewDuringPlayback) {
  PlayerOnQueue p;
  p.player.play("MBL1 o2C ");
  p.q.Tick();  // the whole note sounds ...
  ASSERT_EQ(p.player.queuedNotes(), 0);
  p.player.play("MBL1 o2D ");  // ... and the next playback note waits behind it
  ASSERT_EQ(p.player.queuedNotes(), 1);

  // Length and mode outlive a call: the L16 set here is why E further down lasts 64 ticks and its
  // gap 9, while C and D last 1050 and 150.
  p.player.play("L16");
  EXPECT_EQ(p.q.ticks, 1u) << "L16 in background mode returns at once";
  p.player.play("mf");
  EXPECT_EQ(p.q.ticks, 1050u) << "mf returns in the sounding tone's last tick";
  EXPECT_EQ(p.q.queue.TicksLeft(), 1);
  p.player.play("o2E ");
  // C's gap runs 1051..1200, D's tone from 1201: its last tick is 2250.
  EXPECT_EQ(p.q.ticks, 2250u) << "the caption waits for the playback note's last tick";
  p.q.RunUntilStopped();
  EXPECT_EQ(p.q.Heard(), std::vector<QueueEntry>({{kCounted, 1050, 262},
                                                  {kGap, 150, 0},
                                                  {kCounted, 1050, 294},
                                                  {kGap, 150, 0},
                                                  {kCounted, 64, 330},
                                                  {kGap, 9, 0}}));
}

// --- The waits with the tick run in bursts, as the audio callback runs it. ---

// A script of the program's calls, each made once the tick count reaches its
// tick (never earlier than the previous call returned). Bursts whose length
// divides every tick of the script make the calls at the same ticks as ticking
// one at a time; then everything heard must be the same, and every wait must
// end within one burst of the tick where it ends one tick at a time.
struct ScriptedCall {
  uint64_t atTick;
  const char* text;
};

struct ScriptResult {
  std::vector<musictest::TakenEntry> taken;
  std::vector<uint64_t> returnTicks;
};

// The tick at which each call returns is recorded in script order. When a call comes back later
// than the next one's tick, the loop has nothing to do and the next call follows at once.
ScriptResult RunScript(const std::vector<ScriptedCall>& script, uint64_t burst) {
  PlayerOnQueue p(burst);
  ScriptResult result;
  for (const ScriptedCall& call : script) {
    while (p.q.ticks < call.atTick) p.q.Tick();
    p.player.play(call.text);
    result.returnTicks.push_back(p.q.ticks);
  }
  p.q.RunUntilStopped();
  result.taken = p.q.taken;
  return result;
}

TEST(WaitsInBursts, SameMusicAndWaitsEndWithinOneBurstOfTheirTick) {
  struct Case {
    const char* name;
    std::vector<ScriptedCall> script;
  };
  const std::vector<Case> cases = {
      {"a preview behind a waiting whole note",
       {{0, "MBL1 o2C "}, {6, "MBL1 o2D "}, {12, "L16"}, {12, "mf"}, {12, "o2E "}}},
      {"previews one after another over short notes",
       {{0, "MBL16o2C "},
        {6, "MBL16o2D "},
        {12, "mf"},
        {12, "o3C "},
        {96, "MBL16o2E "},
        {96, "mf"},
        {96, "o3D "},
        {240, "MB"},
        {240, "L16o2F "},
        {240, "mf"},
        {240, "o3E "}}},
      {"a legato run in the foreground", {{0, "ML O2 L16 CDEFGAB"}, {0, "MN C"}}},
      {"twenty notes through a full queue", {{0, "MB O2 L16 CCCCCCCCCCCCCCCCCCCC"}, {0, "mf"}}},
      {"rests only", {{0, "MF P16 P16 P16"}, {72, "P8"}}},
  };
  for (const Case& c : cases) {
    const ScriptResult single = RunScript(c.script, 1);
    // 6 and its divisors 2 and 3, because every tick named in the scripts is a multiple of 6.
    for (const uint64_t burst : {2u, 3u, 6u}) {
      const ScriptResult bursty = RunScript(c.script, burst);
      EXPECT_EQ(bursty.taken, single.taken) << c.name << ", bursts of " << burst;
      ASSERT_EQ(bursty.returnTicks.size(), single.returnTicks.size());
      for (std::size_t i = 0; i < single.returnTicks.size(); ++i) {
        EXPECT_GE(bursty.returnTicks[i], single.returnTicks[i]) << c.name << ", call " << i;
        // An end may be late by less than one burst but not early: a wait that ends at tick 262
        // one tick at a time may end anywhere from 262 to 267 in bursts of 6.
        EXPECT_LT(bursty.returnTicks[i], single.returnTicks[i] + burst)
            << c.name << ", call " << i << ", bursts of " << burst;
      }
    }
  }
}

TEST(WaitsInBursts, AWaitEndsAtANotBusyMomentTheBurstRanPast) {
  // C sounds, D waits. In the burst of ticks 1048..1053 C's tone reaches its
  // last tick (1050: not busy) and its gap begins (busy again) before the
  // waiting thread looks.
  PlayerOnQueue p(6);
  p.player.play("MBL1 o2C ");
  p.q.Tick();
  p.player.play("MBL1 o2D ");
  while (p.q.ticks < 1047) p.q.Tick();
  // Tick 1 took C with 1050 ticks left, so at tick 1047 four are left: the wait begins busy, and
  // the moment that ends it lies inside its first burst.
  ASSERT_TRUE(p.q.queue.Busy());
  p.player.play("mf");
  EXPECT_EQ(p.q.ticks, 1053u);
  EXPECT_TRUE(p.q.queue.Busy()) << "busy again, yet the wait has ended";
}

}  // namespace
}  // namespace zivolo

namespace zivolo {
namespace {

class SilentOutput final : public ToneOutput {
 public:
  void SpeakerOn() override {}
  void SetFrequency(uint16_t) override {}
  void SpeakerOff() override {}
};

// A queue filled to the brim whose tick never runs: the device keeping its
// time is gone.
void Fill(NoteQueue& queue) {
  for (int i = 0; i < kQueueCapacity; ++i) queue.Add({EntryKind::kCounted, 100, 440});
}

// Add blocks because the queue is full and nothing ticks; the pause in the other thread gives it
// time to get there. Ending the waits is lasting: the later wait and the later Add return as well,
// and an Add without room drops its entry, so the count stays at the capacity.
TEST(NoteQueueEndedWaits, EndWaitsFromAnotherThreadEndsAFullQueuesAddWithoutAdding) {
  SilentOutput output;
  NoteQueue queue(output);
  Fill(queue);
  std::thread ender([&queue] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    queue.EndWaits();
  });
  queue.Add({EntryKind::kCounted, 100, 440});  // blocks until the end
  ender.join();
  EXPECT_EQ(queue.WaitingNotes(), kQueueCapacity) << "the entry of the ended wait is not added";
  EXPECT_TRUE(queue.Running()) << "the full queue started the output before it waited";
  queue.WaitWhileBusy();  // returns at once from now on
  queue.Add({EntryKind::kCounted, 100, 440});
  EXPECT_EQ(queue.WaitingNotes(), kQueueCapacity);
}

TEST(NoteQueueEndedWaits, TheWaitCheckRunsOnTheWaitingThreadUntilItEndsTheWait) {
  SilentOutput output;
  NoteQueue queue(output);
  queue.Add({EntryKind::kCounted, 100, 440});
  queue.Add({EntryKind::kCounted, 100, 440});
  int checks = 0;
  const std::thread::id waiter = std::this_thread::get_id();
  bool sameThread = true;
  // The third check calls EndWaits on the very thread that waits, so that call must not block on
  // the wait it ends. Three checks take at least three periods, as even the first comes after a
  // whole one.
  queue.SetWaitCheck([&] {
    sameThread = sameThread && std::this_thread::get_id() == waiter;
    if (++checks == 3) queue.EndWaits();
  });
  const auto start = std::chrono::steady_clock::now();
  queue.WaitWhileBusy();  // busy (two notes waiting) and never ticked
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(checks, 3);
  EXPECT_TRUE(sameThread);
  EXPECT_GE(waited, 3 * NoteQueue::kWaitCheckPeriod) << "the checks are spaced by their period";
  EXPECT_TRUE(queue.Busy()) << "the wait ended by the check, not by the music";
}

// The tick takes one counted entry and a gap fills its place. Gaps are not counted, so the count
// ends one below the capacity. The output is started beforehand so that the tick has a running
// queue to take from.
TEST(NoteQueueEndedWaits, AWaitStillEndsWithTheTickWhenNothingEndsIt) {
  SilentOutput output;
  NoteQueue queue(output);
  Fill(queue);
  queue.StartOutput();
  std::thread tick([&queue] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    queue.Tick();  // takes one entry: room for one
  });
  queue.Add({EntryKind::kGap, 5, 0});
  tick.join();
  EXPECT_EQ(queue.WaitingNotes(), kQueueCapacity - 1);
  EXPECT_FALSE(queue.WaitsEnded());
}

}  // namespace
}  // namespace zivolo
