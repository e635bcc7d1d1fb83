// The sound as heard: the offline renderer's samples, measured. Pitch to a
// hundredth of a cent, tones and gaps to the sample on the tick's grid for
// ten minutes, aliases below -80 dBc, no click at a tone's start or end, no
// DC left after the music.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <span>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "music/AudioEngine.h"
#include "music/OfflineRenderer.h"
#include "music/SoundSink.h"
#include "music/Speaker.h"
#include "song/SongList.h"
#include "song/SongRender.h"
#include "support/SoundSinks.h"
#include "support/ToneAnalysis.h"

namespace zivolo {
namespace {

using analysis::Tone;

constexpr int kRateHz = 48000;
constexpr double kPitClockHz = 1193180.0;
constexpr double kFullScale = 32768.0;
// The octave-6 pitches C .. B; lower octaves halve them, rounding half up.
constexpr int kOctave6Hz[12] = {4186, 4435, 4699, 4978, 5274, 5588,
                                5920, 6272, 6645, 7040, 7459, 7902};
const char* const kNoteNames[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                    "F#", "G",  "G#", "A",  "A#", "B"};

int NoteHz(int octave, int note) {
  const int shift = 6 - octave;
  return shift == 0 ? kOctave6Hz[note] : ((kOctave6Hz[note] >> (shift - 1)) + 1) >> 1;
}

// What the timer's divisor makes of a frequency.
double SoundedHz(int hz) {
  return kPitClockHz / std::floor(kPitClockHz / hz);
}

// The sample at which tick k of an engine at `rateHz` is heard.
int64_t TickSample(int64_t tick, int rateHz) {
  return tick * 2048 * rateHz / 1193180;
}

// The first tick after the music is started at sample 0.
int64_t FirstTick(int rateHz) {
  int64_t tick = 0;
  while (TickSample(tick, rateHz) < Speaker::kLatencyFrames) {
    ++tick;
  }
  return tick;
}

double Cents(double measured, double expected) {
  return 1200.0 * std::log2(measured / expected);
}

double Dbfs(double value) {
  return 20.0 * std::log10(std::max(std::fabs(value), 1e-12) / kFullScale);
}

double Threshold() {
  return 0.45 * Speaker::kLevel * kFullScale;
}

// --- Pitch, level and aliases of every steady tone ------------------------------

struct PitchCase {
  int octave;
  int note;
};
// Shown in test listings instead of the bytes of the case.
void PrintTo(const PitchCase& c, std::ostream* out) {
  *out << "octave " << c.octave << " note " << c.note;
}

std::string PitchName(const testing::TestParamInfo<PitchCase>& info) {
  std::string name = "O";
  name += std::to_string(info.param.octave);
  name += kNoteNames[info.param.note];
  std::replace(name.begin(), name.end(), '#', 's');
  return name;
}

std::vector<PitchCase> PitchTable() {
  std::vector<PitchCase> cases;
  for (int octave = 0; octave <= 5; ++octave) {
    for (int note : {0, 9, 11}) {
      cases.push_back({octave, note});
    }
  }
  for (int note = 0; note < 12; ++note) {
    cases.push_back({6, note});
  }
  return cases;
}

class SteadyTone : public testing::TestWithParam<PitchCase> {
 protected:
  // A legato whole note at tempo 32: 4500 ticks, about 7.7 s.
  static std::vector<int16_t> Render(const PitchCase& pitch) {
    const std::string text = "T32 ML L1 O" + std::to_string(pitch.octave) + kNoteNames[pitch.note];
    return RenderMusic({text}, kRateHz);
  }
  // Half a second in, away from the start.
  static std::span<const int16_t> Steady(const std::vector<int16_t>& samples) {
    return std::span<const int16_t>(samples).subspan(kRateHz / 2, 6 * kRateHz);
  }
};

TEST_P(SteadyTone, SoundsAtTheTimersPitchWithinAHundredthOfACent) {
  const std::vector<int16_t> samples = Render(GetParam());
  const double expected = SoundedHz(NoteHz(GetParam().octave, GetParam().note));
  const double measured = analysis::EstimateFrequency(Steady(samples), kRateHz, Threshold() / 2);
  EXPECT_NEAR(Cents(measured, expected), 0.0, 0.01) << "measured " << measured << " Hz";
}

TEST_P(SteadyTone, HasNoAliasAboveMinus80DbcBetween20HzAnd20kHz) {
  const std::vector<int16_t> samples = Render(GetParam());
  const double fundamental = SoundedHz(NoteHz(GetParam().octave, GetParam().note));
  const analysis::SpurReport report = analysis::WorstSpur(Steady(samples), kRateHz, fundamental);
  EXPECT_LE(report.worstSpurDbc, -80.0) << "at " << report.worstSpurHz << " Hz";
  RecordProperty("worstSpurDbc", std::to_string(report.worstSpurDbc));
}

TEST_P(SteadyTone, PeaksNearMinus12Dbfs) {
  const std::vector<int16_t> samples = Render(GetParam());
  const std::span<const int16_t> steady = Steady(samples);
  int peak = 0;
  for (int16_t s : steady) {
    peak = std::max(peak, std::abs(static_cast<int>(s)));
  }
  EXPECT_GT(Dbfs(peak), -13.0);
  EXPECT_LT(Dbfs(peak), -11.0);
  RecordProperty("peakDbfs", std::to_string(Dbfs(peak)));
}

INSTANTIATE_TEST_SUITE_P(Octaves0To6, SteadyTone, testing::ValuesIn(PitchTable()), PitchName);

// --- The measurement itself: it must see the aliases of unfiltered squares -------

// A square of `hz` rendered without any band limit, each sample the sign of
// the wave at its instant.
std::vector<int16_t> NaiveSquare(double hz, std::size_t frames) {
  std::vector<int16_t> out(frames);
  for (std::size_t n = 0; n < frames; ++n) {
    const double phase = std::fmod(static_cast<double>(n) * hz / kRateHz, 1.0);
    out[n] = static_cast<int16_t>((phase < 0.5 ? 1 : -1) * Speaker::kLevel * 32767);
  }
  return out;
}

// The two-sample polynomial correction of each edge (PolyBLEP).
double PolyBlep(double t, double dt) {
  if (t < dt) {
    t /= dt;
    return t + t - t * t - 1.0;
  }
  if (t > 1.0 - dt) {
    t = (t - 1.0) / dt;
    return t * t + t + t + 1.0;
  }
  return 0.0;
}

std::vector<int16_t> PolyBlepSquare(double hz, std::size_t frames) {
  std::vector<int16_t> out(frames);
  const double dt = hz / kRateHz;
  for (std::size_t n = 0; n < frames; ++n) {
    const double phase = std::fmod(static_cast<double>(n) * dt, 1.0);
    double value = phase < 0.5 ? 1.0 : -1.0;
    value += PolyBlep(phase, dt);
    value -= PolyBlep(std::fmod(phase + 0.5, 1.0), dt);
    out[n] = static_cast<int16_t>(std::lround(value * Speaker::kLevel * 32767));
  }
  return out;
}

TEST(AliasMeasurement, FindsTheAliasesOfANaiveAndAPolyBlepSquareAtTheTopNote) {
  const double top = SoundedHz(7902);
  const auto naive = analysis::WorstSpur(NaiveSquare(top, 6 * kRateHz), kRateHz, top);
  const auto polyBlep = analysis::WorstSpur(PolyBlepSquare(top, 6 * kRateHz), kRateHz, top);
  std::printf("top note %.2f Hz at 48 kHz: naive square %.1f dBc, PolyBLEP %.1f dBc\n", top,
              naive.worstSpurDbc, polyBlep.worstSpurDbc);
  EXPECT_GT(naive.worstSpurDbc, -20.0);
  EXPECT_GT(polyBlep.worstSpurDbc, -60.0);
  EXPECT_LT(polyBlep.worstSpurDbc, naive.worstSpurDbc);
}

// --- Timing: every tone and gap on the tick's grid -------------------------------

// One tone as the tick sounds it, in ticks from the first tick.
struct ExpectedTone {
  int64_t startTick;
  int64_t ticks;
  int hz;
};

// Tones of a sequence of (tone ticks, silence ticks after it, Hz).
struct Step {
  int64_t toneTicks;
  int64_t silentTicks;
  int hz;
};

std::vector<ExpectedTone> Schedule(const std::vector<Step>& steps, int64_t firstTick) {
  std::vector<ExpectedTone> tones;
  int64_t tick = firstTick;
  for (const Step& step : steps) {
    if (step.hz != 0) {
      tones.push_back({tick, step.toneTicks, step.hz});
    }
    tick += step.toneTicks + step.silentTicks;
  }
  return tones;
}

void ExpectOnGrid(const std::vector<Tone>& found, const std::vector<ExpectedTone>& expected,
                  int rateHz, int64_t offset = 0) {
  ASSERT_EQ(found.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto start = static_cast<double>(TickSample(expected[i].startTick, rateHz) - offset);
    const auto end =
        static_cast<double>(TickSample(expected[i].startTick + expected[i].ticks, rateHz) - offset);
    EXPECT_NEAR(found[i].start, start, 1.0) << "start of tone " << i;
    EXPECT_NEAR(found[i].end, end, 1.0) << "end of tone " << i;
    if (found[i].frequencyHz > 0) {
      EXPECT_NEAR(found[i].frequencyHz, SoundedHz(expected[i].hz), SoundedHz(expected[i].hz) / 200)
          << "tone " << i;
    }
  }
}

struct RateCase {
  const char* name;
  int rateHz;
};
void PrintTo(const RateCase& c, std::ostream* out) {
  *out << c.name;
}

class TickGrid : public testing::TestWithParam<RateCase> {};

TEST_P(TickGrid, EveryToneAndGapStartsOnItsTickToTheSample) {
  const int rate = GetParam().rateHz;
  // Normal, staccato and legato notes, rests, the lowest and the highest note.
  const std::vector<std::string> texts = {
      "MB", "L8 O2 C", "P8", "L16 O6 B", "L4 O0 C", "MS L4 O3 E", "ML L16 O4 G P16", "MN L1 O1 A"};
  const std::vector<Step> steps = {
      {130, 18, 262}, {150, 0, 0},    {64, 9, 7902},    {262, 37, 65},
      {225, 75, 659}, {75, 75, 1568}, {1050, 150, 220},
  };
  const std::vector<int16_t> samples = RenderMusic(texts, rate);
  const std::vector<Tone> found = analysis::DetectTones(samples, rate, Threshold());
  ExpectOnGrid(found, Schedule(steps, FirstTick(rate)), rate);
}

INSTANTIATE_TEST_SUITE_P(Rates, TickGrid,
                         testing::Values(RateCase{"Rate48000", 48000}, RateCase{"Rate44100", 44100},
                                         RateCase{"Rate22050", 22050}),
                         [](const auto& info) { return std::string(info.param.name); });

// A song played as playback plays it, for ten minutes: the last tones still
// fall on the grid, so nothing drifts.
TEST(SongTiming, TheLastTonesOfTenMinutesFallOnTheirTicks) {
  const std::vector<std::string> song = {"L8 o2C ", "L16o6B ", "L4 P4  ", "L1 o0C ", "L2 o3E "};
  const std::vector<Step> oneLoop = {
      {130, 18, 262}, {64, 9, 7902}, {300, 0, 0}, {1050, 150, 65}, {525, 75, 659}};
  int64_t loopTicks = 0;
  for (const Step& step : oneLoop) {
    loopTicks += step.toneTicks + step.silentTicks;
  }
  const int loops = static_cast<int>(600 * kPitClockHz / 2048 / static_cast<double>(loopTicks)) + 1;
  const int64_t lastLoopTick = FirstTick(kRateHz) + (loops - 1) * loopTicks;
  // Keep only the last loop and a little before it.
  const int64_t keepFrom = TickSample(lastLoopTick, kRateHz) - kRateHz / 10;
  std::vector<int16_t> kept;
  int64_t position = 0;
  Pcm16Stream sink([&](std::span<const int16_t> block) {
    for (int16_t s : block) {
      if (position++ >= keepFrom) {
        kept.push_back(s);
      }
    }
  });
  StreamSong(SongList::Holding(song), loops, kRateHz, sink);
  ASSERT_GT(position, int64_t{600} * kRateHz);
  const std::vector<Tone> found = analysis::DetectTones(kept, kRateHz, Threshold());
  ExpectOnGrid(found, Schedule(oneLoop, lastLoopTick), kRateHz, keepFrom);
}

// Legato notes follow each other with no gap: the same pitch again goes on
// without a break in the wave, a new pitch starts its period at its tick.
TEST(LegatoNotes, TheSamePitchAgainKeepsThePhase) {
  const std::vector<int16_t> samples = RenderMusic({"ML L16 O2 C C"}, kRateHz);
  const std::vector<Tone> found = analysis::DetectTones(samples, kRateHz, Threshold());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_NEAR(found[0].end, static_cast<double>(TickSample(FirstTick(kRateHz) + 150, kRateHz)),
              1.0);
  const std::vector<double> rising = analysis::RisingCrossings(samples, Threshold() / 2);
  const double period = kRateHz / SoundedHz(262);
  for (std::size_t i = 1; i < rising.size(); ++i) {
    EXPECT_NEAR(rising[i] - rising[i - 1], period, 0.1) << "period " << i;
  }
}

TEST(LegatoNotes, ANewPitchStartsItsPeriodAtItsTick) {
  const std::vector<int16_t> samples = RenderMusic({"ML L16 O2 C O3 C"}, kRateHz);
  const auto change = static_cast<double>(TickSample(FirstTick(kRateHz) + 75, kRateHz));
  const double period = kRateHz / SoundedHz(523);
  std::vector<double> after;
  for (double t : analysis::RisingCrossings(samples, Threshold() / 2)) {
    if (t > change - 1.0) {
      after.push_back(t);
    }
  }
  ASSERT_GE(after.size(), 10u);
  // The new tone begins with the rising edge of its high half at the tick:
  // the wave rises there, or was high already and falls half a period on.
  const double first = after[0] - change;
  EXPECT_TRUE(std::fabs(first) <= 1.0 || std::fabs(first - period) <= 1.0) << first;
  for (std::size_t i = 1; i < after.size(); ++i) {
    EXPECT_NEAR(after[i] - after[i - 1], period, 0.1) << "period " << i;
  }
}

// --- Starting and stopping ---------------------------------------------------------

TEST(EngineStart, TheFirstTickFallsOnTheNextBoundaryAfterTheRenderPosition) {
  support::DeviceEngine device(kRateHz);
  AudioEngine& engine = device.engine;
  MusicPlayer player(engine.Queue());
  std::vector<int16_t> samples(2000 + 480);
  device.Render(samples.data(), 2000);
  player.play("MB L8 O3 C");
  device.Render(samples.data() + 2000, 480);
  int64_t tick = 0;
  while (TickSample(tick, kRateHz) < 2000 + Speaker::kLatencyFrames) {
    ++tick;
  }
  const std::vector<Tone> found = analysis::DetectTones(samples, kRateHz, Threshold());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_NEAR(found[0].start, static_cast<double>(TickSample(tick, kRateHz)), 1.0);
  EXPECT_EQ(engine.Queue().WaitingNotes(), 0);
}

TEST(EngineStart, AQueueThatWasNotStartedStaysSilentAndUntouched) {
  support::DeviceEngine device(kRateHz);
  AudioEngine& engine = device.engine;
  engine.Queue().Add(QueueEntry{EntryKind::kCounted, 100, 440});
  std::vector<int16_t> samples(kRateHz);
  device.Render(samples.data(), samples.size());
  EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](int16_t s) { return s == 0; }));
  EXPECT_EQ(engine.Queue().WaitingNotes(), 1);
}

