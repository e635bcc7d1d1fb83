// The SDL platform on SDL's offscreen video driver: input arrives as events
// pushed into SDL's queue, exactly as the window would deliver them, and the
// platform's answers are checked. (Pictures on a real X server are the
// end-to-end tests' part.)
#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "music/MusicPlayer.h"
#include "platform/PicturePlacement.h"
#include "platform/sdl/SdlAudio.h"
#include "platform/sdl/SdlPlatform.h"

namespace zivolo::testing {
namespace {

constexpr int kMaxWindowId = 16;

class SdlPlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Chosen on purpose, so the platform accepts a driver that shows nothing.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    ASSERT_TRUE(platform.SetDisplayMode());
    for (Uint32 id = 1; id <= kMaxWindowId && window == nullptr; ++id) {
      window = SDL_GetWindowFromID(id);
    }
    ASSERT_NE(window, nullptr);
    SDL_GetWindowSize(window, &windowWidth, &windowHeight);
    // The offscreen driver's window units are its pixels.
    const PicturePlacement placement = PlacePicture(OutputSize{windowWidth, windowHeight});
    scale = placement.scale;
    left = placement.x;
    top = placement.y;
    platform.PresentIfChanged(display);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }

  void TearDown() override {
    platform.RestoreDisplayMode();
    SDL_Quit();
  }

  // A button event at window position (x, y).
  void PushButton(bool down, uint8_t button, int x, int y) {
    SDL_Event event;
    SDL_zero(event);
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.windowID = SDL_GetWindowID(window);
    event.button.button = button;
    event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.button.x = x;
    event.button.y = y;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
  }

  void PushMotion(int x, int y) {
    SDL_Event event;
    SDL_zero(event);
    event.type = SDL_MOUSEMOTION;
    event.motion.windowID = SDL_GetWindowID(window);
    event.motion.x = x;
    event.motion.y = y;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
  }

  void PushKey(SDL_Keycode key, uint16_t modifiers = KMOD_NONE, bool repeat = false) {
    SDL_Event event;
    SDL_zero(event);
    event.type = SDL_KEYDOWN;
    event.key.windowID = SDL_GetWindowID(window);
    event.key.state = SDL_PRESSED;
    event.key.repeat = repeat ? 1 : 0;
    event.key.keysym.sym = key;
    event.key.keysym.mod = modifiers;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
  }

  // Polling resumes: the first reading is the state then, no button down.
  void ShowPointerAndTakeItsReading() {
    platform.ShowPointer();
    EXPECT_EQ(platform.ReadPointer().buttons, 0);
  }

  // Where picture pixel (x, y) lies in the window.
  int WindowX(int x) const { return left + x * scale; }
  int WindowY(int y) const { return top + y * scale; }

  // Wake events are the only user events SDL holds.
  int CountPendingWakes() {
    return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_USEREVENT, SDL_LASTEVENT);
  }

  SdlPlatform platform;
  Display display;
  SDL_Window* window = nullptr;
  int windowWidth = 0;
  int windowHeight = 0;
  int scale = 1;
  int left = 0;
  int top = 0;
};

TEST_F(SdlPlatformTest, PositionsArePicturePixelsHeldInsideThePicture) {
  struct Case {
    const char* name;
    int windowX, windowY;  // relative to the picture's top left corner, in window pixels
    int16_t x, y;
  };
  const int last = scale - 1;  // the last window pixel of a picture pixel
  const Case cases[] = {
      {"top left corner", 0, 0, 0, 0},
      {"bottom right corner", 639 * scale + last, 479 * scale + last, 639, 479},
      {"middle", 320 * scale, 240 * scale, 320, 240},
      {"last window pixel of a picture pixel", 10 * scale + last, 20 * scale + last, 10, 20},
      {"left of the picture", -1, 100 * scale, 0, 100},
      {"above the picture", 100 * scale, -1, 100, 0},
      {"right of the picture", 640 * scale, 100 * scale, 639, 100},
      {"below the picture", 100 * scale, 480 * scale, 100, 479},
      {"far outside", 5000, 5000, 639, 479},
  };
  ShowPointerAndTakeItsReading();
  for (const Case& c : cases) {
    PushMotion(left + c.windowX, top + c.windowY);
    const PointerReading reading = platform.ReadPointer();
    EXPECT_EQ(reading.x, c.x) << c.name;
    EXPECT_EQ(reading.y, c.y) << c.name;
  }
}

