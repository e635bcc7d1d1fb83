// ABC tunes in: each element of the notation, in a short tune, gives the
// tones the song plays, at the pitches and times worked out here by hand
// from the ABC (times in quarter notes of the tune's own clock, turned into
// player ticks with the clock's own numbers); the book's tunes, voices and
// faults.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "convert/Conversion.h"
#include "render/RenderOptions.h"
#include "render/ToneTimeline.h"

namespace zivolo {
namespace {

// The timer's 1193180 counts a second, taken 2048 to a player tick, make about 582.6 ticks a
// second. A quarter note at 120 a minute is half a second, so about 291.3 ticks. It stays a double
// because rounding it here would add up over a long tune.
constexpr double kTicksPerSecond = 1193180.0 / 2048.0;
// Every onset within 14 ms of the tune's clock: 8 player ticks.
constexpr double kBoundTicks = 14e-3 * kTicksPerSecond;

// Plays the entries through the same trace the renderer's timeline uses and keeps each tone in the
// order it is reported, so the tests compare what sounds and not how the entries are spelled.
std::vector<TimedTone> TonesOf(const std::vector<std::string>& entries) {
  std::vector<TimedTone> tones;
  TimelineHooks hooks;
  // The hook holds a reference to the local vector, so it must not be called once this function
  // has returned.
  hooks.tone = [&tones](const TimedTone& tone) { tones.push_back(tone); };
  TraceSong(SongList::Holding(entries), 1, 48000, 0, hooks);
  return tones;
}

// The timer divisor the speaker uses for a note written "o2C", "o3F+": the
// octave-6 pitches halved down to the octave, rounded half up.
uint32_t DivisorOf(const std::string& name) {
  // Indexed by semitone from C = 0 to B = 11. The lower octaves are derived from these whole
  // numbers, so a changed entry here shifts the expected divisor of that note in each octave.
  static constexpr std::array<int, 12> kOctave6 = {4186, 4435, 4699, 4978, 5274, 5588,
                                                   5920, 6272, 6645, 7040, 7459, 7902};
  // Letters are indexed from 'A', but semitones count from C, so A and B come out as 9 and 11,
  // above C in the same octave number.
  static constexpr std::array<int, 7> kLetter = {9, 11, 0, 2, 4, 5, 7};  // A..G
  const int octave = name[1] - '0';
  // The name must be an "o", one octave digit 0..6 and a capital A..G, in that order; nothing here
  // checks it. An octave above 6 would make the shift below negative.
  int semitone = kLetter[static_cast<std::size_t>(name[2] - 'A')];
  if (name.size() > 3 && name[3] == '+') ++semitone;
  if (name.size() > 3 && name[3] == '-') --semitone;
  const int shift = 6 - octave;
  // Adding 12 keeps the index from going below zero, but the wrap leaves the octave alone: "o2C-"
  // would give the B of octave 2, not of octave 1. That is why the tables write C flat as "o1B"
  // and B sharp as "o3C".
  const int f6 = kOctave6[static_cast<std::size_t>((semitone + 12) % 12)];
  // Adding half the divisor before the shift rounds half up. For "o2C" the shift is 4: (4186 + 8)
  // >> 4 is 262 Hz, and 1193180 / 262 cuts down to the divisor 4554. Octave 6 is taken apart
  // because its shift of 0 would ask for a shift by -1.
  const int hz = shift == 0 ? f6 : (f6 + (1 << (shift - 1))) >> shift;
  return static_cast<uint32_t>(1193180 / hz);
}

// One tone the song must play. Start and length are in quarters of the clock the case names,
// counted from the start of the tune with repeats written out.
struct Expected {
  std::string name;
  double start;   // quarter notes
  double length;  // quarter notes
};

// "o2C 0 1, o2D 1 0.5": a note's name, start and length in quarters.
std::vector<Expected> ExpectedNotes(const std::string& text) {
  std::vector<Expected> notes;
  std::stringstream in(text);
  std::string item;
  // Reading with >> skips the blank after a comma, so the pieces of a long list may be joined with
  // or without one. Empty text gives no notes at all.
  while (std::getline(in, item, ',')) {
    std::stringstream fields(item);
    Expected note;
    fields >> note.name >> note.start >> note.length;
    // An item with no name, such as the blank left by a trailing comma, is dropped instead of
    // becoming a note with no pitch.
    if (!note.name.empty()) notes.push_back(note);
  }
  return notes;
}

// One row of the table: the ABC text, what it must play, and the notices it must at least give.
struct AbcCase {
  const char* name;
  const char* abc;
  const char* notes;         // ExpectedNotes
  // This is the clock the times in `notes` are measured by. It need not be the tempo of the whole
  // tune: where a tune changes tempo, later notes are converted by hand into quarters of this one
  // clock.
  double quartersPerMinute;  // of the tune's clock
  std::vector<std::string> notices = {};
};
// Without this, gtest would describe a failing case by the bytes of the struct. It must stand in
// the namespace of AbcCase to be found.
void PrintTo(const AbcCase& c, std::ostream* out) {
  *out << c.name;
}

// Every tone at its pitch, starting within the bound of its time, lasting
// to its end (less the player's articulation gap of an eighth of it).
void ExpectTones(const ConvertedSong& song, const std::vector<Expected>& notes,
                 double quartersPerMinute) {
  // A failed ASSERT leaves this function but not the test that called it, so the caller's later
  // checks still run.
  ASSERT_EQ(song.error, "");
  const std::vector<TimedTone> tones = TonesOf(song.entries);
  // The loop indexes both lists together, so differing counts must stop here. It also catches a
  // tone too many, such as a tie that was not joined.
  ASSERT_EQ(tones.size(), notes.size());
  // At 90 quarters a minute a quarter is 2/3 of a second, about 388.4 ticks; at 120 it is about
  // 291.3.
  const double ticksPerQuarter = 60.0 / quartersPerMinute * kTicksPerSecond;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    SCOPED_TRACE("note " + std::to_string(i + 1) + " " + notes[i].name);
    EXPECT_EQ(tones[i].divisor, DivisorOf(notes[i].name));
    const double start = notes[i].start * ticksPerQuarter;
    const double end = (notes[i].start + notes[i].length) * ticksPerQuarter;
    EXPECT_NEAR(static_cast<double>(tones[i].startTick), start, kBoundTicks);
    EXPECT_LE(static_cast<double>(tones[i].endTick), end + kBoundTicks);
    // A quarter at 120 lasts about 291.3 ticks, an eighth of which is 36.4. With twice the bound
    // of about 8.2 added, its tone may end up to 52.7 ticks early, and by the check above at most
    // 8.2 late.
    EXPECT_GE(static_cast<double>(tones[i].endTick), end - (end - start) / 8 - 2 * kBoundTicks);
  }
}

// The fixture has no state of its own; it ties the table's rows to the test body below.
class AbcElements : public testing::TestWithParam<AbcCase> {};

// Converts the row's tune with no tune or voice chosen, then checks its tones and its notices.
TEST_P(AbcElements, EveryNoteSoundsAtItsPitchAndTime) {
  const AbcCase& c = GetParam();
  const ConvertedSong song = SongFromAbc(c.abc);
  ExpectTones(song, ExpectedNotes(c.notes), c.quartersPerMinute);
  // Each listed notice must appear word for word, but others may stand beside it. A row that lists
  // none therefore does not claim that the conversion was silent.
  for (const std::string& notice : c.notices) {
    EXPECT_NE(std::find(song.notices.begin(), song.notices.end(), notice), song.notices.end())
        << "missing notice: " << notice;
  }
}

// Times are traced by hand. In RestsAndWholeBarRests A is at 0, z at 1, B at 2 and x2 fills 3 to
// 5; Z2 is two bars of three quarters, so c starts at 11. In DupletInCommonTime two eighths take
// the time of three, 0.75 quarters each. In TempoOfTheUnitLength 120 eighths a minute are 60
// quarters. ABC's C is the song's o2C and c is o3C.
const AbcCase kElementCases[] = {
    {"OctavesOfEachLetter", "X:1\nL:1/4\nK:C\nC, C c c' | B,, b'|]",
     "o1C 0 1, o2C 1 1, o3C 2 1, o4C 3 1, o0B 4 1, o4B 5 1", 120},
    {"NotesBeyondTheSongsOctavesAreMovedIntoThem",
     "X:1\nL:1/4\nK:C\nC,,, c''''|]",
     "o0C 0 1, o6C 1 1",
     120,
     {"2 notes outside the octaves 0..6 moved into them by whole octaves"}},
    {"AccidentalsLastToTheBarLineInTheirOctave",
     "X:1\nL:1/4\nK:C\n^F F f =f | F _B B __B | B ^^C =C _c c|]",
     "o2F+ 0 1, o2F+ 1 1, o3F 2 1, o3F 3 1, o2F 4 1, o2A+ 5 1, o2A+ 6 1, o2A 7 1,"
     "o2B 8 1, o2D 9 1, o2C 10 1, o2B 11 1, o2B 12 1",
     120},
    {"KeyOfDSharpensFAndC", "X:1\nL:1/4\nK:D\nC D E F G A B c|]",
     "o2C+ 0 1, o2D 1 1, o2E 2 1, o2F+ 3 1, o2G 4 1, o2A 5 1, o2B 6 1, o3C+ 7 1", 120},
    {"DorianOfA", "X:1\nL:1/4\nK:Ador\nF C B|]", "o2F+ 0 1, o2C 1 1, o2B 2 1", 120},
    {"MixolydianOfDWithItsNameInFull", "X:1\nL:1/4\nK:D Mixolydian\nF C|]", "o2F+ 0 1, o2C 1 1",
     120},
    {"MinorOfG", "X:1\nL:1/4\nK:Gm\nB E F A|]", "o2A+ 0 1, o2D+ 1 1, o2F 2 1, o2A 3 1", 120},
    {"MinorOfFSharp", "X:1\nL:1/4\nK:F#m\nF C G D|]", "o2F+ 0 1, o2C+ 1 1, o2G+ 2 1, o2D 3 1", 120},
    {"PhrygianLydianLocrian", "X:1\nL:1/4\nK:Ephr\nF [K:Flyd] B [K:Bloc] F|]",
     "o2F 0 1, o2B 1 1, o2F 2 1", 120},
    {"SevenFlatsOfCFlat", "X:1\nL:1/4\nK:Cb\nC F|]", "o1B 0 1, o2E 1 1", 120},
    {"SevenSharpsOfCSharp", "X:1\nL:1/4\nK:C#\nE B|]", "o2F 0 1, o3C 1 1", 120},
    {"NoKeyAtAll", "X:1\nL:1/4\nK:none\nF C|]", "o2F 0 1, o2C 1 1", 120},
    {"ExplicitAccidentalsAloneOrAdded", "X:1\nL:1/4\nK:D exp ^c\nF C [K:D ^g] G F|]",
     "o2F 0 1, o2C+ 1 1, o2G+ 2 1, o2F+ 3 1", 120},
    {"HighlandPipes", "X:1\nL:1/4\nK:Hp\nF C G|]", "o2F+ 0 1, o2C+ 1 1, o2G 2 1", 120},
    {"Lengths", "X:1\nL:1/8\nK:C\nA2 A/2 A/ A3/2 A// A|]",
     "o2A 0 1, o2A 1 0.25, o2A 1.25 0.25, o2A 1.5 0.75, o2A 2.25 0.125, o2A 2.375 0.5", 120},
    {"UnitLengthFromASmallMeter", "X:1\nM:2/4\nK:C\nA B2 c4|]",
     "o2A 0 0.25, o2B 0.25 0.5, o3C 0.75 1", 120},
    {"UnitLengthFromThreeFour", "X:1\nM:3/4\nK:C\nA B2|]", "o2A 0 0.5, o2B 0.5 1", 120},
    {"UnitLengthFromCommonTime", "X:1\nM:C\nK:C\nA B2|]", "o2A 0 0.5, o2B 0.5 1", 120},
    {"UnitLengthFromCutTime", "X:1\nM:C|\nK:C\nA B2|]", "o2A 0 0.5, o2B 0.5 1", 120},
    {"BrokenRhythm", "X:1\nL:1/8\nK:C\nA>B A<B A>>B|]",
     "o2A 0 0.75, o2B 0.75 0.25, o2A 1 0.25, o2B 1.25 0.75, o2A 2 0.875, o2B 2.875 0.125", 120},
    {"RestsAndWholeBarRests", "X:1\nM:3/4\nL:1/4\nK:C\nA z B x2 | Z2 | c|]",
     "o2A 0 1, o2B 2 1, o3C 11 1", 120},
    {"TiesJoinNotesOfOnePitchAcrossBars", "X:1\nL:1/4\nK:C\nA2-A2 | B-|B ^c-|c|]",
     "o2A 0 4, o2B 4 2, o3C+ 6 2", 120},
    {"ATieToAnotherPitchIsLeftOut",
     "X:1\nL:1/4\nK:C\nA-B|]",
     "o2A 0 1, o2B 1 1",
     120,
     {"1 tie to a note of another pitch (or to none) left out"}},
    {"SlursAreIgnored", "X:1\nL:1/4\nK:C\n(AB) (c d)|]", "o2A 0 1, o2B 1 1, o3C 2 1, o3D 3 1", 120},
    {"Triplets", "X:1\nL:1/8\nK:C\n(3ABc d2|]",
     "o2A 0 0.3333333, o2B 0.3333333 0.3333333, o3C 0.6666667 0.3333333, o3D 1 1", 120},
    {"TupletOfPQR", "X:1\nL:1/8\nK:C\n(3:2:2 AB c2|]",
     "o2A 0 0.3333333, o2B 0.3333333 0.3333333, o3C 0.6666667 1", 120},
    {"DupletInCommonTime", "X:1\nM:C\nL:1/8\nK:C\n(2AB c|]",
     "o2A 0 0.75, o2B 0.75 0.75, o3C 1.5 0.5", 120},
    {"DupletInCompoundTime", "X:1\nM:6/8\nL:1/8\nK:C\n(2AB c|]",
     "o2A 0 0.75, o2B 0.75 0.75, o3C 1.5 0.5", 120},
    {"ChordsGiveTheirTopNote",
     "X:1\nL:1/4\nK:C\n[CEG]2 [c2e2] A|]",
     "o2G 0 2, o3E 2 2, o2A 4 1",
     120,
     {"2 chords played as their top notes"}},
    {"GraceNotesAreLeftOut",
     "X:1\nL:1/4\nK:C\n{g}A {/fg}B|]",
     "o2A 0 1, o2B 1 1",
     120,
     {"3 grace notes left out"}},
    {"DecorationsGuitarChordsAnnotationsAndLyricsArePassedOver",
     "X:1\nL:1/4\nK:C\n\"Am\"!trill!~A .B \"^high\"TuvHc +fermata+d|]\nw: la la la la",
     "o2A 0 1, o2B 1 1, o3C 2 1, o3D 3 1",
     120,
     {"10 decorations, guitar chords and annotations passed over", "1 line of words passed over"}},
    {"TempoOfAQuarter", "X:1\nL:1/8\nQ:1/4=90\nK:C\nA2 B|]", "o2A 0 1, o2B 1 0.5", 90},
    {"TempoOfTheUnitLength", "X:1\nL:1/8\nQ:120\nK:C\nA2 B|]", "o2A 0 1, o2B 1 0.5", 60},
    {"TempoWithWordsAndADottedBeat", "X:1\nM:6/8\nL:1/8\nQ:\"Allegro\" 3/8=80\nK:C\nA3 B|]",
     "o2A 0 1.5, o2B 1.5 0.5", 120},
    {"NoTempoIsAQuarter120", "X:1\nL:1/4\nK:C\nA B|]", "o2A 0 1, o2B 1 1", 120},
    {"InlineTempoUnitAndMeter", "X:1\nL:1/4\nK:C\nA [L:1/8] B2 [M:3/4] Z | [Q:1/4=60] c|]",
     // An eighth at 60 a minute from quarter 5 on: a quarter of the 120 clock.
     "o2A 0 1, o2B 1 1, o3C 5 1", 120},
    {"Repeat", "X:1\nL:1/4\nK:C\n|: A B :| c|]", "o2A 0 1, o2B 1 1, o2A 2 1, o2B 3 1, o3C 4 1",
     120},
    {"RepeatFromTheStartWithoutABeginning", "X:1\nL:1/4\nK:C\nA :| B|]",
     "o2A 0 1, o2A 1 1, o2B 2 1", 120},
    {"ARepeatWithoutABeginningAfterARepeat", "X:1\nL:1/4\nK:C\n|: A :| B :| c|]",
     "o2A 0 1, o2A 1 1, o2B 2 1, o2B 3 1, o3C 4 1", 120},
    {"AFirstEndingAlone", "X:1\nL:1/4\nK:C\n|: A |1 B :| c d|]",
     "o2A 0 1, o2B 1 1, o2A 2 1, o3C 3 1, o3D 4 1", 120},
    {"ARepeatAfterEndingsGoesBackToTheirEnd", "X:1\nL:1/4\nK:C\n|: A |1 B :|2 c || d :| e|]",
     "o2A 0 1, o2B 1 1, o2A 2 1, o3C 3 1, o3D 4 1, o3D 5 1, o3E 6 1", 120},
    {"FirstAndSecondEndings", "X:1\nL:1/4\nK:C\n|: A |1 B :|2 c |]",
     "o2A 0 1, o2B 1 1, o2A 2 1, o3C 3 1", 120},
    {"EndingsInBrackets", "X:1\nL:1/4\nK:C\n|: A [1 B :| [2 c |] d|]",
     "o2A 0 1, o2B 1 1, o2A 2 1, o3C 3 1, o3D 4 1", 120},
    {"ThreeEndings", "X:1\nL:1/4\nK:C\n|: A [1 B :| [2 c :| [3 d |]",
     "o2A 0 1, o2B 1 1, o2A 2 1, o3C 3 1, o2A 4 1, o3D 5 1", 120},
    {"AnEndingForTwoPasses", "X:1\nL:1/4\nK:C\n|: A |1,2 B :|3 c |]",
     "o2A 0 1, o2B 1 1, o2A 2 1, o2B 3 1, o2A 4 1, o3C 5 1", 120},
    {"DoubleColonEndsOneRepeatAndStartsTheNext", "X:1\nL:1/4\nK:C\n|: A :: B :| c|]",
     "o2A 0 1, o2A 1 1, o2B 2 1, o2B 3 1, o3C 4 1", 120},
    {"TwoRepeatedPartsEachWithEndings", "X:1\nL:1/4\nK:C\n|: A |1 B :|2 c || |: d |1 e :|2 f |]",
     "o2A 0 1, o2B 1 1, o2A 2 1, o3C 3 1, o3D 4 1, o3E 5 1, o3D 6 1, o3F 7 1", 120},
    {"PartsInTheOrderOfTheHeader", "X:1\nL:1/4\nP:A2B.A\nK:C\nP:A\nA B|]\nP:B\nc :|\n",
     "o2A 0 1, o2B 1 1, o2A 2 1, o2B 3 1, o3C 4 1, o3C 5 1, o2A 6 1, o2B 7 1", 120},
    {"PartsRepeatedInGroups", "X:1\nL:1/4\nP:(AB)2\nK:C\n[P:A] A|] [P:B] B|]",
     "o2A 0 1, o2B 1 1, o2A 2 1, o2B 3 1", 120},
    {"PartsWithoutAnOrderPlayAsWritten", "X:1\nL:1/4\nK:C\nP:A\nA|]\nP:B\nB|]", "o2A 0 1, o2B 1 1",
     120},
    {"VoicesGiveTheFirst",
     "X:1\nL:1/4\nV:1\nV:2\nK:C\nV:1\nA B|]\nV:2\nC, D,|]\nV:1\nc|]",
     "o2A 0 1, o2B 1 1, o3C 2 1",
     120,
     {"tune 1 has 2 voices: voice 1 is played"}},
    {"CommentsContinuationsAndFieldsInTheBody",
     "X:1\nT:Title\nC:Composer\nL:1/4\nK:C\n% a comment\nA B \\\nc % and another\nN:note\nd|]",
     "o2A 0 1, o2B 1 1, o3C 2 1, o3D 3 1", 120},
};
INSTANTIATE_TEST_SUITE_P(Table, AbcElements, testing::ValuesIn(kElementCases),
                         [](const testing::TestParamInfo<AbcCase>& info) {
                           // The row's name becomes part of the test's name, so it must be unique
                           // in its table and hold letters, digits and underscores only.
                           return std::string(info.param.name);
                         });

// Notes that come before any V: line belong to voice 1, and a later V:1 goes on where they
// stopped, so c follows B at quarter 2 although voice 2 is written between them.
TEST(AbcIn, MusicBeforeTheFirstVoiceIsVoiceOne) {
  const char* tune = "X:1\nL:1/4\nK:C\n% a comment\nA B|]\nV:2\n!p!C, -D,|]\nV:1\nc|]";
  const ConvertedSong first = SongFromAbc(tune);
  ExpectTones(first, ExpectedNotes("o2A 0 1, o2B 1 1, o3C 2 1"), 120);
  // What the other voice passes over is not this one's to say.
  for (const std::string& notice : first.notices) {
    EXPECT_EQ(notice.find("passed over"), std::string::npos) << notice;
  }
  // The braces hold the tune's number and the voice's id; with no number the first tune is taken.
  // The tie in voice 2 joins nothing, as C and D differ, so both notes sound.
  ExpectTones(SongFromAbc(tune, {std::nullopt, "2"}), ExpectedNotes("o1C 0 1, o1D 1 1"), 120);
  // Voice 1 is listed first although the line V:2 comes before V:1, because the music above it has
  // already made voice 1.
  EXPECT_EQ(AbcTunesOf(tune).tunes.at(0).voices, (std::vector<std::string>{"1", "2"}));
}

// A voice's id is text, not a number, and it may be chosen by a line of its own or by a field in
// brackets. An id the tune lacks is an error that lists the ids it has, not a fall back to the
// first voice.
TEST(AbcIn, TheVoiceChosenIsPlayed) {
  const char* tune = "X:1\nL:1/4\nV:1\nV:low\nK:C\nV:1\nA B|]\nV:low\n[V:low] C, D,|]";
  ExpectTones(SongFromAbc(tune, {std::nullopt, "low"}), ExpectedNotes("o1C 0 1, o1D 1 1"), 120);
  EXPECT_EQ(SongFromAbc(tune, {std::nullopt, "3"}).error,
            "ABC: tune 1 has no voice 3 (its voices: 1, low)");
}

// Words before the first X: line are passed over and blank lines part the tunes. The numbers 3 and
// 12 differ from the places 1 and 2, so a mix-up of number and place shows.
const char* const kBook =
    "%abc-2.1\n"
    "Some words before the first tune.\n"
    "\n"
    "X:3\n"
    "T:The First\n"
    "T:Its other title\n"
    "L:1/4\n"
    "K:G\n"
    "F|]\n"
    "\n"
    "X:12\n"
    "T:The Second\n"
    "L:1/4\n"
    "V:a\n"
    "V:b\n"
    "K:C\n"
    "[V:a] c|]\n"
    "[V:b] C|]\n";

// A tune is chosen by its X: number, not its place. Number 4 lies between 3 and 12 and is still
// refused. Of two T: lines the first is the title, and a tune with no V: field lists no voices.
TEST(AbcIn, ABookGivesTheTuneOfTheNumberChosenOrItsFirst) {
  ExpectTones(SongFromAbc(kBook), ExpectedNotes("o2F+ 0 1"), 120);
  ExpectTones(SongFromAbc(kBook, {12, std::nullopt}), ExpectedNotes("o3C 0 1"), 120);
  EXPECT_EQ(SongFromAbc(kBook, {4, std::nullopt}).error, "ABC: no tune X: 4 (2 tunes, X: 3 to 12)");
  const AbcTunes tunes = AbcTunesOf(kBook);
  ASSERT_EQ(tunes.error, "");
  ASSERT_EQ(tunes.tunes.size(), 2u);
  EXPECT_EQ(tunes.tunes[0].number, 3);
  EXPECT_EQ(tunes.tunes[0].title, "The First");
  EXPECT_TRUE(tunes.tunes[0].voices.empty());
  EXPECT_EQ(tunes.tunes[1].number, 12);
  EXPECT_EQ(tunes.tunes[1].title, "The Second");
  EXPECT_EQ(tunes.tunes[1].voices, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(AbcTunesOf("no tunes here\n").error,
            "ABC: no tune: each tune of ABC starts with a line X: and its number");
}

// With the mark left in, the first line would not begin with X: and the tune would not be found.
// The last case ends its lines with a carriage return alone.
TEST(AbcIn, ABookSavedWithAByteOrderMarkOrOtherLineEndsReadsAsAnyOther) {
  // A hex escape takes in every hex digit after it. It ends before this X, but a text starting
  // with a letter A to F here would have to be split into two literals.
  ExpectTones(SongFromAbc("\xEF\xBB\xBFX:1\r\nL:1/4\r\nK:C\r\nA B|]\r\n"),
              ExpectedNotes("o2A 0 1, o2B 1 1"), 120);
  ExpectTones(SongFromAbc("X:1\rL:1/4\rK:C\rA B|]\r"), ExpectedNotes("o2A 0 1, o2B 1 1"), 120);
}

TEST(AbcIn, TheBooksOwnHeaderHoldsForEveryTuneThatSaysNoOther) {
  // The second tune replaces the book's L: but keeps its Q:, so its notes last half a quarter at
  // 60. K:bass names a clef, not the key of B, which would have sharpened the A.
  const char* book = "L:1/4\nQ:1/4=60\n\nX:1\nK:C\nA B|]\n\nX:2\nL:1/8\nK:bass\nA B|]\n";
  ExpectTones(SongFromAbc(book), ExpectedNotes("o2A 0 1, o2B 1 1"), 60);
  ExpectTones(SongFromAbc(book, {2, std::nullopt}), ExpectedNotes("o2A 0 0.5, o2B 0.5 0.5"), 60);
}

// Checks the spelling of the entries, which the tests of the tones do not see: a dotted quarter
// must come out as one entry with a dot.
TEST(AbcIn, EntriesAreWrittenAsTheProgramWritesThem) {
  // At 120 quarters a minute of real time the song's tempo is about 123.6:
  // a tempo entry near it comes first, and more may come between the notes.
  const ConvertedSong song = SongFromAbc("X:1\nL:1/4\nK:D\nd f/ a3/2|]");
  ASSERT_EQ(song.error, "");
  ASSERT_FALSE(song.entries.empty());
  ASSERT_EQ(song.entries[0][0], 'T');
  EXPECT_NEAR(std::stoi(song.entries[0].substr(1)), 123.6, 4) << song.entries[0];
  std::vector<std::string> notes;
  for (const std::string& entry : song.entries) {
    // Tempo entries count here too: each entry, of either kind, is exactly seven characters wide,
    // filled up with blanks.
    EXPECT_EQ(entry.size(), 7u);
    EXPECT_TRUE(CheckMusicString(entry).ok) << entry;
    // Tempo entries are left out of the comparison, so the test does not depend on how many come
    // between the notes.
    if (entry[0] != 'T') notes.push_back(entry);
  }
  EXPECT_EQ(notes, (std::vector<std::string>{"L4 o3D ", "L8 o3F+", "L4 o3A."}));
}

// The 300 bars of 8 eighths, played twice, ask for 4800 notes, while the song stops at 1000
// entries.
TEST(AbcIn, ALongTuneKeepsItsTimeToTheEndAndIsCutWhereTheSongEnds) {
  // 300 bars of a reel in eighths played twice: far more than a song holds.
  std::string tune = "X:1\nM:C|\nL:1/8\nQ:1/2=100\nK:D\n|:";
  for (int bar = 0; bar < 300; ++bar) tune += "defg abag|";
  tune += ":|\n";
  const ConvertedSong song = SongFromAbc(tune);
  ASSERT_EQ(song.error, "");
  EXPECT_EQ(song.entries.size(), 1000u);
  ASSERT_FALSE(song.notices.empty());
  // The notice of the cut is the last one given.
  EXPECT_NE(song.notices.back().find("a song holds 1000 entries"), std::string::npos);
  const std::vector<TimedTone> tones = TonesOf(song.entries);
  // Tempo entries use up some of the 1000 places, so fewer tones than entries are expected, but
  // still more than 900.
  ASSERT_GT(tones.size(), 900u);
  // Q:1/2=100 is 200 quarters a minute, so an eighth lasts 0.15 seconds, about 87.4 ticks.
  const double ticksPerEighth = 60.0 / 200 / 2 * kTicksPerSecond;
  for (std::size_t i = 0; i < tones.size(); ++i) {
    // The bound stays at about 8 ticks however far the tune has run, so rounding must be made good
    // along the way: an error of a hundredth of a tick in each note would pass it before note 900.
    ASSERT_NEAR(static_cast<double>(tones[i].startTick), i * ticksPerEighth, kBoundTicks)
        << "note " << i + 1;
  }
}

// One faulty text with the whole message it must give. Lines and columns count from 1.
struct FaultCase {
  const char* name;
  const char* abc;
  const char* error;
};
void PrintTo(const FaultCase& c, std::ostream* out) {
  *out << c.name;
}

class AbcFaults : public testing::TestWithParam<FaultCase> {};

// A fault gives up the whole tune: notes read before it must not come back as a shortened song.
TEST_P(AbcFaults, AFaultNamesItsLineAndColumnAndGivesNoEntries) {
  const ConvertedSong song = SongFromAbc(GetParam().abc);
  EXPECT_EQ(song.error, GetParam().error);
  EXPECT_TRUE(song.entries.empty());
}

// The column is that of the exact fault. In "a ^ b" it is 4, the blank after the accidental; in
// "|: a |1-33 b :|" it is 7, where the ending's numbers start. In UnclosedGuitarChordInAChord the
// open quote is named, not the chord around it. A tune without notes has no place to point at, so
// its message names the tune.
const FaultCase kFaultCases[] = {
    {"NotABook", "T:no X line\nK:C\nabc\n",
     "ABC: no tune: each tune of ABC starts with a line X: and its number"},
    {"UnknownSymbol", "X:1\nK:C\nab # c\n", "ABC: line 3, column 4: '#' is not ABC music"},
    {"BadKey", "X:1\nK:Q\nabc\n",
     "ABC: line 2, column 3: the key must start with its tonic A..G (or be none)"},
    {"BadMode", "X:1\nK:Dxyz\nabc\n", "ABC: line 2, column 4: 'xyz' is not a mode"},
    {"BadMeter", "X:1\nM:fast\nK:C\nabc\n",
     "ABC: line 2, column 3: the meter must be C, C|, none or a fraction such as 6/8"},
    {"BadUnit", "X:1\nL:1/0\nK:C\nabc\n",
     "ABC: line 2, column 3: the unit length must be a fraction such as 1/8"},
    {"BadTempo", "X:1\nQ:1/4=\nK:C\nabc\n",
     "ABC: line 2, column 3: the tempo must be such as 1/4=120 or 120"},
    {"UnclosedChord", "X:1\nK:C\nab [ceg\n", "ABC: line 3, column 4: a chord [...] is not closed"},
    {"UnclosedGuitarChordInAChord", "X:1\nK:C\n[CE\"Am\n",
     "ABC: line 3, column 4: an annotation or guitar chord \"...\" is not closed"},
    {"UnclosedGuitarChord", "X:1\nK:C\n\"Am abc\n",
     "ABC: line 3, column 1: an annotation or guitar chord \"...\" is not closed"},
    {"UnclosedGrace", "X:1\nK:C\n{ga b\n",
     "ABC: line 3, column 1: grace notes {...} are not closed"},
    {"AccidentalWithoutNote", "X:1\nK:C\na ^ b\n",
     "ABC: line 3, column 4: a blank where a note A..G should follow its accidental"},
    {"ZeroDivisor", "X:1\nK:C\na/0\n", "ABC: line 3, column 2: a length's divisor must be 1..9999"},
    {"BrokenRhythmAtTheStart", "X:1\nK:C\n>ab\n",
     "ABC: line 3, column 1: a broken rhythm must stand between two notes"},
    {"TupletOfOne", "X:1\nK:C\n(1abc\n", "ABC: line 3, column 1: a tuplet of 2..9 notes, as (3"},
    {"BadPartOrder", "X:1\nP:A-B\nK:C\nabc\n",
     "ABC: line 2, column 4: the order of the parts must be such as AABB, A2B2 or (AB)2C"},
    {"EndingZero", "X:1\nK:C\n|: a [0 b :|\n",
     "ABC: line 3, column 7: an ending must be numbered, as [1 or [2"},
    {"EndingBeyondThePasses", "X:1\nK:C\n|: a |1-33 b :|\n",
     "ABC: line 3, column 7: an ending's number must be 1..32"},
    {"TieWithoutANote", "X:1\nK:C\na | -b\n",
     "ABC: line 3, column 5: a tie '-' must follow a note"},
    {"NoNotes", "X:1\nK:C\nz4 |]\n", "ABC: tune 1 has no notes"},
};
INSTANTIATE_TEST_SUITE_P(Table, AbcFaults, testing::ValuesIn(kFaultCases),
                         [](const testing::TestParamInfo<FaultCase>& info) {
                           // The same rule holds here as for the table of elements: unique names
                           // without blanks or signs.
                           return std::string(info.param.name);
                         });

// A note written far above what MIDI can name (b with four octave marks is
// key 131) is moved down by whole octaves into the player's, never dropped:
// a tune of that one note is a song of that note, with the notice.
TEST(AbcIn, ANoteAboveEveryOctaveIsMovedIntoThemNotLeftOut) {
  // With no L: or M: the unit is an eighth, so 8 of them make the whole note L1. The letter b is
  // o3B, four marks raise it to octave 7, and one octave down gives o6B.
  const ConvertedSong song = SongFromAbc("X:1\nK:C\nb''''8\n");
  ASSERT_TRUE(song.error.empty()) << song.error;
  ASSERT_FALSE(song.entries.empty());
  // The note is looked for at the end, since a tempo entry may stand before it.
  EXPECT_EQ(song.entries.back(), "L1 o6B ");
  bool said = false;
  for (const std::string& notice : song.notices) {
    said = said || notice.find("moved into them by whole octaves") != std::string::npos;
  }
  EXPECT_TRUE(said);
}

TEST(AbcIn, AFaultInTheTuneChosenCountsItsLineInTheBook) {
  const char* book = "X:1\nK:C\na\n\nX:2\nT:t\nK:C\nb c # d\n";
  EXPECT_EQ(SongFromAbc(book, {2, std::nullopt}).error,
            "ABC: line 8, column 5: '#' is not ABC music");
  // The fault spoils its own tune only: the first one still converts.
  EXPECT_EQ(SongFromAbc(book).error, "");
}

// The views must point at text that outlives this call, as string literals do, because the vector
// itself is gone when the result is read.
ParsedArguments Parsed(std::vector<std::string_view> arguments) {
  return ParseRenderArguments(arguments);
}

// Covers both ways to give an option its value, apart or after '=', and both ways the format is
// found: from the ending .abc, or from '--from' for a file without one.
TEST(AbcRenderOptions, TuneVoiceAndListGoWithAbcInput) {
  const ParsedArguments chosen = Parsed({"--tune", "12", "--voice=low", "book.abc", "a.csv"});
  ASSERT_TRUE(chosen.ok) << chosen.error;
  EXPECT_EQ(chosen.options.inFormat, InputFormat::kAbc);
  EXPECT_EQ(chosen.options.abcTune, 12);
  EXPECT_EQ(chosen.options.abcVoice, "low");
  const ParsedArguments named = Parsed({"--from", "abc", "book", "a.txt"});
  ASSERT_TRUE(named.ok) << named.error;
  EXPECT_EQ(named.options.inFormat, InputFormat::kAbc);
  const ParsedArguments list = Parsed({"--list", "book.abc"});
  ASSERT_TRUE(list.ok) << list.error;
  EXPECT_EQ(list.options.action, RenderAction::kList);

  // Each row is a command line and the whole error it must give. The ABC options are refused by
  // the input's format, '--list' by whatever goes with writing a file, and a voice both when its
  // value is missing and when it is empty.
  const std::vector<std::pair<std::vector<std::string_view>, std::string>> refused = {
      {{"--tune", "2", "tune.mid", "a.txt"},
       "'--tune', '--voice' and '--list' go with ABC input only"},
      {{"--voice", "1", "song.txt", "a.wav"},
       "'--tune', '--voice' and '--list' go with ABC input only"},
      {{"--list", "tune.rtttl"}, "'--tune', '--voice' and '--list' go with ABC input only"},
      {{"--list", "--tune", "2", "book.abc"},
       "'--list' lists every tune: it takes no '--tune' or '--voice'"},
      {{"--list", "book.abc", "a.txt"}, "unexpected argument 'a.txt'"},
      {{"--list", "--loops", "2", "book.abc"},
       "'--loops', '--rate', '--bits', '--format' and '--max-hours' do not go with '--list'"},
      {{"--tune", "0", "book.abc", "a.txt"},
       "option '--tune': '0' is not a whole number from 1 to 999999999"},
      {{"book.abc", "a.txt", "--voice"}, "option '--voice' needs a voice's id"},
      {{"--voice=", "book.abc", "a.txt"}, "option '--voice' needs a voice's id"},
  };
  for (const auto& [arguments, error] : refused) {
    const ParsedArguments parsed = Parsed(arguments);
    // The first argument is printed to help find the failing row; several rows share it, so the
    // error compared next tells them apart.
    EXPECT_FALSE(parsed.ok) << arguments.front();
    EXPECT_EQ(parsed.error, error);
  }
}

}  // namespace
}  // namespace zivolo