TEST(EngineStop, ProgramEndSilencesTheSpeakerWithinATick) {
  support::DeviceEngine device(kRateHz);
  AudioEngine& engine = device.engine;
  MusicPlayer player(engine.Queue());
  player.play("MB L1 O2 A");
  std::vector<int16_t> samples(kRateHz);
  device.Render(samples.data(), kRateHz / 2);
  engine.Queue().StopAtProgramEnd();
  device.Render(samples.data() + kRateHz / 2, kRateHz / 2);
  const std::vector<Tone> found = analysis::DetectTones(samples, kRateHz, Threshold());
  ASSERT_EQ(found.size(), 1u);
  const double stop = kRateHz / 2.0;
  EXPECT_GT(found[0].end, stop);
  EXPECT_LT(found[0].end,
            stop + static_cast<double>(engine.MaxFramesPerTick()) + Speaker::kLatencyFrames + 1);
  EXPECT_FALSE(engine.Ticking());
}

// --- The sink: what each kind of output is handed ---------------------------------

// Counts the levels it is handed and keeps every change of tone.
class ToneLog final : public SoundSink {
 public:
  explicit ToneLog(SoundDetail detail) : SoundSink(detail) {}
  void Levels(std::span<const double> block) override { levels += block.size(); }
  void ToneChanged(uint64_t heardFrame, uint32_t divisor) override {
    changes.emplace_back(heardFrame, divisor);
  }
  std::size_t levels = 0;
  std::vector<std::pair<uint64_t, uint32_t>> changes;
};