TEST_F(SdlPlatformTest, APressAndReleaseWithinOneFrameAreBothDeliveredInOrder) {
  ShowPointerAndTakeItsReading();
  PushButton(true, SDL_BUTTON_LEFT, WindowX(100), WindowY(50));
  PushButton(false, SDL_BUTTON_LEFT, WindowX(101), WindowY(51));
  PushMotion(WindowX(300), WindowY(200));

  const PointerReading press = platform.ReadPointer();
  EXPECT_EQ(press.buttons, 1);
  EXPECT_EQ(press.x, 100);
  EXPECT_EQ(press.y, 50);
  const PointerReading release = platform.ReadPointer();
  EXPECT_EQ(release.buttons, 0);
  EXPECT_EQ(release.x, 101);
  EXPECT_EQ(release.y, 51);
  // Nothing pending: the current state, at the last position.
  const PointerReading now = platform.ReadPointer();
  EXPECT_EQ(now.buttons, 0);
  EXPECT_EQ(now.x, 300);
  EXPECT_EQ(now.y, 200);
}

TEST_F(SdlPlatformTest, OnlyTheLeftAndRightButtonsCount) {
  ShowPointerAndTakeItsReading();
  PushButton(true, SDL_BUTTON_RIGHT, WindowX(1), WindowY(1));
  PushButton(true, SDL_BUTTON_MIDDLE, WindowX(1), WindowY(1));
  PushButton(true, SDL_BUTTON_LEFT, WindowX(1), WindowY(1));
  PushButton(false, SDL_BUTTON_RIGHT, WindowX(1), WindowY(1));
  EXPECT_EQ(platform.ReadPointer().buttons, 2);
  EXPECT_EQ(platform.ReadPointer().buttons, 3);
  EXPECT_EQ(platform.ReadPointer().buttons, 1);
  EXPECT_EQ(platform.ReadPointer().buttons, 1);  // the current state
}

TEST_F(SdlPlatformTest, ButtonChangesWhileThePointerIsHiddenAreDropped) {
  ShowPointerAndTakeItsReading();
  PushButton(true, SDL_BUTTON_LEFT, WindowX(5), WindowY(5));
  platform.HidePointer();  // the press hit a control; its command runs
  PushButton(false, SDL_BUTTON_LEFT, WindowX(5), WindowY(5));
  PushButton(true, SDL_BUTTON_LEFT, WindowX(7), WindowY(7));
  PushButton(false, SDL_BUTTON_LEFT, WindowX(7), WindowY(7));
  platform.ShowPointer();
  // None of it is delivered; SDL's own state (no button down) is current.
  const PointerReading reading = platform.ReadPointer();
  EXPECT_EQ(reading.buttons, 0);
  PushButton(true, SDL_BUTTON_LEFT, WindowX(9), WindowY(9));
  EXPECT_EQ(platform.ReadPointer().buttons, 1);
}

// The release of the press that started a command comes during the command
// and is dropped; a press right after the pointer is shown again, before the
// main loop's next pass, must still follow a reading with the button up, or
// the latch would take it for the same press.
TEST_F(SdlPlatformTest, AReleaseDuringACommandIsSeenBeforeAPressRightAfterIt) {
  ShowPointerAndTakeItsReading();
  PushButton(true, SDL_BUTTON_LEFT, WindowX(5), WindowY(5));
  EXPECT_EQ(platform.ReadPointer().buttons, 1);
  platform.HidePointer();
  PushButton(false, SDL_BUTTON_LEFT, WindowX(5), WindowY(5));
  platform.ShowPointer();
  PushButton(true, SDL_BUTTON_LEFT, WindowX(9), WindowY(9));
  PushButton(false, SDL_BUTTON_LEFT, WindowX(9), WindowY(9));
  std::vector<int16_t> readings;
  for (int i = 0; i < 3; ++i) readings.push_back(platform.ReadPointer().buttons);
  EXPECT_EQ(readings, (std::vector<int16_t>{0, 1, 0}));
}

