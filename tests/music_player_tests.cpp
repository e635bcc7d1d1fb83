// The music-string player: texts in, queue entries (or the place of the fault)
// out. Entries are read back as the output hears them, with the tick driven by
// hand, so kind, ticks and frequency are all checked.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "TickedQueue.h"
#include "music/MusicPlayer.h"

namespace zivolo {
namespace {

using musictest::TickedQueue;

// Counted entries are the ones queuedNotes() reports, notes and rests alike; the gap, the silence
// after a note, is left out of that count.
constexpr EntryKind kCounted = EntryKind::kCounted;
constexpr EntryKind kGap = EntryKind::kGap;

// A player on a hand-ticked queue whose diagnostics are kept for inspection.
struct PlayerRig {
  PlayerRig() { player.SetDiagnosticsStream(&diagnostics); }

  // Plays `text` and lets everything it queued sound.
  std::vector<QueueEntry> Hear(const std::string& text) {
    // A foreground text with several notes already runs ticks inside play(); what is left sounds
    // in RunUntilStopped(), and only then does Heard() hold the whole text.
    result = player.play(text);
    rig.RunUntilStopped();
    return rig.Heard();
  }

  // Must stay above player, whose initializer takes rig.queue: members are built in the order of
  // declaration.
  TickedQueue rig;
  MusicPlayer player{rig.queue};
  std::ostringstream diagnostics;
  PlayResult result;
};

struct EntriesCase {
  const char* name;
  std::string text;
  std::vector<QueueEntry> entries;
};

void ExpectEntries(const std::vector<EntriesCase>& cases) {
  for (const EntriesCase& c : cases) {
    // A new rig per case keeps the L, O, T and M settings from carrying over; a case that names
    // none plays quarter notes of octave 4 at tempo 120.
    PlayerRig p;
    EXPECT_EQ(p.Hear(c.text), c.entries) << c.name << ": \"" << c.text << '"';
    EXPECT_TRUE(p.result.ok) << c.name << ": " << p.result.reason;
    EXPECT_EQ(p.diagnostics.str(), "") << c.name;
  }
}

// The expected ticks start from a length in units, 96000 / (tempo * length). Tone and gap are each
// rounded down to whole units, then multiplied by 1.5 and rounded down again. C at L8 is 100
// units: tone 7/8 = 87, so 130 ticks; gap 1/8 = 12, so 18. That is why they do not add up to the
// 150 of P8, which is not split.
TEST(MusicPlayerDurations, LengthsAtTempo120) {
  ExpectEntries({
      {"whole note", "L1 O2 C", {{kCounted, 1050, 262}, {kGap, 150, 0}}},
      {"half note", "L2 O2 C", {{kCounted, 525, 262}, {kGap, 75, 0}}},
      {"quarter note", "L4 O2 C", {{kCounted, 262, 262}, {kGap, 37, 0}}},
      {"eighth note", "L8 O2 C", {{kCounted, 130, 262}, {kGap, 18, 0}}},
      {"sixteenth note", "L16 O2 C", {{kCounted, 64, 262}, {kGap, 9, 0}}},
      {"whole rest", "P1", {{kCounted, 1200, 0}}},
      {"half rest", "P2", {{kCounted, 600, 0}}},
      {"quarter rest", "P4", {{kCounted, 300, 0}}},
      {"eighth rest", "P8", {{kCounted, 150, 0}}},
      {"sixteenth rest", "P16", {{kCounted, 75, 0}}},
      {"note length overrides the default once",
       "L16 O2 C1 C",
       {{kCounted, 1050, 262}, {kGap, 150, 0}, {kCounted, 64, 262}, {kGap, 9, 0}}},
      {"note length 0 is the default", "L8 O2 C0", {{kCounted, 130, 262}, {kGap, 18, 0}}},
      {"rest of length 0 does nothing", "P0 P0. P16", {{kCounted, 75, 0}}},
  });
}

// Each dot adds half of what the one before it added, in whole units, so the series ends: T32 P1
// is 3000 units, the dots add 1500, 750, 375, 187 and so on down to 1, making 5993 units or 8989
// ticks. Staccato splits 3/4 to 1/4; legato gives the tone everything. A gap of 0 units is not
// queued: T255 L64 is 5 units, tone 4, gap 0.
TEST(MusicPlayerDurations, DotsArticulationAndTempo) {
  ExpectEntries({
      {"one dot adds half", "O2 C.", {{kCounted, 393, 262}, {kGap, 55, 0}}},
      {"two dots add a quarter more", "O2 C..", {{kCounted, 459, 262}, {kGap, 64, 0}}},
      {"dots after a length", "O2 C4 . .", {{kCounted, 459, 262}, {kGap, 64, 0}}},
      {"dotted rest", "P4.", {{kCounted, 450, 0}}},
      {"double-dotted rest", "P4..", {{kCounted, 525, 0}}},
      {"many dots stop adding", "T32 P1..............................", {{kCounted, 8989, 0}}},
      {"staccato", "MS O2 C", {{kCounted, 225, 262}, {kGap, 75, 0}}},
      {"legato has no gap", "ML O2 C", {{kCounted, 300, 262}}},
      {"staccato sixteenth", "MS L16 O2 C", {{kCounted, 55, 262}, {kGap, 18, 0}}},
      {"back to normal", "ML MN O2 C", {{kCounted, 262, 262}, {kGap, 37, 0}}},
      {"rest ignores articulation", "MS P4", {{kCounted, 300, 0}}},
      {"slow tempo", "T60 O2 C", {{kCounted, 525, 262}, {kGap, 75, 0}}},
      {"tempo 200", "T200 O2 C", {{kCounted, 157, 262}, {kGap, 22, 0}}},
      {"shortest note has no gap", "T255 L64 O2 C", {{kCounted, 6, 262}}},
      {"shortest rest", "T255 P64", {{kCounted, 7, 0}}},
      {"longest rest", "T32 P1", {{kCounted, 4500, 0}}},
  });
}

// N counts semitones from 1: (n - 1) / 12 is the octave and the remainder is the note. N37 gives
// 36, octave 3, remainder 0, a C at 523 Hz; N84 gives 83, octave 6, remainder 11, a B. The octave
// setting is neither used nor changed, so the C after O2 N37 still sounds at 262 Hz.
TEST(MusicPlayerDurations, NoteNumbers) {
  ExpectEntries({
      {"N1 is C of octave 0", "N1", {{kCounted, 262, 65}, {kGap, 37, 0}}},
      {"N84 is B of octave 6", "N84", {{kCounted, 262, 7902}, {kGap, 37, 0}}},
      {"N0 is a rest of the default length", "L8 N0", {{kCounted, 150, 0}}},
      {"N takes dots", "N0.", {{kCounted, 450, 0}}},
      {"N leaves the octave alone",
       "O2 N37 C",
       {{kCounted, 262, 523}, {kGap, 37, 0}, {kCounted, 262, 262}, {kGap, 37, 0}}},
  });
}

// After "N n" a sign begins a length, as after a note letter ("C#+8"); digits
// alone are more of n.
TEST(MusicPlayerDurations, NoteNumberWithASignedLength) {
  // Blanks do not end a number, so N3 7 is note 37 at the default length, while the sign in N37+8
  // makes it an eighth. With a dot that is 100 + 50 units, tone 131 and gap 18, so 196 and 27
  // ticks.
  ExpectEntries({
      {"N37+8 is C of octave 3 at length 8", "N37+8", {{kCounted, 130, 523}, {kGap, 18, 0}}},
      {"blanks around the sign", "N37 + 8", {{kCounted, 130, 523}, {kGap, 18, 0}}},
      {"the length takes dots", "N37+8.", {{kCounted, 196, 523}, {kGap, 27, 0}}},
      {"length 0 is the default", "L4 N37+0", {{kCounted, 262, 523}, {kGap, 37, 0}}},
      {"the length is for this note only",
       "N37+8 N37",
       {{kCounted, 130, 523}, {kGap, 18, 0}, {kCounted, 262, 523}, {kGap, 37, 0}}},
      {"a rest at its own length", "N0+8", {{kCounted, 150, 0}}},
      {"; ends it",
       "N37+8;N1",
       {{kCounted, 130, 523}, {kGap, 18, 0}, {kCounted, 262, 65}, {kGap, 37, 0}}},
      {"digits alone join the note number", "N3 7", {{kCounted, 262, 523}, {kGap, 37, 0}}},
      {"as after a note letter", "O3 C+8", {{kCounted, 130, 554}, {kGap, 18, 0}}},
  });
}

TEST(MusicPlayerPitch, OctavesOfTheKeyboard) {
  constexpr std::array<const char*, 12> kNames = {"C",  "C#", "D",  "D#", "E",  "F",
                                                  "F#", "G",  "G#", "A",  "A#", "B"};
  constexpr std::array<std::array<uint16_t, 12>, 3> kHz = {{
      {131, 139, 147, 156, 165, 175, 185, 196, 208, 220, 233, 247},
      {262, 277, 294, 311, 330, 349, 370, 392, 415, 440, 466, 494},
      {523, 554, 587, 622, 659, 699, 740, 784, 831, 880, 932, 988},
  }};
  for (std::size_t octave = 0; octave < kHz.size(); ++octave) {
    for (std::size_t note = 0; note < kNames.size(); ++note) {
      PlayerRig p;
      // The table starts at octave 1, hence the + 1. ML leaves one entry of 200 units, 300 ticks,
      // with no gap to list.
      const std::string text = "ML O" + std::to_string(octave + 1) + kNames[note];
      EXPECT_EQ(p.Hear(text), std::vector<QueueEntry>({{kCounted, 300, kHz[octave][note]}}))
          << text;
    }
  }
}

// The first sign after a note letter is its accidental, a second one the sign of its length: C++8
// is C sharp as an eighth, 277 Hz for 150 ticks. The steps < and > stop at octaves 0 and 6 without
// a fault, whereas O7 is one.
TEST(MusicPlayerPitch, EndsAccidentalsAndOctaveSteps) {
  ExpectEntries({
      {"octave 0 starts at 65 Hz", "ML O0 C", {{kCounted, 300, 65}}},
      {"octave 6 ends at 7902 Hz", "ML O6 B", {{kCounted, 300, 7902}}},
      {"half rounds up", "ML O3 F", {{kCounted, 300, 699}}},
      {"caption o1C+", "ML o1C+", {{kCounted, 300, 139}}},
      {"caption o3B", "ML o3B ", {{kCounted, 300, 988}}},
      {"D flat is C sharp", "ML O2 D-", {{kCounted, 300, 277}}},
      {"A flat is G sharp", "ML O2 A-", {{kCounted, 300, 415}}},
      {"B flat is A sharp", "ML O2 B-", {{kCounted, 300, 466}}},
      {"sharp with a length", "ML O2 C#8", {{kCounted, 150, 277}}},
      {"sharp, then a signed length", "ML O2 C++8", {{kCounted, 150, 277}}},
      {"< lowers the octave", "ML O3 < C", {{kCounted, 300, 262}}},
      {"> raises the octave", "ML > C", {{kCounted, 300, 2093}}},
      {"< at octave 0 stays", "ML O0 << C", {{kCounted, 300, 65}}},
      {"> at octave 6 stays", "ML O6 >> B", {{kCounted, 300, 7902}}},
  });
}

TEST(MusicPlayerNumbers, Rules) {
  // A number is cut to its low 8 bits before its range is checked: 257 is 1, 1040 - 4 * 256 is 16,
  // -255 + 256 is 1. Four digits are the limit, leading zeros included; a fifth passes only when
  // nothing but blanks follows it. One semicolon may close a number or a note, with blanks before
  // it allowed.
  ExpectEntries({
      {"blanks inside a number", "ML O2 L 1 6 C", {{kCounted, 75, 262}}},
      {"tabs inside a number", "ML\tO2\tL1\t6C", {{kCounted, 75, 262}}},
      {"257 acts as 1", "ML O2 L257 C", {{kCounted, 1200, 262}}},
      {"four digits, low 8 bits", "ML O2 L1040 C", {{kCounted, 75, 262}}},
      {"leading zeros count as digits", "ML O2 L0016 C", {{kCounted, 75, 262}}},
      {"five digits at the end", "ML O2 C L00016", {{kCounted, 300, 262}}},
      {"five digits, then blanks", "ML O2 C T00060 \t ", {{kCounted, 300, 262}}},
      {"plus is ignored", "ML O2 L+8 C", {{kCounted, 150, 262}}},
      {"minus wraps: -255 is 1", "ML O2 L-255 C", {{kCounted, 1200, 262}}},
      {"minus wraps: -256 is 0", "P-256 P4", {{kCounted, 300, 0}}},
      {"256 as a rest length is 0", "P256", {}},
      {"lower case", "ml o2 l8 c", {{kCounted, 150, 262}}},
      {"semicolons after numbers and notes",
       "ML O2;L8;C;D#;E4;P4;N1;",
       {{kCounted, 150, 262},
        {kCounted, 150, 311},
        {kCounted, 300, 330},
        {kCounted, 300, 0},
        {kCounted, 150, 65}}},
      {"semicolon after a blank", "ML O2 C ;", {{kCounted, 300, 262}}},
  });
}

TEST(MusicPlayerState, SettingsPersistAcrossCalls) {
  PlayerRig p;
  p.player.play("MB L8 O2 T200 MS");
  p.player.play("C");
  EXPECT_EQ(p.player.State().octave, 2);
  EXPECT_EQ(p.player.State().defaultLength, 8);
  EXPECT_EQ(p.player.State().tempo, 200);
  EXPECT_EQ(p.player.State().articulation, Articulation::kStaccato);
  EXPECT_EQ(p.player.State().mode, PlayMode::kBackground);
  p.rig.RunUntilStopped();
  // 96000 / 1600 = 60 units: staccato tone 45, gap 15.
  EXPECT_EQ(p.rig.Heard(), std::vector<QueueEntry>({{kCounted, 67, 262}, {kGap, 22, 0}}));
}

TEST(MusicPlayerState, StartValues) {
  PlayerRig p;
  const MusicState& s = p.player.State();
  EXPECT_EQ(s.octave, 4);
  EXPECT_EQ(s.defaultLength, 4);
  EXPECT_EQ(s.tempo, 120);
  EXPECT_EQ(s.articulation, Articulation::kNormal);
  EXPECT_EQ(s.mode, PlayMode::kForeground);
}

TEST(MusicPlayerCalls, PreviewOnAnIdlePlayer) {
  PlayerRig p;
  p.player.play("L16");
  p.player.play("mf");
  p.player.play("o2C ");
  EXPECT_EQ(p.rig.ticks, 0u) << "the preview returns at once";
  EXPECT_EQ(p.player.queuedNotes(), 1);
  p.rig.Tick();
  EXPECT_EQ(p.player.queuedNotes(), 0);
  p.rig.RunUntilStopped();
  EXPECT_EQ(p.rig.Heard(), std::vector<QueueEntry>({{kCounted, 64, 262}, {kGap, 9, 0}}));
  EXPECT_EQ(p.rig.ticks, 1u + 64 + 9);
}

// Whatever keeps time may run several ticks the moment the output is asked to
// start, before the program's flow looks again (a clock woken by the start,
// which renders a block at once, on a busy machine): the preview still does
// not wait for its own note.
TEST(MusicPlayerCalls, PreviewOnAnIdlePlayerWhoseTicksRunAtTheStart) {
  constexpr uint64_t kBurst = 6;  // a 10 ms block
  PlayerRig p;
  p.rig.queue.SetChangeListener(
      [](void* context) {
        auto* rig = static_cast<TickedQueue*>(context);
        if (rig->ticks == 0) rig->Ticks(kBurst);  // only the start's, not the tick's own
      },
      &p.rig);
  // The first two calls queue nothing, so they do not start the output and the burst is left for
  // the note in the third.
  p.player.play("L16");
  p.player.play("mf");
  p.player.play("o2C ");
  EXPECT_EQ(p.rig.ticks, kBurst) << "the preview waited for its own note";
  // The first tick of the burst loads the note's 64 ticks and the other 5 count down, which leaves
  // 59.
  EXPECT_EQ(p.rig.queue.TicksLeft(), 64 - kBurst + 1);
  p.rig.RunUntilStopped();
  EXPECT_EQ(p.rig.Heard(), std::vector<QueueEntry>({{kCounted, 64, 262}, {kGap, 9, 0}}));
}

TEST(MusicPlayerCalls, PlaybackStepReturnsAtOnce) {
  PlayerRig p;
  p.player.play("MBL8 o2C ");
  EXPECT_EQ(p.rig.ticks, 0u);
  EXPECT_EQ(p.player.State().mode, PlayMode::kBackground);
  EXPECT_EQ(p.player.State().defaultLength, 8);
  EXPECT_EQ(p.player.State().octave, 2);
  EXPECT_TRUE(p.rig.queue.Running());
  p.rig.RunUntilStopped();
  EXPECT_EQ(p.rig.Heard(), std::vector<QueueEntry>({{kCounted, 130, 262}, {kGap, 18, 0}}));
}

TEST(MusicPlayerCalls, RestCountsLikeANote) {
  PlayerRig p;
  p.player.play("L4 P1  ");
  // A rest is one counted entry with no gap after it, and its own length leaves the default length
  // as L4 set it.
  EXPECT_EQ(p.player.queuedNotes(), 1);
  EXPECT_EQ(p.player.State().defaultLength, 4);
  p.rig.RunUntilStopped();
  EXPECT_EQ(p.rig.Heard(), std::vector<QueueEntry>({{kCounted, 1200, 0}}));
}

// Settings alone, blanks and a rest of length 0 are valid texts that queue no entry; the output
// then gets no event at all, not even the speaker going on and off.
TEST(MusicPlayerCalls, TextsThatQueueNothingDoNotStartTheOutput) {
  for (const char* text : {"", "MB", "  ", "L8 O3 T150 MN", "P0"}) {
    PlayerRig p;
    EXPECT_TRUE(p.player.play(text).ok) << text;
    EXPECT_FALSE(p.rig.queue.Running()) << text;
    EXPECT_EQ(p.rig.ticks, 0u) << text;
    EXPECT_TRUE(p.rig.output.events.empty()) << text;
  }
}

// --- Invalid texts. ---

struct FaultCase {
  const char* name;
  std::string text;
  // Index from 0 into text, blanks included; it equals the text's size when something is missing
  // at the end.
  std::size_t position;
  std::vector<QueueEntry> before;  // what the commands before the fault queued
  int octave = 4;                  // the settings they left
  int defaultLength = 4;
  int tempo = 120;
};

// A value out of range is placed at the first character of its number, or at its sign, so N37+65
// gives 3. A missing number is placed where its first digit would have to stand, after any blanks,
// and a number too long at its fifth digit, so L 0 0 0 0 8 C gives 10. Commands before the fault
// have taken effect; nothing after it is run.
TEST(MusicPlayerFaults, PositionAndWhatRanBefore) {
  const std::vector<QueueEntry> quarterC = {{kCounted, 262, 262}, {kGap, 37, 0}};
  const std::vector<FaultCase> cases = {
      {"octave 7", "O2 C O7 D", 6, quarterC, 2},
      {"octave 263 is 7", "O263", 1, {}},
      {"length 0", "L8 L0", 4, {}, 4, 8},
      {"length 65", "L65 C", 1, {}},
      {"length 256 is 0", "L256", 1, {}},
      {"length -1 is 255", "L-1", 1, {}},
      {"note length 65", "O2 C C65", 6, quarterC, 2},
      {"rest length 65", "P65", 1, {}},
      {"tempo 31", "T200 T31", 6, {}, 4, 4, 200},
      {"note number 85", "N85", 1, {}},
      {"E sharp", "O2 C E#", 6, quarterC, 2},
      {"B plus", "B+", 1, {}},
      {"C flat", "C-", 1, {}},
      {"F flat", "F -", 2, {}},
      {"M with another letter", "O2 C MQ", 6, quarterC, 2},
      {"M at the end", "O2 M", 4, {}, 2},
      {"M then blanks at the end", "M  ", 3, {}},
      {"X", "O2 C X", 5, quarterC, 2},
      {"starts with a digit", "8 o2C  ", 0, {}},
      {"five digits, then more", "L00008C", 5, {}},
      {"six digits at the end", "T123456", 5, {}},
      {"five digits across blanks, then more", "L 0 0 0 0 8 C", 10, {}},
      {"= for a number", "L=4", 1, {}},
      {"= for a note length", "O2 C C=", 6, quarterC, 2},
      {"; at the start", ";C", 0, {}},
      {"; after a dot", "O2 C.;", 5, {{kCounted, 393, 262}, {kGap, 55, 0}}, 2},
      {"; twice", "O2 C;;", 5, quarterC, 2},
      {"; after M x", "MB;", 2, {}},
      {"; after <", "<;", 1, {}, 3},
      {"; ends a note", "O2 C;4", 5, quarterC, 2},
      {"length missing at the end", "O2 L", 4, {}, 2},
      {"length missing before a letter", "LC", 1, {}},
      {"octave missing before a dot", "O.", 1, {}},
      {"tempo missing", "T", 1, {}},
      {"rest length missing", "P ", 2, {}},
      {"note number missing", "N;", 1, {}},
      {"note number's length 65", "N37+65", 3, {}},
      {"note number's length -8 is 248", "N37-8", 3, {}},
      {"note number's sign without digits", "N37+", 4, {}},
      {"note number's digits join it", "N378", 1, {}},
      {"sign without digits", "L-", 2, {}},
      {"sign before a letter", "L+C", 2, {}},
      {"a note's sign without digits", "C#-", 3, {}},
      {"unknown character", "O2 C H", 5, quarterC, 2},
      {"a dot alone", ".", 0, {}},
      {"control byte", std::string("C\x01", 2), 1, {{kCounted, 262, 1047}, {kGap, 37, 0}}},
  };
  for (const FaultCase& c : cases) {
    PlayerRig p;
    const std::vector<QueueEntry> heard = p.Hear(c.text);
    EXPECT_FALSE(p.result.ok) << c.name;
    EXPECT_EQ(p.result.faultPosition, c.position) << c.name << ": " << p.result.reason;
    EXPECT_FALSE(p.result.reason.empty()) << c.name;
    EXPECT_EQ(heard, c.before) << c.name;
    EXPECT_EQ(p.player.State().octave, c.octave) << c.name;
    EXPECT_EQ(p.player.State().defaultLength, c.defaultLength) << c.name;
    EXPECT_EQ(p.player.State().tempo, c.tempo) << c.name;

    // CheckMusicString gets the text alone, without player or queue, and has to agree with play()
    // in verdict, position and reason: a rule changed for one must hold for the other.
    const PlayResult checked = CheckMusicString(c.text);
    EXPECT_EQ(checked.ok, p.result.ok) << c.name;
    EXPECT_EQ(checked.faultPosition, p.result.faultPosition) << c.name;
    EXPECT_EQ(checked.reason, p.result.reason) << c.name;

    const std::string line = p.diagnostics.str();
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << c.name << ": " << line;
  }
}

TEST(MusicPlayerFaults, ReportLineQuotesTheTextAndNamesTheIndex) {
  PlayerRig p;
  // Holds what the report has to escape: quote and backslash get a backslash before them, the tab
  // and the bytes 7F and E9 become \x and two upper-case hex digits. Parsing stops at index 2, the
  // quote, yet the line shows the whole text.
  p.player.play(std::string("MB\"C\\\t\x7f\xe9X", 9));
  EXPECT_EQ(p.diagnostics.str(),
            "zivolo: invalid music string \"MB\\\"C\\\\\\x09\\x7F\\xE9X\" at index 2: not a "
            "command\n");
}

TEST(MusicPlayerFaults, ForegroundTextStillWaitsForWhatRanBefore) {
  PlayerRig p;
  // Two notes queued before the fault: the call waits as for "O2 CD".
  const PlayResult result = p.player.play("O2 C D X");
  EXPECT_FALSE(result.ok);
  // The first tick loads C's 262 and the next 261 count it down to 1; the wait ends there, before
  // C's gap and D are taken.
  EXPECT_EQ(p.rig.ticks, 262u) << "returns when C is in its last tick and D waits";
  EXPECT_EQ(p.player.queuedNotes(), 1);
}

TEST(MusicPlayerFaults, FaultySettingLeavesTheOldOne) {
  PlayerRig p;
  p.player.play("MB MS T150");
  // The fault in MX ends the text, so neither T31 nor MN is reached: staccato and tempo 150 are
  // what the first call set.
  p.player.play("MX T31 MN");
  EXPECT_EQ(p.player.State().articulation, Articulation::kStaccato);
  EXPECT_EQ(p.player.State().tempo, 150);
}

TEST(CheckMusicString, ValidTextsAndSongEntries) {
  // Commands need no blanks between them: in T255L64N84... each letter ends the number before it,
  // and the three dots lengthen N84.
  for (const char* text : {"", "L8 o2C ", "L16P16 ", "MBL4 o1C+", "T255L64N84...", "mf"}) {
    const PlayResult result = CheckMusicString(text);
    EXPECT_TRUE(result.ok) << text << ": " << result.reason;
  }
}

}  // namespace
}  // namespace zivolo