// The band limit changes the wave, not its time: every sink is told each
// tone at the sample of its tick, and one of the tones alone is handed no
// levels.
TEST(SoundSink, EveryDetailHearsTheTonesOnTheirTicksAndOnlySampleSinksGetLevels) {
  // An eighth of O2 C sounds 130 ticks and rests 18, a sixteenth of O6 B 64.
  const std::vector<std::string> texts = {"MB", "L8 O2 C", "L16 O6 B"};
  const int64_t first = FirstTick(kRateHz);
  const auto at = [](int64_t tick) { return static_cast<uint64_t>(TickSample(tick, kRateHz)); };
  const std::vector<std::pair<uint64_t, uint32_t>> expected = {
      {at(first), 1193180 / 262},
      {at(first + 130), 0},
      {at(first + 148), 1193180 / 7902},
      {at(first + 212), 0},
  };
  const std::size_t samples = RenderMusic(texts, kRateHz).size();
  ASSERT_GT(samples, at(first + 212));
  for (const SoundDetail detail :
       {SoundDetail::kSixteenBit, SoundDetail::kWide, SoundDetail::kTonesOnly}) {
    const bool tonesOnly = detail == SoundDetail::kTonesOnly;
    ToneLog sink(detail);
    StreamMusic(texts, kRateHz, sink);
    EXPECT_EQ(sink.changes, expected) << static_cast<int>(detail);
    EXPECT_EQ(sink.levels, tonesOnly ? 0u : samples) << static_cast<int>(detail);
  }
}