TEST_F(SdlPlatformTest, KeyPressesAreKeptForTakeKey) {
  struct Case {
    const char* name;
    SDL_Keycode key;
    uint16_t modifiers;
    bool repeat;
    bool kept;
  };
  const Case cases[] = {
      {"a letter", SDLK_a, KMOD_NONE, false, true},
      {"an auto-repeat", SDLK_a, KMOD_NONE, true, true},
      {"Enter", SDLK_RETURN, KMOD_NONE, false, true},
      {"a shifted letter", SDLK_b, KMOD_LSHIFT, false, true},
      {"Shift alone", SDLK_LSHIFT, KMOD_LSHIFT, false, false},
      {"Ctrl alone", SDLK_RCTRL, KMOD_RCTRL, false, false},
      {"Caps Lock", SDLK_CAPSLOCK, KMOD_NONE, false, false},
  };
  for (const Case& c : cases) {
    PushKey(c.key, c.modifiers, c.repeat);
    EXPECT_EQ(platform.TakeKey(), c.kept) << c.name;
    EXPECT_FALSE(platform.TakeKey()) << c.name << ": one press, one key";
  }
}

TEST_F(SdlPlatformTest, AltEnterTogglesTheWindowAndIsNoKeyPress) {
  ASSERT_NE(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN, 0u);
  PushKey(SDLK_RETURN, KMOD_LALT);
  EXPECT_FALSE(platform.TakeKey());
  EXPECT_EQ(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN, 0u);
  PushKey(SDLK_KP_ENTER, KMOD_RALT);
  EXPECT_FALSE(platform.TakeKey());
  EXPECT_NE(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN, 0u);
}

// The window's keys as desktop programs have them: F11 switches as Alt+Enter
// does, Esc leaves full screen and does nothing in a window, a key held down
// switches once; none of them is a key press for the program.
TEST_F(SdlPlatformTest, F11AndEscWorkTheWindowAndAreNoKeyPresses) {
  struct Step {
    const char* name;
    SDL_Keycode key;
    uint16_t modifiers;
    bool repeat;
    bool fullScreenAfter;
  };
  const Step steps[] = {
      {"F11 in full screen", SDLK_F11, KMOD_NONE, false, false},
      {"F11 held", SDLK_F11, KMOD_NONE, true, false},
      {"F11 in a window", SDLK_F11, KMOD_NONE, false, true},
      {"Esc in full screen", SDLK_ESCAPE, KMOD_NONE, false, false},
      {"Esc in a window", SDLK_ESCAPE, KMOD_NONE, false, false},
      {"Alt+Enter in a window", SDLK_RETURN, KMOD_LALT, false, true},
      {"Esc held", SDLK_ESCAPE, KMOD_NONE, true, true},
      {"Shift+Esc", SDLK_ESCAPE, KMOD_LSHIFT, false, false},
  };
  ASSERT_NE(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN, 0u);
  for (const Step& step : steps) {
    PushKey(step.key, step.modifiers, step.repeat);
    EXPECT_FALSE(platform.TakeKey()) << step.name;
    EXPECT_EQ((SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0, step.fullScreenAfter)
        << step.name;
  }
}

// The buffer holds 15 keys, as a PC's keyboard buffer does: the 16th and
// later keys typed while nobody takes them are lost.
TEST_F(SdlPlatformTest, KeysNobodyTakesFillABufferOfFifteen) {
  constexpr int kBufferedKeys = 15;
  for (const int typed : {1, kBufferedKeys - 1, kBufferedKeys, kBufferedKeys + 1, 100}) {
    for (int i = 0; i < typed; ++i) PushKey(SDLK_x);
    int taken = 0;
    while (platform.TakeKey()) ++taken;
    EXPECT_EQ(taken, std::min(typed, kBufferedKeys)) << typed << " keys typed";
  }
}

TEST_F(SdlPlatformTest, QuitComesFromSdlQuitAndFromClosingTheWindow) {
  for (const bool closeWindow : {false, true}) {
    SdlPlatform other;
    platform.RestoreDisplayMode();
    ASSERT_TRUE(other.SetDisplayMode());
    EXPECT_FALSE(other.QuitRequested());
    SDL_Event event;
    SDL_zero(event);
    if (closeWindow) {
      event.type = SDL_WINDOWEVENT;
      event.window.event = SDL_WINDOWEVENT_CLOSE;
    } else {
      event.type = SDL_QUIT;
    }
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    EXPECT_TRUE(other.QuitRequested()) << (closeWindow ? "window closed" : "SDL_QUIT");
    other.RestoreDisplayMode();
    ASSERT_TRUE(platform.SetDisplayMode());
  }
}

TEST_F(SdlPlatformTest, AFloodOfWakesLeavesOneEventAndEndsTheWait) {
  constexpr int kWakes = 10000;
  std::thread waker([this] {
    for (int i = 0; i < kWakes; ++i) platform.Wake();
  });
  waker.join();
  EXPECT_EQ(CountPendingWakes(), 1);
  platform.WaitForActivity(display);  // would sleep for ever without the event
  EXPECT_EQ(CountPendingWakes(), 0);
  platform.Wake();  // taken, so the next wake pushes again
  EXPECT_EQ(CountPendingWakes(), 1);
}

TEST_F(SdlPlatformTest, WaitReturnsAtOnceWhileButtonChangesArePending) {
  ShowPointerAndTakeItsReading();
  PushButton(true, SDL_BUTTON_LEFT, WindowX(1), WindowY(1));
  PushButton(false, SDL_BUTTON_LEFT, WindowX(1), WindowY(1));
  EXPECT_EQ(platform.ReadPointer().buttons, 1);
  platform.WaitForActivity(display);  // the release is still to be read
  EXPECT_EQ(platform.ReadPointer().buttons, 0);
}

TEST_F(SdlPlatformTest, WakesBeforeTheWindowOpensOrAfterItClosesAreHarmless) {
  SdlPlatform closed;
  closed.Wake();
  platform.RestoreDisplayMode();
  platform.Wake();
  platform.RestoreDisplayMode();
  ASSERT_TRUE(platform.SetDisplayMode());
  platform.Wake();
  EXPECT_EQ(CountPendingWakes(), 1);
}

TEST(SdlPlatformDisplay, AnInvisibleDriverSdlFellBackToIsNoDisplay) {
  unsetenv("SDL_VIDEODRIVER");
  // What SDL does when it finds no display, forced through the hint so that
  // no real display on this machine interferes.
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
  SdlPlatform platform;
  EXPECT_FALSE(platform.SetDisplayMode());
  SDL_ResetHint(SDL_HINT_VIDEODRIVER);
  SDL_Quit();
}

// From the first to the last loud sample, in samples.
std::size_t LoudSpan(const std::vector<int16_t>& samples) {
  std::size_t first = samples.size();
  std::size_t last = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (std::abs(samples[i]) > 1000) {
      first = std::min(first, i);
      last = i;
    }
  }
  return first < samples.size() ? last - first + 1 : 0;
}

