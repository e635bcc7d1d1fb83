// The audio render path, as the audio callback runs it (the engine's Render,
// the player tick, the queue's change listener the program installs), must
// neither allocate nor lock while a song plays and the program's flow feeds
// it, waits on it and previews over it. A probe counts every malloc (which
// operator new calls), calloc, realloc and pthread mutex lock made on the
// rendering thread while it renders.
//
// This replaces malloc, which the sanitizers' allocators cannot share, so it
// is built without them.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "music/AudioEngine.h"
#include "music/ChangeSignal.h"
#include "music/EngineHandover.h"
#include "music/MusicPlayer.h"

extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* block, size_t size);

namespace {

thread_local bool probing = false;
std::atomic<int> allocations{0};
std::atomic<int> locks{0};

using MutexCall = int (*)(pthread_mutex_t*);

MutexCall Real(const char* name) {
  return reinterpret_cast<MutexCall>(dlsym(RTLD_NEXT, name));
}

void CountAllocation() {
  if (probing) allocations.fetch_add(1, std::memory_order_relaxed);
}

void CountLock() {
  if (probing) locks.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

extern "C" void* malloc(size_t size) {
  CountAllocation();
  return __libc_malloc(size);
}

extern "C" void* calloc(size_t count, size_t size) {
  CountAllocation();
  return __libc_calloc(count, size);
}

extern "C" void* realloc(void* block, size_t size) {
  CountAllocation();
  return __libc_realloc(block, size);
}

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex) {
  static const MutexCall real = Real("pthread_mutex_lock");
  CountLock();
  return real(mutex);
}

extern "C" int pthread_mutex_trylock(pthread_mutex_t* mutex) {
  static const MutexCall real = Real("pthread_mutex_trylock");
  CountLock();
  return real(mutex);
}

namespace zivolo {
namespace {

constexpr std::size_t kBufferFrames = 240;

TEST(AudioRealtimeProbe, CountsAnAllocationAndALockOnTheProbedThread) {
  allocations = 0;
  locks = 0;
  std::mutex mutex;
  std::thread([&] {
    probing = true;
    auto* block = new std::vector<int>(3);
    mutex.lock();
    mutex.unlock();
    probing = false;
    delete block;
  }).join();
  EXPECT_GE(allocations.load(), 1);
  EXPECT_GE(locks.load(), 1);
}

TEST(AudioRealtimeProbe, RenderingASongWhileTheProgramFeedsAndPreviewsNeitherAllocatesNorLocks) {
  AudioEngine engine(48000);
  EngineHandover handover(engine);  // what the device's callback calls
  NoteQueue& queue = engine.Queue();
  ChangeSignal signal;
  signal.ListenTo(queue);
  MusicPlayer player(queue);
  player.SetDiagnosticsStream(nullptr);

  allocations = 0;
  locks = 0;
  std::atomic<bool> done{false};
  std::atomic<uint64_t> loudFrames{0};
  std::thread render([&] {
    std::vector<int16_t> buffer(kBufferFrames);
    while (!done.load()) {
      probing = true;
      handover.RenderForDevice(buffer.data(), buffer.size());
      probing = false;
      for (const int16_t sample : buffer) {
        if (sample != 0) loudFrames.fetch_add(1, std::memory_order_relaxed);
      }
      // Five times real time: 5 ms of sound a millisecond.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });

  // Playback fed one entry at a time, as the playback step feeds it, with
  // previews waiting in the foreground over it and one text too long for the
  // queue.
  const char* const song[] = {"L16o2C ", "L16o2E ", "L16o2G ", "L32o3C "};
  int fed = 0;
  for (int round = 0; round < 40; ++round) {
    while (player.queuedNotes() != 0) signal.WaitFor(std::chrono::milliseconds(50));
    player.play(std::string("MB") + song[fed++ % 4]);
    if (round % 8 == 3) {
      player.play("L16");
      player.play("mf");
      player.play("o1A ");
    }
    if (round == 20) player.play("MB L64 O2 CDEFGABCDEFGABCDEFGAB");
  }
  player.play("mf");
  done = true;
  render.join();

  EXPECT_EQ(allocations.load(), 0) << "allocations on the audio thread";
  EXPECT_EQ(locks.load(), 0) << "mutex locks on the audio thread";
  EXPECT_GT(loudFrames.load(), 48000u) << "the song did sound";
}

}  // namespace
}  // namespace zivolo