// A foreground text longer than the queue (25 notes, 50 entries) waits twice:
// offline, the waits render the music instead.
TEST(OfflineRender, WaitsOfThePlayerRenderTheMusic) {
  std::string text = "MF L64";
  for (int i = 0; i < 25; ++i) {
    text += i % 2 == 0 ? " C" : " G";
  }
  const std::vector<int16_t> samples = RenderMusic({text}, kRateHz);
  EXPECT_EQ(analysis::DetectTones(samples, kRateHz, Threshold()).size(), 25u);
}

struct EdgeCase {
  const char* name;
  std::string text;  // one tone, then the music stops
  int hz;
};
void PrintTo(const EdgeCase& c, std::ostream* out) {
  *out << '"' << c.text << '"';
}

class ToneEdges : public testing::TestWithParam<EdgeCase> {};

// Tones below 1 kHz keep their own edges out of the few samples around the
// start and the end, so what is measured there is the start and the stop.
const std::vector<EdgeCase> kEdgeCases = {
    {"O0C_L1", "L1 O0 C", 65},    {"O0C_L8", "L8 O0 C", 65},  {"O1A_L4", "L4 O1 A", 220},
    {"O2C_L16", "L16 O2 C", 262}, {"O2B_L8", "L8 O2 B", 494}, {"O3B_L2", "L2 O3 B", 988},
    {"O3A_L16", "L16 O3 A", 880},
};