// 64 ticks at 48 kHz are 5273.3 samples; a span runs from the first edge's
// rise to the last edge's, within a tick (82.4 samples) of that.
constexpr double kPreviewSamples = 5273.3;
constexpr double kTickSamples = 82.4;

// The sound device sleeps after a stretch without sound and wakes for the
// next note, which sounds whole. SDL's disk driver records what the device
// plays; it starts its file afresh whenever the device opens.
class SdlAudioSleepTest : public ::testing::Test {
 protected:
  using Clock = std::chrono::steady_clock;

  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", recording.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove(recording, ignored);
  }

  uintmax_t RecordedBytes() const {
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(recording, error);
    return error ? 0 : size;
  }

  // Polls until `done` holds, for at most 20 s.
  template <typename Condition>
  static bool Await(Condition done) {
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  // The file has stopped growing for 300 ms, 60 of the device's buffers: the
  // device is closed.
  bool AwaitSleep() const {
    uintmax_t seen = RecordedBytes();
    int still = 0;
    return Await([&] {
      const uintmax_t now = RecordedBytes();
      still = now == seen ? still + 1 : 0;
      seen = now;
      return still >= 30;
    });
  }

  // From the first to the last loud sample of the recording, in samples.
  std::size_t LoudSpan() const {
    std::ifstream in(recording, std::ios::binary);
    std::vector<int16_t> samples;
    int16_t sample = 0;
    while (in.read(reinterpret_cast<char*>(&sample), sizeof sample)) samples.push_back(sample);
    return zivolo::testing::LoudSpan(samples);
  }

  std::string recording = (std::filesystem::temp_directory_path() /
                           ("zivolo-sleep-test-" + std::to_string(getpid()) + ".raw"))
                              .string();
};

