// The engine handed between the sound device and the clock: the music's
// samples, and so its ticks, are those of a run that never changed hands,
// whichever way the hand-over goes and wherever it falls in a tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "music/AudioEngine.h"
#include "music/EngineHandover.h"
#include "music/MusicPlayer.h"
#include "music/SoundSink.h"
#include "support/SoundSinks.h"

namespace zivolo {
namespace {

constexpr int kRateHz = 48000;
constexpr std::size_t kDeviceBuffer = 240;
constexpr std::size_t kClockBlock = 480;
// Distinct pitches and lengths, so that any tick out of place changes the
// samples; 2.25 s of music, 32 entries: all fit in the queue at once.
constexpr const char* kSong = "MB T200 L8 CDEFGAB>C<BAG L16 CEG>C L4 C";

// Renders the song uninterrupted in device buffers: the reference.
std::vector<int16_t> Uninterrupted(std::size_t frames) {
  support::DeviceEngine device(kRateHz);
  MusicPlayer player(device.engine.Queue());
  player.play(kSong);
  std::vector<int16_t> samples(frames);
  for (std::size_t at = 0; at < frames; at += kDeviceBuffer) {
    device.Render(samples.data() + at, std::min(kDeviceBuffer, frames - at));
  }
  return samples;
}

// One stretch of a run: who renders, how many frames, and how many device
// callbacks come meanwhile that must not touch the engine.
struct Stretch {
  bool clock;
  std::size_t frames;
  int silentCallbacks;
};

// The music as rendered by whichever side had the engine, in order.
std::vector<int16_t> HandedOver(const std::vector<Stretch>& stretches) {
  Pcm16Buffer pcm;
  AudioEngine engine(kRateHz, pcm);
  EngineHandover handover(engine, pcm);
  MusicPlayer player(engine.Queue());
  player.play(kSong);
  std::vector<int16_t> music;
  std::vector<int16_t> buffer(std::max(kDeviceBuffer, kClockBlock));
  for (const Stretch& stretch : stretches) {
    if (stretch.clock) {
      handover.TakeForClock();
      EXPECT_TRUE(handover.ClockHasIt());
    } else {
      handover.HandBackToDevice();
      EXPECT_FALSE(handover.ClockHasIt());
    }
    const std::size_t block = stretch.clock ? kClockBlock : kDeviceBuffer;
    int silent = stretch.silentCallbacks;
    for (std::size_t done = 0; done < stretch.frames;) {
      const std::size_t frames = std::min(block, stretch.frames - done);
      if (stretch.clock) {
        handover.RenderForClock(buffer.data(), frames);
      } else {
        handover.RenderForDevice(buffer.data(), frames);
      }
      music.insert(music.end(), buffer.begin(),
                   buffer.begin() + static_cast<std::ptrdiff_t>(frames));
      done += frames;
      if (stretch.clock && silent > 0) {
        // A device that answers again while the clock has the engine gets
        // silence and leaves the music's time alone.
        --silent;
        const uint64_t before = engine.FramesRendered();
        std::fill(buffer.begin(), buffer.end(), int16_t{1});
        handover.RenderForDevice(buffer.data(), kDeviceBuffer);
        EXPECT_TRUE(std::all_of(buffer.begin(), buffer.begin() + kDeviceBuffer,
                                [](int16_t s) { return s == 0; }));
        EXPECT_EQ(engine.FramesRendered(), before);
      }
    }
  }
  return music;
}

struct HandoverCase {
  const char* what;
  std::vector<Stretch> stretches;
};

class Handovers : public ::testing::TestWithParam<HandoverCase> {};

TEST_P(Handovers, KeepEveryTickOfAnUninterruptedRun) {
  const std::vector<Stretch>& stretches = GetParam().stretches;
  std::size_t total = 0;
  for (const Stretch& s : stretches) total += s.frames;
  const std::vector<int16_t> music = HandedOver(stretches);
  const std::vector<int16_t> reference = Uninterrupted(total);
  ASSERT_EQ(music.size(), reference.size());
  EXPECT_TRUE(std::equal(music.begin(), music.end(), reference.begin()))
      << "first difference at sample "
      << std::mismatch(music.begin(), music.end(), reference.begin()).first - music.begin();
  EXPECT_TRUE(std::any_of(reference.begin(), reference.end(), [](int16_t s) { return s != 0; }));
}

INSTANTIATE_TEST_SUITE_P(EngineHandover, Handovers,
                         ::testing::Values(
                             // The device plays 0.3 s, stops answering for 1 s (the clock plays
                             // on, starting in the middle of a tick), then answers again.
                             HandoverCase{"DeviceStallsAndComesBack",
                                          {{false, 60 * kDeviceBuffer, 0},
                                           {true, 100 * kClockBlock + 77, 0},
                                           {false, 180 * kDeviceBuffer, 0}}},
                             // A device that blocks while it opens: the clock starts the music,
                             // the device's first callbacks come while the clock still has it,
                             // then the device takes over; later it stalls and comes back again.
                             HandoverCase{"ClockFirstThenTheDeviceTwice",
                                          {{true, 40 * kClockBlock + 13, 3},
                                           {false, 50 * kDeviceBuffer + 100, 0},
                                           {true, 30 * kClockBlock, 5},
                                           {false, 150 * kDeviceBuffer, 0}}}),
                         [](const ::testing::TestParamInfo<HandoverCase>& info) {
                           return std::string(info.param.what);
                         });

TEST(EngineHandover, CountsEveryCallbackAsAnAnswer) {
  Pcm16Buffer pcm;
  AudioEngine engine(kRateHz, pcm);
  EngineHandover handover(engine, pcm);
  std::vector<int16_t> buffer(kDeviceBuffer);
  EXPECT_EQ(handover.DeviceAnswers(), 0u);
  handover.RenderForDevice(buffer.data(), buffer.size());
  handover.TakeForClock();
  handover.RenderForDevice(buffer.data(), buffer.size());
  EXPECT_EQ(handover.DeviceAnswers(), 2u) << "a callback while the clock plays still answers";
}

}  // namespace
}  // namespace zivolo