// Energy above 23 kHz, where the band-limited steps have almost none and an
// unfiltered jump has its share.
constexpr double kClickBandHz = 23000.0;
constexpr int kEdgeWindow = 16;

double HighBandEnergyAround(std::span<const int16_t> samples, int64_t at) {
  return analysis::Energy(analysis::HighPass(samples, kRateHz, kClickBandHz), at - kEdgeWindow,
                          at + kEdgeWindow);
}

// What a click would be: the wave jumping from rest to its level between two
// samples.
double UnfilteredJumpEnergy() {
  std::vector<int16_t> jump(2000, 0);
  std::fill(jump.begin() + 1000, jump.end(), static_cast<int16_t>(Speaker::kLevel * 32767));
  return HighBandEnergyAround(jump, 1000);
}

TEST_P(ToneEdges, StartAndEndCarryNoHighBandEnergyOfAJump) {
  const std::vector<int16_t> samples = RenderMusic({GetParam().text}, kRateHz);
  const std::vector<Tone> found = analysis::DetectTones(samples, kRateHz, Threshold());
  ASSERT_EQ(found.size(), 1u);
  const double click = UnfilteredJumpEnergy();
  // The end may fall just after one of the wave's own edges, whose ripple
  // near half the sample rate adds to that of the step back to rest.
  EXPECT_LT(HighBandEnergyAround(samples, std::llround(found[0].start)), 0.02 * click);
  EXPECT_LT(HighBandEnergyAround(samples, std::llround(found[0].end)), 0.1 * click);
}