TEST_F(SdlAudioSleepTest, TheDeviceSleepsAtRestAndTheNextNoteSoundsWhole) {
  std::atomic<int> changes{0};
  SdlAudio audio([&changes] { ++changes; }, std::chrono::milliseconds(200));
  MusicPlayer player(audio.Queue());
  player.play("MB L16 O2 C");
  ASSERT_TRUE(Await([&] { return !audio.Queue().Running(); }));
  ASSERT_TRUE(AwaitSleep()) << "the device never slept";
  const int changesAsleep = changes.load();

  player.play("MB L16 O2 E");  // 64 ticks of 330 Hz, 9 of silence
  ASSERT_TRUE(Await([&] { return !audio.Queue().Running(); })) << "the device never woke";
  ASSERT_TRUE(AwaitSleep());
  EXPECT_NEAR(static_cast<double>(LoudSpan()), kPreviewSamples, kTickSamples);
  // The start, the take and the stop of the second note.
  EXPECT_GE(changes.load() - changesAsleep, 3);
}

// A FIFO for SDL's disk driver, whose open blocks until someone reads it.
class BlockingDevice {
 public:
  BlockingDevice() {
    EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
  }
  ~BlockingDevice() {
    if (reader_.joinable()) reader_.join();
    std::filesystem::remove(path);
  }
  BlockingDevice(const BlockingDevice&) = delete;
  BlockingDevice& operator=(const BlockingDevice&) = delete;

  // From now on the FIFO is read, and what the device writes is kept until
  // it closes the FIFO.
  void StartReading() {
    reader_ = std::thread([this] {
      const int fd = open(path.c_str(), O_RDONLY);
      if (fd < 0) return;
      int16_t buffer[2048];
      ssize_t got = 0;
      while ((got = read(fd, buffer, sizeof buffer)) > 0) {
        heard_.insert(heard_.end(), buffer, buffer + got / static_cast<ssize_t>(sizeof(int16_t)));
      }
      close(fd);
    });
  }
  // Once the device has closed.
  const std::vector<int16_t>& Heard() {
    reader_.join();
    return heard_;
  }

  const std::string path = (std::filesystem::temp_directory_path() /
                            ("zivolo-blocked-open-" + std::to_string(getpid()) + ".fifo"))
                               .string();

 private:
  std::thread reader_;
  std::vector<int16_t> heard_;
};

// A device that takes a while to open (a server waking its sink) is not a
// device that does not answer: the note queued before the open waits for it
// and sounds whole, late rather than never, and nothing is said.
TEST(SdlAudioSlowOpen, TheNoteWaitsForTheDeviceAndSoundsWhole) {
  BlockingDevice device;
  ::testing::internal::CaptureStderr();
  {
    SdlAudio audio([] {}, std::chrono::milliseconds(200));
    MusicPlayer player(audio.Queue());
    player.play("MB L16 O2 E");  // 64 ticks of 330 Hz, 9 of silence
    // A second, as long as PulseAudio took to wake its suspended sink: far
    // longer than a running device ever pauses.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_TRUE(audio.Queue().Running()) << "the note did not wait for the device";
    device.StartReading();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (audio.Queue().Running() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(audio.Queue().Running());
  }
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(said.find("does not answer"), std::string::npos) << said;
  EXPECT_NEAR(static_cast<double>(LoudSpan(device.Heard())), kPreviewSamples, kTickSamples);
}

// A device whose open blocks for good (the disk driver's file is a FIFO
// nobody reads yet): after kStartBound the clock keeps the music's time from
// the moment it was asked to start, not from the moment it gave up waiting
// for the device, so the program goes on as if the note had been played.
TEST(SdlAudioBlockedOpen, TheClockKeepsTheTimeFromTheStart) {
  using Clock = std::chrono::steady_clock;
  BlockingDevice device;
  {
    SdlAudio audio([] {});
    MusicPlayer player(audio.Queue());
    const Clock::time_point start = Clock::now();
    player.play("MB L4 O2 C");  // 262 + 37 ticks: 513.2 ms
    while (audio.Queue().Running() && Clock::now() - start < std::chrono::seconds(5)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const auto took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // The note waits for the starting device until kStartBound; the clock
    // then renders from the start on, at once, in 10 ms blocks.
    EXPECT_GE(took, SdlAudio::kStartBound.count() - 10.0) << "the note did not wait";
    // Held back until the clock took over and then played by it, it would
    // end 513.2 ms later.
    EXPECT_LT(took, SdlAudio::kStartBound.count() + 513.2 / 2);
    // A reader lets the open return and takes what the device writes until
    // the device closes, so that the program can end.
    device.StartReading();
  }
}

}  // namespace
}  // namespace zivolo::testing
