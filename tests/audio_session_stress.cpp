// A playing session as the program runs it, on three threads: the audio
// thread renders the engine in bursts of 240 frames; a waker thread sleeps on
// the queue's ChangeSignal and wakes the main loop; the main loop sleeps until
// woken, feeds playback one entry whenever no note waits, and now and then
// previews a note in the foreground. Run under ThreadSanitizer by the test
// script: no data race, and no lost wake-up (the loop would sleep in vain).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/AudioSessionRig.h"

namespace zivolo {
namespace {

// The main loop's sleep and its Wake, as a platform gives them.
class MainLoopWait {
 public:
  void Wake() {
    {
      std::lock_guard lock(mutex_);
      woken_ = true;
    }
    wake_.notify_one();
  }
  // False if nothing woke it within `timeout`.
  bool Sleep(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    const bool woken = wake_.wait_for(lock, timeout, [this] { return woken_; });
    woken_ = false;
    return woken;
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool woken_ = false;
};

TEST(AudioSessionStress, PlaybackWithPreviewsThroughTheWaker) {
  testing::AudioSessionRig rig;
  MusicPlayer& player = rig.player;
  MainLoopWait mainLoop;

  rig.StartAudio(240, std::chrono::microseconds(500));
  std::atomic<int> wakes{0};
  std::thread waker([&] {
    for (;;) {
      rig.signal.Wait();
      if (rig.Stopping()) return;
      ++wakes;
      mainLoop.Wake();
    }
  });

  const char* const song[] = {"L32o2C ", "L32o2E ", "L32o2G ", "L64o3C "};
  int fed = 0;
  int sleptInVain = 0;
  while (fed < 400) {
    if (player.queuedNotes() == 0) {
      player.play(std::string("MB") + song[fed++ % 4]);
      if (fed % 50 == 0) {
        player.play("L16");
        player.play("mf");
        player.play("o1A ");
      }
      continue;
    }
    // A wake-up lost would leave the loop asleep with nothing waiting.
    if (!mainLoop.Sleep(std::chrono::seconds(2))) ++sleptInVain;
  }
  player.play("mf");
  rig.StopAudio();
  rig.signal.Raise();
  waker.join();

  EXPECT_EQ(sleptInVain, 0) << "the main loop was not woken when the queue ran low";
  EXPECT_GE(wakes.load(), 400);
}

}  // namespace
}  // namespace zivolo