TEST_P(ToneEdges, StartAndEndStepNoFurtherThanTheTonesOwnEdges) {
  const std::vector<int16_t> samples = RenderMusic({GetParam().text}, kRateHz);
  const std::vector<Tone> found = analysis::DetectTones(samples, kRateHz, Threshold());
  ASSERT_EQ(found.size(), 1u);
  auto maxStep = [&](int64_t from, int64_t to) {
    int worst = 0;
    for (int64_t n = std::max<int64_t>(from, 1); n < to; ++n) {
      worst = std::max(worst, std::abs(samples[static_cast<std::size_t>(n)] -
                                       samples[static_cast<std::size_t>(n - 1)]));
    }
    return worst;
  };
  const auto start = static_cast<int64_t>(found[0].start);
  const auto end = static_cast<int64_t>(found[0].end);
  const int steady = maxStep(start + kEdgeWindow, end - kEdgeWindow);
  // From rest the wave moves half as far as between its halves.
  EXPECT_LT(maxStep(start - kEdgeWindow, start + kEdgeWindow), 0.6 * steady);
  EXPECT_LE(maxStep(end - kEdgeWindow, end + kEdgeWindow), steady);
}

TEST_P(ToneEdges, LeavesNoDcTwoHundredMillisecondsAfterTheLastNote) {
  const std::vector<int16_t> samples = RenderMusic({GetParam().text}, kRateHz, 400);
  const std::vector<Tone> found = analysis::DetectTones(samples, kRateHz, Threshold());
  ASSERT_EQ(found.size(), 1u);
  const auto from = static_cast<std::size_t>(found[0].end) + kRateHz / 5;
  ASSERT_LT(from + kRateHz / 10, samples.size());
  double worst = 0.0;
  for (std::size_t n = from; n < from + kRateHz / 10; ++n) {
    worst = std::max(worst, std::fabs(static_cast<double>(samples[n])));
  }
  EXPECT_LT(Dbfs(worst), -60.0);
}

