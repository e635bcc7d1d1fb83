// Melodies in and out: RTTTL strings and MIDI files become songs whose
// rendered tones start and last as the melody's own timing says, songs become
// RTTTL that reads back to the same notes, and malformed input gets a message
// and no entries.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "convert/Conversion.h"
#include "music/MusicPlayer.h"
#include "render/MidiFile.h"
#include "render/ToneTimeline.h"
#include "song/SongList.h"

namespace zivolo {
namespace {

constexpr int kRateHz = 48000;
constexpr uint32_t kClockHz = 1193180;

std::vector<TimedTone> TonesOf(const std::vector<std::string>& entries) {
  std::vector<TimedTone> tones;
  TimelineHooks hooks;
  hooks.tone = [&tones](const TimedTone& tone) { tones.push_back(tone); };
  TraceSong(SongList::Holding(entries), 1, kRateHz, 0, hooks);
  return tones;
}

// --- RTTTL in ---------------------------------------------------------------

// One note as the ring tone writes it: its pitch as the song's player sounds
// it (0 for a pause) and its duration.
struct RtttlNote {
  int hz;
  int duration;
  bool dotted;
};

struct RtttlCase {
  const char* name;
  const char* text;
  int beats;  // the ring tone's own b=
  std::vector<RtttlNote> notes;
  double keptTicks = 8;  // how near every note starts to the ring tone's clock
};
void PrintTo(const RtttlCase& c, std::ostream* out) {
  *out << c.name;
}

// Where the ring tone's own clock starts each note, and after them where it
// ends the last, in ticks of the player (1193180 / 2048 a second): a whole
// note lasts four beats of 60 / b seconds, a dot adds half.
std::vector<double> OwnOnsets(int beats, const std::vector<RtttlNote>& notes) {
  constexpr double kTicksPerSecond = 1193180.0 / 2048.0;
  std::vector<double> onsets = {0};
  for (const RtttlNote& note : notes) {
    const double seconds = 4 * 60.0 / beats / note.duration * (note.dotted ? 1.5 : 1.0);
    onsets.push_back(onsets.back() + seconds * kTicksPerSecond);
  }
  return onsets;
}

// How near a song keeps to its ring tone's clock: 8 ticks, 14 ms, unless the
// case says otherwise. The player's lengths are whole ticks of whole units of
// 1.5 ticks, so no tempo it has plays every length of a ring tone exactly:
// sixty-fourths at b=900 are 2.4 ticks and lose most of a unit each, and at
// b=25 one tempo step moves a whole note by 55 ticks.
// A tone sounds 7/8 of its note, the player's articulation; the rest of the
// note is silent.
constexpr double kSounding = 7.0 / 8.0;

const RtttlCase kRtttlCases[] = {
    {"plain",
     "Beep:d=4,o=5,b=120:c,e,g,c6",
     120,
     {{523, 4, false}, {659, 4, false}, {784, 4, false}, {1047, 4, false}}},
    // Without defaults the ring tone is d=4, o=6, b=63.
    {"no_defaults",
     "Plain::c,8d,p,2g.",
     63,
     {{1047, 4, false}, {1175, 8, false}, {0, 4, false}, {1568, 2, true}}},
    {"no_name_no_defaults", "a,b,c7", 63, {{1760, 4, false}, {1976, 4, false}, {2093, 4, false}}},
    {"defaults_any_order",
     "Order:b=180,o=4,d=8:c,4d,e",
     180,
     {{262, 8, false}, {294, 4, false}, {330, 8, false}}},
    // 320 quarters a minute is more than a song's tempo: T160 and eighths.
    {"fast_320",
     "Fast:d=4,o=5,b=320:c,d,e,p,8f,16g",
     320,
     {{523, 4, false},
      {587, 4, false},
      {659, 4, false},
      {0, 4, false},
      {699, 8, false},
      {784, 16, false}}},
    {"fast_900",
     "Faster:d=8,o=6,b=900:c,e,g,4c7",
     900,
     {{1047, 8, false}, {1319, 8, false}, {1568, 8, false}, {2093, 4, false}},
     16},
    // 25 is less than the slowest tempo: T50 and half the lengths.
    {"slow_25",
     "Slow:d=4,o=5,b=25:c,2e,8p",
     25,
     {{523, 4, false}, {659, 2, false}, {0, 8, false}},
     32},
    {"dotted",
     "Dots:d=8,o=5,b=140:c.,d#.,8e.5,4p.,16g#.6,32a5.",
     140,
     {{523, 8, true},
      {622, 8, true},
      {659, 8, true},
      {0, 4, true},
      {1661, 16, true},
      {880, 32, true}}},
    {"octave_extremes",
     "Ends:d=16,o=4,b=180:c3,b8,a#3,c8,32c#8",
     180,
     {{131, 16, false}, {7902, 16, false}, {233, 16, false}, {4186, 16, false}, {4435, 32, false}}},
    {"case_and_blanks",
     "  Mixed Case : D=8 , O=5 , B=100 :\n  C , 4E , P ,\r\n 16G# , A.6 ",
     100,
     {{523, 8, false}, {659, 4, false}, {0, 8, false}, {831, 16, false}, {1760, 8, true}}},
    {"sixty_fourths",
     "Short:d=64,o=5,b=112:c,d,e,32f,p,1g",
     112,
     {{523, 64, false},
      {587, 64, false},
      {659, 64, false},
      {699, 32, false},
      {0, 64, false},
      {784, 1, false}},
     16},
    {"h_and_late_dot",
     "Late:d=4,o=5,b=200:h,c6.,8a5.,2p",
     200,
     {{988, 4, false}, {1047, 4, true}, {880, 8, true}, {0, 2, false}}},
};

class RtttlTiming : public testing::TestWithParam<RtttlCase> {};

TEST_P(RtttlTiming, EveryToneStartsAndLastsAsTheRingTonesOwnClockSays) {
  const RtttlCase& c = GetParam();
  const ConvertedSong song = SongFromRtttl(c.text);
  ASSERT_EQ(song.error, "");
  std::vector<TimedTone> tones;
  TimelineHooks hooks;
  hooks.tone = [&tones](const TimedTone& tone) { tones.push_back(tone); };
  const Timeline timeline = TraceSong(SongList::Holding(song.entries), 1, kRateHz, 0, hooks);
  const std::vector<double> own = OwnOnsets(c.beats, c.notes);
  std::size_t heard = 0;
  for (std::size_t i = 0; i < c.notes.size(); ++i) {
    if (c.notes[i].hz == 0) continue;
    ASSERT_LT(heard, tones.size()) << "note " << i;
    const TimedTone& tone = tones[heard++];
    EXPECT_EQ(tone.divisor, kClockHz / static_cast<uint32_t>(c.notes[i].hz)) << "note " << i;
    EXPECT_NEAR(static_cast<double>(tone.startTick), own[i], c.keptTicks) << "note " << i;
    // A note longer than the longest length is tied in legato: it sounds
    // to the gap of its last piece, which is less than 1/8 of the note.
    const double length = own[i + 1] - own[i];
    const double sounding = static_cast<double>(tone.endTick - tone.startTick);
    if (sounding > kSounding * length + 2 * c.keptTicks) {
      EXPECT_LE(sounding, length) << "note " << i;
    } else {
      EXPECT_NEAR(sounding, kSounding * length, 2 * c.keptTicks) << "note " << i;
    }
  }
  EXPECT_EQ(heard, tones.size());
  EXPECT_NEAR(static_cast<double>(timeline.musicTicks), own.back(), c.keptTicks);
}

// However long the ring tone, its last note starts where its own clock says,
// at tempos the song has only near the ring tone's: nothing drifts.
TEST(RtttlIn, ALongRingToneKeepsItsTimeToTheEnd) {
  // b=63, the tempo of a ring tone without b=, is slow enough that a half
  // note moves by 13 ticks between two neighbouring tempos.
  for (const auto& [beats, keptTicks] : std::vector<std::pair<int, double>>{
           {63, 8}, {100, 8}, {120, 8}, {140, 8}, {180, 8}, {225, 8}}) {
    std::string text = "drift:d=8,o=5,b=" + std::to_string(beats) + ":";
    std::vector<RtttlNote> notes;
    for (int i = 0; i < 300; ++i) {
      // eighths, a quarter, a dotted eighth and a sixteenth, a half
      static constexpr int kDurations[] = {8, 8, 4, 8, 16, 2};
      const int duration = kDurations[i % 6];
      const bool dotted = i % 6 == 3;
      text += std::to_string(duration) + (i % 2 == 0 ? "c" : "e") + (dotted ? "." : "") + ",";
      notes.push_back({i % 2 == 0 ? 523 : 659, duration, dotted});
    }
    text.pop_back();
    const ConvertedSong song = SongFromRtttl(text);
    ASSERT_EQ(song.error, "") << beats;
    const std::vector<TimedTone> tones = TonesOf(song.entries);
    const std::vector<double> own = OwnOnsets(beats, notes);
    ASSERT_EQ(tones.size(), notes.size()) << beats;
    double worst = 0;
    for (std::size_t i = 0; i < tones.size(); ++i) {
      worst = std::max(worst, std::abs(static_cast<double>(tones[i].startTick) - own[i]));
    }
    EXPECT_LE(worst, keptTicks) << "b=" << beats;
    // Keeping time within 14 ms costs a tempo entry to every three notes at
    // most (at b=63 a half note moves by 13 ticks between two tempos).
    EXPECT_LE(song.entries.size(), notes.size() + notes.size() / 3 + 1) << "b=" << beats;
  }
}

// Random ring tones of 300 notes (every duration, dots, pauses, the same
// pitch struck again and again) at the b= that ring tones use, slow to
// fast: every note is heard, none merges with the next, and each starts
// within 14 ms of the ring tone's own clock, or of that clock slowed where a
// note is shorter than the player's shortest, as the notice says.
std::vector<RtttlNote> RandomTune(unsigned seed, std::string& text) {
  std::mt19937 random(seed);
  static constexpr int kDurations[] = {1, 2, 4, 8, 16, 32};
  static constexpr int kHz[] = {523, 587, 659, 699, 784, 880, 988, 1047, 1319, 1568, 2093};
  static constexpr const char* kNames[] = {"c", "d",  "e",  "f",  "g", "a",
                                           "b", "c6", "e6", "g6", "c7"};
  std::vector<RtttlNote> notes;
  std::size_t pitch = 0;
  for (int i = 0; i < 300; ++i) {
    const int duration = kDurations[random() % 6];
    const bool dotted = random() % 5 == 0;
    const bool pause = random() % 9 == 0;
    if (random() % 3 != 0) pitch = random() % 11;  // else the same pitch again
    text += (i == 0 ? "" : ",") + std::to_string(duration) + (pause ? "p" : kNames[pitch]) +
            (dotted ? "." : "");
    notes.push_back({pause ? 0 : kHz[pitch], duration, dotted});
  }
  return notes;
}

TEST(RtttlIn, EveryNoteOfARandomTuneIsHeardOnTimeAtEveryTempo) {
  constexpr double kTicksPerMs = 1193180.0 / 2048.0 / 1000.0;
  std::vector<std::pair<std::string, std::vector<RtttlNote>>> tunes;
  for (const int beats : {25, 28, 45, 63, 95, 140, 225, 400, 565, 900}) {
    std::string text = "r:d=4,o=5,b=" + std::to_string(beats) + ":";
    std::vector<RtttlNote> notes = RandomTune(static_cast<unsigned>(beats), text);
    tunes.emplace_back(text, std::move(notes));
  }
  // The tune that lost ten seconds at b=25.
  tunes.emplace_back("Slow25:d=2,o=4,b=25:c,e,g,1c5,4p,g.,8e,1c",
                     std::vector<RtttlNote>{{262, 2, false},
                                            {330, 2, false},
                                            {392, 2, false},
                                            {523, 1, false},
                                            {0, 4, false},
                                            {392, 2, true},
                                            {330, 8, false},
                                            {262, 1, false}});
  for (const auto& [text, notes] : tunes) {
    const int beats = std::stoi(text.substr(text.find("b=") + 2));
    const ConvertedSong song = SongFromRtttl(text);
    ASSERT_EQ(song.error, "") << text;
    ASSERT_LE(song.entries.size(), 1000u) << text;
    double slower = 1;
    for (const std::string& notice : song.notices) {
      EXPECT_EQ(notice.find("left out"), std::string::npos) << "b=" << beats << ": " << notice;
      const std::size_t at = notice.find("plays ");
      if (at != std::string::npos) slower = std::stod(notice.substr(at + 6));
    }
    // Slower only where a note is shorter than the player's shortest
    // length, a sixty-fourth at T255 (a quarter at T lasts 36000 / T ticks:
    // 8.8 ticks, 15.1 ms), and then just as much slower as that needs.
    const double shortestTicks = 240000.0 / beats / 32 * kTicksPerMs;
    const double playersShortest = 36000.0 / 255 / 16;
    EXPECT_EQ(slower > 1, shortestTicks < playersShortest) << "b=" << beats;
    if (slower > 1) {
      EXPECT_NEAR(slower, playersShortest / shortestTicks, 0.011) << "b=" << beats;
    }
    const std::vector<TimedTone> tones = TonesOf(song.entries);
    const std::vector<double> own = OwnOnsets(beats, notes);
    std::size_t heard = 0;
    double worst = 0;
    for (std::size_t i = 0; i < notes.size(); ++i) {
      if (notes[i].hz == 0) continue;
      ASSERT_LT(heard, tones.size()) << "b=" << beats << " note " << i;
      const TimedTone& tone = tones[heard++];
      EXPECT_EQ(tone.divisor, kClockHz / static_cast<uint32_t>(notes[i].hz))
          << "b=" << beats << " note " << i;
      worst = std::max(worst, std::abs(static_cast<double>(tone.startTick) - own[i] * slower));
    }
    EXPECT_EQ(heard, tones.size()) << "b=" << beats << ": notes merged or added";
    EXPECT_LE(worst, 14 * kTicksPerMs) << "b=" << beats;
  }
}

TEST_P(RtttlTiming, SongToRtttlAndBackGivesTheSameSong) {
  const RtttlCase& c = GetParam();
  const ConvertedSong song = SongFromRtttl(c.text);
  ASSERT_EQ(song.error, "");
  // Its octaves kept: octave_extremes has RTTTL's octaves 3 and 8.
  const RtttlText out = RtttlFromSong(song.entries, "Back", /*keepOctaves=*/true);
  // RTTTL out has no sixty-fourths (the strict readers refuse them), and at
  // half the b= a whole note would be a double whole: that ring tone cannot
  // come back as itself, and says so.
  if (std::string_view(c.name) == "sixty_fourths") {
    EXPECT_EQ(out.text.find("64"), std::string::npos) << out.text;
    EXPECT_EQ(out.notices.size(), 1u) << out.text;
    EXPECT_EQ(SongFromRtttl(out.text).error, "") << out.text;
    return;
  }
  EXPECT_EQ(out.notices, std::vector<std::string>{});
  const ConvertedSong again = SongFromRtttl(out.text);
  ASSERT_EQ(again.error, "") << out.text;
  EXPECT_EQ(again.entries, song.entries) << out.text;
  // A tempo the song holds without scaling the lengths comes back as itself
  // (b=248 and faster are T255 and faster: halved, with lengths halved).
  if (c.beats >= 31 && c.beats <= 247) {
    EXPECT_NE(out.text.find(",b=" + std::to_string(c.beats) + ":"), std::string::npos) << out.text;
  }
}

INSTANTIATE_TEST_SUITE_P(RingTones, RtttlTiming, testing::ValuesIn(kRtttlCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RtttlIn, EntriesAreWrittenAsTheProgramWritesThem) {
  const ConvertedSong song = SongFromRtttl("t:d=4,o=5,b=180:c,8p,16c#.,32d.,64p.,1a#");
  ASSERT_EQ(song.error, "");
  // b=180 is T185.4 of the player's (quarter notes of 36000 / T ticks);
  // which whole tempo near it keeps these lengths' time best is the timing
  // test's to check, the entries' form is this one's.
  ASSERT_EQ(song.entries.size(), 7u);
  EXPECT_EQ(song.entries[0].substr(0, 2), "T1");
  EXPECT_EQ(song.entries[0].substr(4), "   ");
  EXPECT_EQ(
      std::vector<std::string>(song.entries.begin() + 1, song.entries.end()),
      (std::vector<std::string>{"L4 o3C ", "L8 P8  ", "L16N38.", "L32o3D.", "L64P64.", "L1 o3A+"}));
  // b=117 is T120.5, and T120, the song's own tempo, needs no entry; b=118
  // is T121.5, nearest T122.
  EXPECT_EQ(SongFromRtttl("t:d=8,o=6,b=117:c").entries, std::vector<std::string>{"L8 o4C "});
  EXPECT_EQ(SongFromRtttl("t:d=8,o=6,b=118:c").entries,
            (std::vector<std::string>{"T122   ", "L8 o4C "}));
}

TEST(RtttlIn, ALongRingToneIsCutAtTheSongsEndAndSaysHowManyNotesWereLeftOut) {
  std::string text = "long:d=8,o=5,b=120:";
  for (int i = 0; i < 1200; ++i) text += i % 2 == 0 ? "c," : "p,";
  text += "d";
  const ConvertedSong song = SongFromRtttl(text);
  ASSERT_EQ(song.error, "");
  ASSERT_EQ(song.entries.size(), 1000u);
  // What is left out is what the entries do not hold, tempo entries taking
  // their slots: 601 notes and 600 rests in all.
  int notes = 0;
  int rests = 0;
  int tempos = 0;
  for (const std::string& entry : song.entries) {
    ++(entry[0] == 'T' ? tempos : entry[3] == 'P' ? rests : notes);
  }
  EXPECT_EQ(notes + rests + tempos, 1000);
  ASSERT_EQ(song.notices.size(), 2u);
  EXPECT_EQ(song.notices[0], std::to_string(tempos - 1) +
                                 " tempo entries added to keep the ring tone's time: every note "
                                 "starts within 14 ms of it");
  EXPECT_EQ(song.notices[1], "a song holds 1000 entries: the last " + std::to_string(601 - notes) +
                                 " notes and " + std::to_string(600 - rests) +
                                 " rests were left out");
}

struct BadRtttl {
  const char* text;
  const char* error;
};

TEST(RtttlIn, MalformedRingTonesGetTheirFaultAndNoEntries) {
  const BadRtttl cases[] = {
      {"x:d=4,o=5,b=120:c,z",
       "RTTTL: 'z' where a note a..g, h or the pause p should be at character 19"},
      {"x:d=4,o=5,b=120:c,3d",
       "RTTTL: a duration must be 1, 2, 4, 8, 16, 32 or 64 at character 19"},
      {"x:d=4,o=9,b=120:c", "RTTTL: o= must be 3..8 at character 9"},
      {"x:d=4,q=5:c", "RTTTL: 'q' where d=, o= or b= should be at character 7"},
      {"x:d=4:c2", "RTTTL: an octave must be 3..8 at character 8"},
      {"x:d=4:c:d", "RTTTL: a third ':' (RTTTL is name:defaults:notes) at character 8"},
      {"x:d=4:c.5.", "RTTTL: a second dot at character 10"},
      {"x:d=4:c d", "RTTTL: 'd' where ',' or the end should be at character 9"},
      {"x:d=4:", "RTTTL: the ring tone has no notes"},
      {"x:d=4:p,p", "RTTTL: the ring tone has no notes"},
      {"x:d=", "RTTTL: '=' where ',' or the end should be at character 4"},
      {"x:b=:c", "RTTTL: ':' where a number should be at character 5"},
      {"x:d=4:c,\x01",
       "RTTTL: byte 1 where a note a..g, h or the pause p should be at character 9"},
  };
  for (const BadRtttl& c : cases) {
    const ConvertedSong song = SongFromRtttl(c.text);
    EXPECT_EQ(song.error, c.error) << c.text;
    EXPECT_TRUE(song.entries.empty()) << c.text;
  }
}

// --- MIDI in ----------------------------------------------------------------

namespace fs = std::filesystem;

constexpr double kSecondsPerTick = 2048.0 / kClockHz;

struct ExpectedNote {
  double onset;
  double end;
  int pitch;
  double tolerance;
};

struct MidiFixture {
  std::vector<uint8_t> bytes;
  MidiVoiceChoice choice;
  std::vector<ExpectedNote> notes;
};

std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::optional<int> ChoiceField(const std::string& field) {
  if (field == "-") return std::nullopt;
  return std::stoi(field);
}

// The fixtures, written by mido, with the notes mido reads back from them.
class MidiFromMido : public testing::TestWithParam<const char*> {
 protected:
  // Each test process writes its own: ctest runs the cases side by side.
  static void SetUpTestSuite() {
    dir_ = fs::path(ZIVOLO_FIXTURE_DIR) / std::to_string(getpid());
    fs::remove_all(dir_);
    const std::string command =
        std::string("/usr/bin/python3 '") + ZIVOLO_MIDI_FIXTURES + "' '" + dir_.string() + "'";
    written_ = std::system(command.c_str()) == 0;
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  static MidiFixture Load(const std::string& name) {
    MidiFixture fixture;
    const fs::path base = dir_ / name;
    fixture.bytes = ReadBytes(base.string() + ".mid");
    std::ifstream expected(base.string() + ".expected");
    std::string line;
    while (std::getline(expected, line)) {
      std::istringstream fields(line);
      std::string kind;
      fields >> kind;
      if (kind == "choice") {
        std::string track, channel;
        fields >> track >> channel;
        fixture.choice = MidiVoiceChoice{ChoiceField(track), ChoiceField(channel)};
      } else if (kind == "note") {
        ExpectedNote note{};
        fields >> note.onset >> note.end >> note.pitch >> note.tolerance;
        fixture.notes.push_back(note);
      }
    }
    return fixture;
  }

  static fs::path dir_;
  static bool written_;
};
fs::path MidiFromMido::dir_;
bool MidiFromMido::written_ = false;

// Every note of the voice is heard, at its pitch, starting within 14 ms of
// mido's own time for it: triplets, tempo maps, notes longer than a whole,
// grace notes, unisons, syncopation and fast repeats alike.
TEST_P(MidiFromMido, EveryToneStartsWithin14MsOfItsTimeInTheFile) {
  ASSERT_TRUE(written_) << "midi_fixtures.py (python3-mido) could not write the fixtures";
  const MidiFixture fixture = Load(GetParam());
  ASSERT_FALSE(fixture.bytes.empty());
  ASSERT_FALSE(fixture.notes.empty());
  const ConvertedSong song = SongFromMidi(fixture.bytes, fixture.choice);
  ASSERT_EQ(song.error, "");
  const std::vector<TimedTone> tones = TonesOf(song.entries);
  ASSERT_EQ(tones.size(), fixture.notes.size());
  for (std::size_t i = 0; i < tones.size(); ++i) {
    const ExpectedNote& note = fixture.notes[i];
    const double onset = static_cast<double>(tones[i].startTick) * kSecondsPerTick;
    const double end = static_cast<double>(tones[i].endTick) * kSecondsPerTick;
    EXPECT_EQ(MidiNoteOf(tones[i].divisor), note.pitch) << "note " << i;
    EXPECT_NEAR(onset, note.onset, note.tolerance) << "note " << i;
    // A note sounds for 7/8 of its length, the rest is the player's gap (a
    // repeated note too short for it, 3/4 in staccato; one tied in legato,
    // to the gap of its last piece).
    const double length = note.end - note.onset;
    EXPECT_LE(end, note.end + note.tolerance) << "note " << i;
    EXPECT_GE(end, note.end - length / 4 - note.tolerance) << "note " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, MidiFromMido,
                         testing::Values("format0", "format1_tempo_map", "format1_track3",
                                         "overlaps", "drums", "drums_channel10", "long", "smpte",
                                         "triplets", "ritardando", "long_notes", "grace_notes",
                                         "unison", "rag"),
                         [](const auto& info) { return std::string(info.param); });

// A file by hand: the header chunk and track chunks around the given bytes.
std::vector<uint8_t> MidiBytes(uint16_t format, uint16_t tracks, uint16_t division,
                               const std::vector<std::vector<uint8_t>>& trackBodies) {
  std::vector<uint8_t> bytes = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
  for (const uint16_t field : {format, tracks, division}) {
    bytes.push_back(static_cast<uint8_t>(field >> 8));
    bytes.push_back(static_cast<uint8_t>(field & 0xFF));
  }
  for (const std::vector<uint8_t>& body : trackBodies) {
    const uint32_t size = static_cast<uint32_t>(body.size());
    bytes.insert(bytes.end(), {'M', 'T', 'r', 'k', static_cast<uint8_t>(size >> 24),
                               static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 8),
                               static_cast<uint8_t>(size)});
    bytes.insert(bytes.end(), body.begin(), body.end());
  }
  return bytes;
}

const std::vector<uint8_t> kOneNote = {0x00, 0x90, 0x3C, 0x40, 0x83, 0x60, 0x80,
                                       0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00};

// Only a bend away from the middle (0x2000, data 0x00 0x40) is a bend the
// song leaves out; many files hold the neutral one alone.
TEST(MidiIn, OnlyABendAwayFromTheMiddleIsSaidToBeLeftOut) {
  const auto notices = [](uint8_t low, uint8_t high) {
    const std::vector<uint8_t> body = {0x00, 0xE0, low,  high, 0x00, 0x90, 0x3C, 0x40, 0x83,
                                       0x60, 0x80, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00};
    return SongFromMidi(MidiBytes(0, 1, 480, {body})).notices;
  };
  const auto bends = [](const std::vector<std::string>& n) {
    return std::count(n.begin(), n.end(), "pitch bends left out");
  };
  EXPECT_EQ(bends(notices(0x00, 0x40)), 0);
  EXPECT_EQ(bends(notices(0x00, 0x50)), 1);
  EXPECT_EQ(bends(notices(0x01, 0x40)), 1);
}

TEST(MidiIn, AHandWrittenNoteWithRunningStatusBecomesItsEntry) {
  // A quarter note at 120 beats a minute, then the same pitch again under
  // running status (velocity 0 ends it), at 480 ticks a quarter.
  const std::vector<uint8_t> body = {0x00, 0x90, 0x45, 0x40, 0x83, 0x60, 0x45, 0x00, 0x00, 0x45,
                                     0x40, 0x83, 0x60, 0x45, 0x00, 0x00, 0xFF, 0x2F, 0x00};
  const ConvertedSong song = SongFromMidi(MidiBytes(0, 1, 480, {body}));
  ASSERT_EQ(song.error, "");
  // 0.5 s a quarter is T123.6 of the player's (a quarter at T lasts 36000 / T
  // ticks of 2048 / 1193180 s); T123 and T124 both keep the two onsets, and
  // T124 is the nearer.
  EXPECT_EQ(song.entries, (std::vector<std::string>{"T124   ", "L4 o2A ", "L4 o2A "}));
}

TEST(MidiIn, TheMidiFileARenderWritesReadsBackAsItsSong) {
  const std::vector<std::string> entries = {"L8 o2C ", "L8 o2E ", "L4 o2G ", "L8 P8  ",
                                            "L16o3C+", "L16o2B ", "L2 o2A ", "L4 o1F+"};
  MidiFileBuilder builder;
  TimelineHooks hooks;
  hooks.tone = [&builder](const TimedTone& tone) { builder.Add(tone); };
  const Timeline timeline = TraceSong(SongList::Holding(entries), 1, kRateHz, 0, hooks);
  const std::string file = builder.Finish(timeline.musicTicks);
  const ConvertedSong song =
      SongFromMidi(std::span(reinterpret_cast<const uint8_t*>(file.data()), file.size()));
  ASSERT_EQ(song.error, "");
  EXPECT_EQ(song.entries, entries);
}

TEST(MidiIn, ALongFileIsCutAtTheSongsEndAndSaysHowManyNotesWereLeftOut) {
  // 1200 quarter notes as a render writes them at the player's own T120:
  // 300 ticks a quarter of 514926 microseconds (0x07DB6E), each note
  // sounding 262 ticks of the 299 it lasts.
  std::vector<uint8_t> body = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xDB, 0x6E};
  for (int i = 0; i < 1200; ++i) {
    const uint8_t silence = i == 0 ? 0x00 : 0x25;
    body.insert(body.end(), {silence, 0x90, 0x45, 0x40, 0x82, 0x06, 0x80, 0x45, 0x40});
  }
  const ConvertedSong song = SongFromMidi(MidiBytes(0, 1, 300, {body}));
  ASSERT_EQ(song.error, "");
  EXPECT_EQ(song.entries, std::vector<std::string>(1000, "L4 o2A "));
  EXPECT_EQ(song.notices, std::vector<std::string>{
                              "a song holds 1000 entries: the last 200 notes were left out"});
}

struct BadMidi {
  const char* name;
  std::vector<uint8_t> bytes;
  MidiVoiceChoice choice;
  const char* error;
};

TEST(MidiIn, MalformedFilesGetTheirFaultAndNoEntries) {
  std::vector<uint8_t> absurdHeader = {'M', 'T', 'h', 'd', 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1};
  std::vector<uint8_t> absurdTrack = MidiBytes(0, 1, 480, {});
  absurdTrack.insert(absurdTrack.end(),
                     {'M', 'T', 'r', 'k', 0x7F, 0xFF, 0xFF, 0xFF, 0, 0x90, 0x3C, 0x40});
  std::vector<uint8_t> cutShort = MidiBytes(0, 1, 480, {kOneNote});
  cutShort.resize(cutShort.size() - 5);
  const BadMidi cases[] = {
      {"empty", {}, {}, "MIDI: not a MIDI file: it does not begin with MThd"},
      {"text",
       {'"', 'L', '8', ' ', 'o', '2', 'C', ' ', '"'},
       {},
       "MIDI: not a MIDI file: it does not begin with MThd"},
      {"absurd_header",
       absurdHeader,
       {},
       "MIDI: the header chunk's length 4294967295 does not fit the file (truncated or corrupt)"},
      {"absurd_track",
       absurdTrack,
       {},
       "MIDI: chunk 1 says it is 2147483647 bytes long, but 4 are left (truncated or corrupt)"},
      {"cut_short",
       cutShort,
       {},
       "MIDI: chunk 1 says it is 13 bytes long, but 8 are left (truncated or corrupt)"},
      {"ends_in_event",
       MidiBytes(0, 1, 480, {{0x00, 0x90, 0x3C}}),
       {},
       "MIDI: track 1, the event at byte 0: the track ends inside it (truncated or corrupt)"},
      {"long_delta",
       MidiBytes(0, 1, 480, {{0xFF, 0xFF, 0xFF, 0xFF, 0x00}}),
       {},
       "MIDI: track 1, the event at byte 0: a delta time longer than four bytes"},
      {"no_status",
       MidiBytes(0, 1, 480, {{0x00, 0xFF, 0x01, 0x00, 0x00, 0x3C, 0x40}}),
       {},
       "MIDI: track 1, the event at byte 4: running status before any status byte"},
      {"status_as_data",
       MidiBytes(0, 1, 480, {{0x00, 0x90, 0x3C, 0x90}}),
       {},
       "MIDI: track 1, the event at byte 0: a status byte where the data of 0x90 should be"},
      {"system_common",
       MidiBytes(0, 1, 480, {{0x00, 0xF4}}),
       {},
       "MIDI: track 1, the event at byte 0: the status byte 0xF4 has no place in a file"},
      {"meta_too_long",
       MidiBytes(0, 1, 480, {{0x00, 0xFF, 0x01, 0x7F, 'a'}}),
       {},
       "MIDI: track 1, the event at byte 0: the track ends inside it (truncated or corrupt)"},
      {"tempo_zero",
       MidiBytes(0, 1, 480, {{0x00, 0xFF, 0x51, 0x03, 0, 0, 0}}),
       {},
       "MIDI: track 1, the event at byte 0: a tempo of 0 microseconds per quarter note"},
      {"no_notes",
       MidiBytes(0, 1, 480, {{0x00, 0xFF, 0x51, 0x03, 7, 0xA1, 0x20, 0x00, 0xFF, 0x2F, 0x00}}),
       {},
       "MIDI: the file has no notes outside the percussion channel 10"},
      {"drums_only",
       MidiBytes(0, 1, 480, {{0x00, 0x99, 0x24, 0x40, 0x60, 0x89, 0x24, 0x40}}),
       {},
       "MIDI: the file has no notes outside the percussion channel 10"},
      {"empty_channel",
       MidiBytes(0, 1, 480, {kOneNote}),
       {std::nullopt, 3},
       "MIDI: the file has no notes on channel 3"},
      {"format_2",
       MidiBytes(2, 1, 480, {kOneNote}),
       {},
       "MIDI: format 2 is not read: only formats 0 and 1 hold one piece of music"},
      {"no_tracks", MidiBytes(1, 0, 480, {}), {}, "MIDI: the header says the file has no tracks"},
      {"division_0",
       MidiBytes(0, 1, 0, {kOneNote}),
       {},
       "MIDI: a division of 0 ticks per quarter note"},
      {"smpte_23",
       MidiBytes(0, 1, static_cast<uint16_t>((256 - 23) << 8 | 40), {kOneNote}),
       {},
       "MIDI: an SMPTE division of 23 frames of 40 ticks, which no clock has"},
      {"missing_tracks",
       MidiBytes(1, 3, 480, {kOneNote}),
       {},
       "MIDI: the header promises 3 tracks, the file holds 1 (truncated)"},
      {"no_such_track",
       MidiBytes(0, 1, 480, {kOneNote}),
       {5, std::nullopt},
       "MIDI: there is no track 5: the file has 1 track"},
      {"no_such_channel",
       MidiBytes(0, 1, 480, {kOneNote}),
       {std::nullopt, 17},
       "MIDI: there is no channel 17: channels are 1..16"},
  };
  for (const BadMidi& c : cases) {
    const ConvertedSong song = SongFromMidi(c.bytes, c.choice);
    EXPECT_EQ(song.error, c.error) << c.name;
    EXPECT_TRUE(song.entries.empty()) << c.name;
  }
  // The same files whole read well, so the cases above fail for their fault.
  EXPECT_EQ(SongFromMidi(MidiBytes(0, 1, 480, {kOneNote})).error, "");
}

std::vector<std::string> Listed(const std::vector<MidiVoice>& voices) {
  std::vector<std::string> listed;
  for (const MidiVoice& v : voices) {
    listed.push_back(std::to_string(v.number) + ": " + std::to_string(v.notes) + " '" + v.name +
                     "'");
  }
  return listed;
}

TEST(MidiIn, TheVoicesToChooseFromAreTheTracksAndChannelsWithNotesAndTheirCounts) {
  // Track 1 names the piece and has no notes; track 2, named in UTF-8 with
  // a tab and blanks ("Lead r", e acute), has two notes on channel 1 and a
  // drum; track 3 one note on channel 2; track 4 only a drum, which the
  // choice of a track leaves out.
  const std::vector<uint8_t> piece = {0x00, 0xFF, 0x03, 0x04, 'T',  'u',
                                      'n',  'e',  0x00, 0xFF, 0x2F, 0x00};
  const std::vector<uint8_t> lead = {
      0x00, 0xFF, 0x03, 0x0A, ' ',  'L',  'e',  'a',  'd',  '\t', 'r',  0xC3, 0xA9, '\n',
      0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x40, 0x00, 0x90, 0x40, 0x40, 0x60, 0x80,
      0x40, 0x40, 0x00, 0x99, 0x24, 0x40, 0x60, 0x89, 0x24, 0x40, 0x00, 0xFF, 0x2F, 0x00};
  // Track 3 is named in Latin-1 ("Ba", sharp s).
  const std::vector<uint8_t> bass = {0x00, 0xFF, 0x03, 0x03, 'B',  'a',  0xDF, 0x00,
                                     0x91, 0x30, 0x40, 0x81, 0x40, 0x81, 0x30, 0x40};
  const std::vector<uint8_t> drums = {0x00, 0x99, 0x26, 0x40, 0x60, 0x89, 0x26, 0x40};
  const std::vector<uint8_t> file = MidiBytes(1, 4, 96, {piece, lead, bass, drums});
  const MidiVoices voices = MidiVoicesOf(file);
  ASSERT_EQ(voices.error, "");
  EXPECT_EQ(Listed(voices.tracks),
            (std::vector<std::string>{"2: 2 'Lead r\xC3\xA9'", "3: 1 'Ba\xC3\x9F'"}));
  EXPECT_EQ(Listed(voices.channels), (std::vector<std::string>{"1: 2 ''", "2: 1 ''", "10: 2 ''"}));
  // What is listed converts; the track left out has nothing to convert.
  EXPECT_EQ(SongFromMidi(file, {2, std::nullopt}).error, "");
  EXPECT_EQ(SongFromMidi(file, {std::nullopt, 10}).error, "");
  EXPECT_EQ(SongFromMidi(file, {4, std::nullopt}).error,
            "MIDI: the file has no notes on track 4 outside the percussion channel 10");

  // A file that does not read lists nothing and says why, as its conversion does.
  const std::vector<uint8_t> cut(file.begin(), file.end() - 3);
  EXPECT_EQ(MidiVoicesOf(cut).error, SongFromMidi(cut).error);
  EXPECT_NE(MidiVoicesOf(cut).error, "");
  EXPECT_TRUE(MidiVoicesOf(cut).tracks.empty() && MidiVoicesOf(cut).channels.empty());
}

// --- RTTTL out --------------------------------------------------------------

TEST(RtttlOut, TheProgramsOwnEntriesBecomeShortRtttl) {
  const std::vector<std::string> entries = {"L8 o2C ", "L8 o2D ", "L8 o2E ",
                                            "L4 o3C ", "L16P16 ", "L8 o1G+"};
  // T120 is not 120 quarter notes a minute but 120 * 1193180 / 2048 / 600 =
  // 116.5, and these are the entries b=117 reads as. Octave 1 is RTTTL's 3,
  // which the strict readers refuse: the song goes up an octave, unless its
  // octaves are to be kept.
  const RtttlText out = RtttlFromSong(entries, "My:song,1");
  EXPECT_EQ(out.text, "Mysong1:d=8,o=5,b=117:c,d,e,4c6,16p,g#4");
  EXPECT_EQ(out.notices,
            std::vector<std::string>{
                "the song is written 1 octave higher, in RTTTL's octaves 4..7 that every reader "
                "takes"});
  const RtttlText kept = RtttlFromSong(entries, "My:song,1", true);
  EXPECT_EQ(kept.text, "Mysong1:d=8,o=4,b=117:c,d,e,4c5,16p,g#3");
  EXPECT_TRUE(kept.notices.empty());
}

TEST(RtttlOut, ASongLikeOneReadFromRtttlButBelowItsOctavesIsStillWrittenInThem) {
  // A reader's tempo and lengths, but octave 0: RTTTL's octave 2 does not
  // exist, so no ring tone reads back to it.
  const RtttlText out = RtttlFromSong(std::vector<std::string>{"T123   ", "L4 o0C ", "L4 o1C "},
                                      "x", /*keepOctaves=*/true);
  EXPECT_EQ(SongFromRtttl(out.text).error, "") << out.text;
  EXPECT_EQ(out.notices,
            std::vector<std::string>{
                "1 note of octave 0, below RTTTL's octaves, written an octave higher"});
}

// A ring tone read in and written back keeps its b= (T for b=200 is
// 205.97, and b=197..200 were once all written as 197).
TEST(RtttlOut, ARingToneReadInIsWrittenBackWithItsOwnBeats) {
  for (const char* text : {"t:d=8,o=6,b=200:c,d,e,f,g,a,b,c7", "t:d=4,o=5,b=140:c,e,g",
                           "t:d=4,o=5,b=63:c,8e,2g.,p,16a", "t:d=2,o=4,b=25:c,e,g,1c5,4p",
                           // Each long pause at this slow b= is read as many rests,
                           // across tempo entries.
                           "t:d=2,o=4,b=32:p.,p.,p.,p.,g#.6,32a."}) {
    const ConvertedSong song = SongFromRtttl(text);
    ASSERT_EQ(song.error, "") << text;
    const RtttlText back = RtttlFromSong(song.entries, "t");
    EXPECT_EQ(back.notices, std::vector<std::string>{}) << text;
    const std::string beats = std::string(text).substr(std::string(text).find(",b="));
    EXPECT_NE(back.text.find(beats.substr(0, beats.find(':') + 1)), std::string::npos)
        << text << " came back as " << back.text;
    EXPECT_EQ(SongFromRtttl(back.text).entries, song.entries) << back.text;
  }
  // Short random ring tones at the b= of most ring tones (60..247, which
  // the song's tempos hold) and durations 1..16: a song at one tempo may be
  // read from the b= of a tempo near its own, and no two ring tones read as
  // one song, so each comes back with its b=.
  std::mt19937 random(2030);
  static constexpr const char* kNotes[] = {"c", "d", "e", "f#", "g", "a", "b", "p", "c6"};
  for (int tune = 0; tune < 2000; ++tune) {
    const int beats = 60 + static_cast<int>(random() % 188);
    std::string text = "t:d=4,o=5,b=" + std::to_string(beats) + ":";
    const int count = 2 + static_cast<int>(random() % 12);
    for (int i = 0; i < count; ++i) {
      text += (i == 0 ? "" : ",") + std::to_string(1 << (random() % 5)) + kNotes[random() % 9] +
              (random() % 4 == 0 ? "." : "");
    }
    text += ",c";
    const ConvertedSong song = SongFromRtttl(text);
    ASSERT_EQ(song.error, "") << text;
    const RtttlText back = RtttlFromSong(song.entries, "t");
    EXPECT_EQ(back.notices, std::vector<std::string>{}) << text;
    EXPECT_NE(back.text.find(",b=" + std::to_string(beats) + ":"), std::string::npos)
        << text << " came back as " << back.text;
  }
}

// RTTTL written from a song, read back and written again, is the same RTTTL:
// songs whose pauses next to each other read back as fewer, longer ones.
TEST(RtttlOut, RtttlReadBackIsWrittenAgainAsItself) {
  const std::vector<std::vector<std::string>> songs = {
      {"T65    ", "L4 P4. ", "L4 P4. ", "T64    ", "L4 P4. ", "T65    ", "L4 P4. ", "L4 N57.",
       "L64o2A."},
      {"T65    ", "L4 P4. ", "L4 P4. ", "T64    ", "L4 P4. ", "T65    ", "L4 P4. ", "ML     ",
       "L4 N57.", "T64    ", "MN     ", "L4 N57.", "L64o2A."},
  };
  for (const std::vector<std::string>& song : songs) {
    const RtttlText out = RtttlFromSong(song, "t");
    EXPECT_EQ(out.notices, std::vector<std::string>{}) << out.text;
    const ConvertedSong back = SongFromRtttl(out.text);
    ASSERT_EQ(back.error, "") << out.text;
    EXPECT_EQ(RtttlFromSong(back.entries, "t").text, out.text);
  }
}

// A ring tone's notes as the text says them: durations and dots, and b=.
struct ParsedRingTone {
  int beats = 0;
  std::vector<RtttlNote> notes;
};
ParsedRingTone ParseRingTone(const std::string& text) {
  ParsedRingTone parsed;
  const std::size_t first = text.find(':');
  const std::size_t second = text.find(':', first + 1);
  int d = 0;
  int o = 0;
  EXPECT_EQ(std::sscanf(text.c_str() + first + 1, "d=%d,o=%d,b=%d:", &d, &o, &parsed.beats), 3)
      << text;
  std::stringstream notes(text.substr(second + 1));
  for (std::string note; std::getline(notes, note, ',');) {
    int duration = 0;
    std::size_t at = 0;
    while (at < note.size() && std::isdigit(static_cast<unsigned char>(note[at]))) {
      duration = duration * 10 + (note[at++] - '0');
    }
    // hz 1 for a note: only the time is compared.
    const bool pause = at < note.size() && note[at] == 'p';
    parsed.notes.push_back(
        {pause ? 0 : 1, duration > 0 ? duration : d, note.find('.') != std::string::npos});
  }
  return parsed;
}

// Where the player starts each entry of a song, and after them where it
// ends, in ticks: its own reading of the entries.
std::vector<double> SongOnsets(const std::vector<std::string>& entries) {
  std::vector<double> onsets = {0};
  MusicState state;
  for (const std::string& entry : entries) {
    ReadMusicString(entry, state, [&onsets](const WrittenNote& note) {
      onsets.push_back(onsets.back() + note.ticks);
    });
  }
  return onsets;
}

// Whether every note and rest of a song at one tempo starts, and the song
// ends, within 8 ticks (14 ms) of the ring tone's own clock.
bool Holds(const std::vector<std::string>& entries, const ParsedRingTone& ringTone) {
  const std::vector<double> song = SongOnsets(entries);
  const std::vector<double> own = OwnOnsets(ringTone.beats, ringTone.notes);
  if (song.size() != own.size()) return false;
  for (std::size_t i = 0; i < song.size(); ++i) {
    if (std::abs(song[i] - own[i]) > 8) return false;
  }
  return true;
}

// The song's tempo in real quarter notes a minute: a quarter at T lasts
// 36000 / T ticks of 2048 / 1193180 s.
double RealBeats(int tempo) {
  return tempo * 1193180.0 / 2048.0 / 600.0;
}

std::vector<std::string> AtTempo(std::vector<std::string> entries, int tempo) {
  if (!entries.empty() && entries.front()[0] == 'T') entries.erase(entries.begin());
  if (tempo != 120) {
    std::string entry = "T" + std::to_string(tempo);
    entry.resize(7, ' ');
    entries.insert(entries.begin(), entry);
  }
  return entries;
}

// Songs at one tempo as a hand enters them (a tempo entry first where it is
// not 120; notes and rests of lengths 1..32, some dotted) go to RTTTL and
// back. A ring tone's time is b= quarters a minute, a whole number, and each
// of the player's lengths is rounded on its own, so the ring tone's clock
// holds a song's time only so far: T120 plays 116.5 quarters a minute and
// b=117 is 0.4 % faster, 14 ms after 3.5 s. The same text read as a ring tone
// from elsewhere must keep every note within 14 ms of that clock, so a song
// it does not hold cannot come back as itself: it comes back kept to the
// ring tone's clock. Where the clock holds the song, it comes back as
// itself, or, where a song at a tempo nearer b= holds it too, as that song
// (the ring tone is one text for both).
TEST(RtttlOut, ASongAtOneTempoComesBackAsItselfWhereTheRingTonesClockHoldsIt) {
  std::mt19937 random(30);
  static constexpr int kLengths[] = {1, 2, 4, 8, 16, 32};
  static constexpr const char* kNames[] = {"C ", "C+", "D ", "D+", "E ", "F ",
                                           "F+", "G ", "G+", "A ", "A+", "B "};
  int held = 0;
  int same = 0;
  int nearer = 0;
  for (int song = 0; song < 200; ++song) {
    const int tempo = 32 + static_cast<int>(random() % 224);
    std::vector<std::string> entries;
    const int count = 10 + static_cast<int>(random() % 51);
    for (int i = 0; i < count; ++i) {
      const int length = kLengths[random() % 6];
      const bool dotted = random() % 4 == 0;
      std::string field = "L" + std::to_string(length);
      field.resize(3, ' ');
      if (random() % 6 == 0) {
        std::string rest = "P" + std::to_string(length) + (dotted ? "." : "");
        rest.resize(4, ' ');
        entries.push_back(field + rest);
        continue;
      }
      const int octave = 1 + static_cast<int>(random() % 6);
      const int semitone = static_cast<int>(random() % 12);
      std::string note = "o" + std::to_string(octave) + kNames[semitone];
      if (dotted) {
        if (note.back() == ' ') {
          note.back() = '.';
        } else {
          note = "N" + std::to_string(octave * 12 + semitone + 1) + ".";
          note.resize(4, ' ');
        }
      }
      entries.push_back(field + note);
    }
    entries = AtTempo(entries, tempo);
    const RtttlText out = RtttlFromSong(entries, "x", /*keepOctaves=*/true);
    const ParsedRingTone ringTone = ParseRingTone(out.text);
    const ConvertedSong back = SongFromRtttl(out.text);
    ASSERT_EQ(back.error, "") << out.text;
    EXPECT_EQ(out.notices, std::vector<std::string>{}) << out.text;
    // What comes back keeps the ring tone's clock, as the song of any ring
    // tone does: every note heard, within 14 ms (or as near as the notice
    // says, where the player's lengths cannot).
    double kept = 8;
    for (const std::string& notice : back.notices) {
      const std::size_t at = notice.find("within ");
      if (at != std::string::npos) {
        kept = std::max(kept, std::stod(notice.substr(at + 7)) * 1193180.0 / 2048.0 / 1000.0);
      }
    }
    const std::vector<TimedTone> tones = TonesOf(back.entries);
    const std::vector<double> own = OwnOnsets(ringTone.beats, ringTone.notes);
    std::size_t heard = 0;
    for (std::size_t i = 0; i < ringTone.notes.size(); ++i) {
      if (ringTone.notes[i].hz == 0) continue;
      ASSERT_LT(heard, tones.size()) << out.text;
      EXPECT_NEAR(static_cast<double>(tones[heard++].startTick), own[i], kept + 0.5)
          << out.text << " note " << i;
    }
    EXPECT_EQ(heard, tones.size()) << out.text;
    // b= faster than T255 plays, or slower than T32, is read in other
    // lengths (halved or doubled), so that song is not written with them.
    if (!Holds(entries, ringTone) || ringTone.beats < 32 || ringTone.beats > 247) continue;
    ++held;
    if (back.entries == entries) {
      ++same;
      continue;
    }
    // Not itself: a song at a tempo nearer b= that the clock holds too.
    bool found = false;
    for (int other = 32; other <= 255 && !found; ++other) {
      if (std::abs(RealBeats(other) - ringTone.beats) >=
          std::abs(RealBeats(tempo) - ringTone.beats)) {
        continue;
      }
      const std::vector<std::string> there = AtTempo(entries, other);
      found = back.entries == there && Holds(there, ringTone);
    }
    EXPECT_TRUE(found) << "T" << tempo << " as " << out.text << " came back other than itself";
    nearer += found;
  }
  std::printf(
      "%d of 200 songs held by their ring tone's clock: %d came back as themselves, %d as "
      "a song at a tempo nearer b=\n",
      held, same, nearer);
  EXPECT_GT(held, 0);
}

// Whatever the song, the ring tone written is one the strict readers take:
// a name of at most 10 letters, digits or blanks, d= and every duration
// 1..32, o= and every octave 4..7, b= a number.
TEST(RtttlOut, RandomSongsGiveRingTonesTheStrictReadersTake) {
  std::mt19937 random(2027);
  static constexpr const char* kLengths[] = {"L1 ", "L2 ", "L4 ", "L8 ", "L16",
                                             "L32", "L64", "L3 ", "L12"};
  static constexpr const char* kNotes[] = {"o0C ", "o1D+", "o2E ", "o3F.", "o4G ",
                                           "o5A ", "o6B ", "P8  ", "N37."};
  for (int song = 0; song < 200; ++song) {
    std::vector<std::string> entries;
    const int count = 1 + static_cast<int>(random() % 40);
    for (int i = 0; i < count; ++i) {
      if (random() % 9 == 0) {
        entries.push_back("T" + std::to_string(32 + random() % 224) + "   ");
        entries.back().resize(7, ' ');
        continue;
      }
      if (random() % 13 == 0) entries.push_back(random() % 2 ? "ML     " : "MS     ");
      entries.push_back(std::string(kLengths[random() % 9]) + kNotes[random() % 9]);
    }
    const RtttlText out = RtttlFromSong(entries, "A very long name: with, symbols!");
    const std::string& text = out.text;
    const std::size_t first = text.find(':');
    const std::size_t second = text.find(':', first + 1);
    ASSERT_NE(second, std::string::npos) << text;
    const std::string name = text.substr(0, first);
    EXPECT_LE(name.size(), 10u) << text;
    EXPECT_EQ(
        name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 "),
        std::string::npos)
        << text;
    int d = 0;
    int o = 0;
    int b = 0;
    ASSERT_EQ(std::sscanf(text.c_str() + first + 1, "d=%d,o=%d,b=%d:", &d, &o, &b), 3) << text;
    const auto duration = [](int n) {
      return n == 1 || n == 2 || n == 4 || n == 8 || n == 16 || n == 32;
    };
    EXPECT_TRUE(duration(d)) << text;
    EXPECT_TRUE(o >= 4 && o <= 7) << text;
    EXPECT_TRUE(b >= 1 && b <= 900) << text;
    std::stringstream notes(text.substr(second + 1));
    for (std::string note; std::getline(notes, note, ',');) {
      std::size_t at = 0;
      int length = 0;
      while (at < note.size() && std::isdigit(static_cast<unsigned char>(note[at]))) {
        length = length * 10 + (note[at++] - '0');
      }
      if (at > 0) {
        EXPECT_TRUE(duration(length)) << note << " in " << text;
      }
      ASSERT_LT(at, note.size()) << text;
      EXPECT_NE(std::string("cdefgabp").find(note[at]), std::string::npos) << note;
      for (std::size_t k = at + 1; k < note.size(); ++k) {
        if (std::isdigit(static_cast<unsigned char>(note[k]))) {
          EXPECT_TRUE(note[k] >= '4' && note[k] <= '7') << note << " in " << text;
        }
      }
    }
    EXPECT_EQ(SongFromRtttl(text).error.find("RTTTL: '"), std::string::npos) << text;
  }
}

TEST(RtttlOut, ASongWithoutNotesIsRtttlWithoutNotesAndItsTempo) {
  // T200 is 200 * 1193180 / 2048 / 600 = 194.2 quarters a minute.
  EXPECT_EQ(RtttlFromSong(std::vector<std::string>{"T200   "}, "Quiet").text,
            "Quiet:d=4,o=5,b=194:");
}

TEST(RtttlOut, WhatRtttlCannotSayIsWrittenAsNearAsItCanWithANotice) {
  const std::vector<std::string> entries = {"L4 o2C ", "T240   ", "L4 o2D ", "L3 o2E ",
                                            "L4 o0C ", "ML L4 E", "L4 o2C.."};
  const RtttlText out = RtttlFromSong(entries, "x", /*keepOctaves=*/true);
  // The first quarter at T120, 299 ticks, is 116.9 quarters a minute; T240
  // quarters are eighths at that; a third at T240 is nearest a dotted eighth,
  // a double-dotted quarter nearest a quarter; octave 0 (the fourth and
  // fifth notes) is written in RTTTL's lowest octave; the last two notes are
  // legato and written as normal notes.
  EXPECT_EQ(out.text, "x:d=8,o=4,b=117:4c,d,e.,c3,e3,4c");
  EXPECT_EQ(out.notices,
            (std::vector<std::string>{
                "RTTTL has one tempo: 5 notes and rests at another tempo written at b=117 with "
                "the nearest lengths",
                "2 notes of octave 0, below RTTTL's octaves, written an octave higher",
                "2 legato or staccato notes written as normal notes: RTTTL has no articulation"}));
  // The strict readers' octaves: the song two octaves higher, octave 0 in 4.
  const RtttlText moved = RtttlFromSong(entries, "x");
  EXPECT_EQ(moved.text, "x:d=8,o=6,b=117:4c,d,e.,c4,e4,4c");
  EXPECT_EQ(
      moved.notices[2],
      "the song is written 2 octaves higher, in RTTTL's octaves 4..7 that every reader takes");
}

}  // namespace
}  // namespace zivolo