INSTANTIATE_TEST_SUITE_P(Tones, ToneEdges, testing::ValuesIn(kEdgeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- More bits: the spurs of 16-bit rounding are gone ---------------------------

// The levels the speaker renders for a sink of the wide outputs, before any
// rounding (full scale 1.0), and the 16-bit render of the same text.
struct WideRender {
  std::vector<double> levels;
  std::vector<int16_t> samples;
};

WideRender RenderWide(const std::string& text, int rateHz) {
  WideRender render;
  render.samples = RenderMusic({text}, rateHz);
  support::LevelRecorder wide(SoundDetail::kWide);
  {
    OfflineRenderer renderer(rateHz, wide);
    renderer.Play(text);
    renderer.RenderUntilStopped();
  }
  render.levels = std::move(wide.levels);
  return render;
}

struct WideSpurCase {
  const char* name;
  int rateHz;
  int octave;
  int note;
};
void PrintTo(const WideSpurCase& c, std::ostream* out) {
  *out << c.name;
}

class WideSpurs : public testing::TestWithParam<WideSpurCase> {};

// The pitches nearest the bound, found by measuring every pitch of octaves
// 0 to 6 and N84 at both rates over six seconds each: with the 16-bit band
// limit in place of the wide one, O3 G# and O6 D# at 44.1 kHz rise to
// -106 dBc (no other pitch passes -110); with the wide limit's window
// weakened (Kaiser beta 9 for 10), O6 E at 44.1 kHz does; O6 F is the
// closest at 48 kHz (-119.7 dBc). Each a steady legato whole note, measured
// over 1.5 s: 24-bit steps (rounded half away from zero, as the writer does)
// and 32-bit floats keep every spur at -110 dBc or below. Measured as the
// 16-bit tones are, but through a 7-term Blackman-Harris window: the 4-term
// window's own side lobes lie near -98 dBc a dozen bins from a line. The
// printed line shows the 16-bit render through both windows.
TEST_P(WideSpurs, TwentyFourBitAndFloatKeepEverySpurBelowMinus110Dbc) {
  const WideSpurCase& row = GetParam();
  const int rate = row.rateHz;
  const std::string text = "T100 ML L1 O" + std::to_string(row.octave) + " " + kNoteNames[row.note];
  const WideRender render = RenderWide(text, rate);
  const std::size_t from = static_cast<std::size_t>(rate) / 2;
  const std::size_t window = static_cast<std::size_t>(rate) * 3 / 2;
  ASSERT_GT(render.levels.size(), from + window) << "the note outlasts the window";
  ASSERT_GT(render.samples.size(), render.levels.size()) << "the 16-bit render has its tail";
  const auto steady = std::span<const double>(render.levels).subspan(from, window);
  std::vector<double> steps24;
  std::vector<double> floats;
  for (const double level : steady) {
    steps24.push_back(std::round(std::clamp(level * 8388607.0, -8388607.0, 8388607.0)));
    floats.push_back(static_cast<float>(level));
  }
  const double fundamental = SoundedHz(NoteHz(row.octave, row.note));
  const std::span<const int16_t> steady16 =
      std::span<const int16_t>(render.samples).subspan(from, window);
  const double dbc16 = analysis::WorstSpur(steady16, rate, fundamental).worstSpurDbc;
  const std::vector<double> wide16(steady16.begin(), steady16.end());
  const double deep16 = analysis::WorstSpurDeep(wide16, rate, fundamental).worstSpurDbc;
  const analysis::SpurReport report24 = analysis::WorstSpurDeep(steps24, rate, fundamental);
  const analysis::SpurReport reportFloat = analysis::WorstSpurDeep(floats, rate, fundamental);
  std::printf("rate       pitch  16-bit dBc  (7-term)    24-bit dBc  float dBc\n");
  std::printf("%d Hz   %-5s  %10.1f  %10.1f  %10.1f  %9.1f\n", rate, text.substr(10).c_str(), dbc16,
              deep16, report24.worstSpurDbc, reportFloat.worstSpurDbc);
  const double bound = -110.0;
  EXPECT_LE(report24.worstSpurDbc, bound) << "at " << report24.worstSpurHz << " Hz";
  EXPECT_LE(reportFloat.worstSpurDbc, bound) << "at " << reportFloat.worstSpurHz << " Hz";
  RecordProperty("worst24BitDbc", std::to_string(report24.worstSpurDbc));
  RecordProperty("worstFloatDbc", std::to_string(reportFloat.worstSpurDbc));
}

INSTANTIATE_TEST_SUITE_P(NearestTheBound, WideSpurs,
                         testing::Values(WideSpurCase{"Rate44100_O3Gs", 44100, 3, 8},
                                         WideSpurCase{"Rate44100_O6Ds", 44100, 6, 3},
                                         WideSpurCase{"Rate44100_O6E", 44100, 6, 4},
                                         WideSpurCase{"Rate48000_O6F", 48000, 6, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- The 16-bit samples stay exactly what they were ------------------------------

// FNV-1a over the samples' little-endian bytes.
class SampleHash {
 public:
  void Add(std::span<const int16_t> samples) {
    for (const int16_t sample : samples) {
      const auto bits = static_cast<uint16_t>(sample);
      Byte(bits & 0xFF);
      Byte(bits >> 8);
    }
    frames_ += samples.size();
  }
  uint64_t Value() const { return hash_; }
  uint64_t Frames() const { return frames_; }

 private:
  void Byte(unsigned value) {
    hash_ ^= value;
    hash_ *= 1099511628211ull;
  }
  uint64_t hash_ = 1469598103934665603ull;
  uint64_t frames_ = 0;
};

struct IdentityCase {
  const char* name;
  int rateHz;
  int loops;
  uint64_t frames;
  uint64_t hash;
};
void PrintTo(const IdentityCase& c, std::ostream* out) {
  *out << c.name;
}

// Legato, staccato and normal notes, tempo changes, rests, numbered notes,
// every octave and its extremes. The hashes were taken from the renderer as
// it was before its synthesis skipped the runs between edges, so they hold
// the sound the program has always made. A change that is meant to change
// the sound re-derives them with tests/rederive_sound_hashes.sh BUILD_DIR,
// which runs these cases, reads what each one measured (its "frames" and
// "hash" properties) and writes them into the table below; say in the commit
// why the sound changed.
const std::vector<std::string> kIdentitySong = {"T120L8o2C ",
                                                "MLL16o3B ",
                                                "MSL4o1A+",
                                                "T200L32o6B ",
                                                "P8 N84 N1",
                                                "MNT90L2o0C ",
                                                "T255L64o5G-o4E ",
                                                "L1P1 ",
                                                "MLo3C C D ",
                                                "T32L1o6C ",
                                                "T150ML N40N41N42 MS<<C>>>>B"};

const IdentityCase kIdentityCases[] = {
    {"Rate48000", 48000, 40, 42983290, 0x16ed662237c2ba5full},
    {"Rate44100", 44100, 8, 7905223, 0x31e97b269f079aecull},
    {"Rate22050", 22050, 8, 3952604, 0x74380df682ec102full},
    {"Rate8000", 8000, 8, 1434055, 0x6ea15f32457dd79bull},
};

class SixteenBitIdentity : public testing::TestWithParam<IdentityCase> {};

TEST_P(SixteenBitIdentity, ALongSongGivesTheSameSamplesAsEver) {
  const IdentityCase& row = GetParam();
  SampleHash hash;
  Pcm16Stream sink([&hash](std::span<const int16_t> block) { hash.Add(block); });
  StreamSong(SongList::Holding(kIdentitySong), row.loops, row.rateHz, sink);
  std::ostringstream measured;
  measured << "0x" << std::hex << hash.Value();
  RecordProperty("frames", std::to_string(hash.Frames()));
  RecordProperty("hash", measured.str());
  EXPECT_EQ(hash.Frames(), row.frames);
  EXPECT_EQ(hash.Value(), row.hash) << measured.str();
}

INSTANTIATE_TEST_SUITE_P(Rates, SixteenBitIdentity, testing::ValuesIn(kIdentityCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zivolo
