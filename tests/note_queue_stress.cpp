// The note queue with a real producer thread and a real tick thread: no entry
// is lost, doubled or reordered, every entry sounds exactly its ticks, the
// counters stay whole and in range, and the blocking waits always wake up.
// Run under ThreadSanitizer by the test script.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "music/NoteQueue.h"
#include "music/ToneOutput.h"

namespace zivolo {
namespace {

constexpr uint32_t kEntries = 1'000'000;

// The i-th entry of the run: short, mixed kinds, its index in the frequency.
QueueEntry EntryNumber(uint32_t i) {
  return QueueEntry{i % 3 == 2 ? EntryKind::kGap : EntryKind::kCounted,
                    static_cast<uint16_t>(1 + i % 2), static_cast<uint16_t>(i & 0xFFFF)};
}

// Checks, on the tick thread, that the output hears the entries in order and
// each for exactly its ticks. Only the tick thread touches it until joined.
class CheckingOutput final : public ToneOutput {
 public:
  explicit CheckingOutput(bool checkEntries) : checkEntries_(checkEntries) {}
  void SpeakerOn() override {
    if (on_) ++faults;
    on_ = true;
  }
  void SetFrequency(uint16_t frequencyHz) override {
    if (!on_) ++faults;
    EndCurrent();
    if (checkEntries_ && frequencyHz != (heard & 0xFFFF)) ++faults;
    currentTicks_ = EntryNumber(heard).ticks;
    currentStart_ = now;
    sounding_ = true;
    ++heard;
  }
  void SpeakerOff() override {
    if (!on_) ++faults;
    on_ = false;
    EndCurrent();
    ++stops;
  }

  bool On() const { return on_; }

  uint64_t now = 0;
  uint32_t heard = 0;
  uint32_t stops = 0;
  uint32_t faults = 0;

 private:
  void EndCurrent() {
    if (checkEntries_ && sounding_ && now - currentStart_ != currentTicks_) ++faults;
    sounding_ = false;
  }

  bool checkEntries_ = true;
  bool on_ = false;
  bool sounding_ = false;
  uint64_t currentStart_ = 0;
  uint16_t currentTicks_ = 0;
};

class TickThread {
 public:
  TickThread(NoteQueue& queue, CheckingOutput& output) : queue_(queue), output_(output) {
    thread_ = std::thread([this] { Run(); });
  }
  ~TickThread() { Join(); }
  void Join() {
    done_.store(true);
    if (thread_.joinable()) thread_.join();
  }
  uint32_t rangeFaults = 0;  // read after Join

 private:
  void Run() {
    while (!done_.load(std::memory_order_relaxed)) {
      ++output_.now;
      queue_.Tick();
      if (queue_.WaitingNotes() > kQueueCapacity) ++rangeFaults;
      if (!queue_.Running()) std::this_thread::yield();
    }
  }

  NoteQueue& queue_;
  CheckingOutput& output_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// A small deterministic generator, so a failure can be replayed.
class Lcg {
 public:
  uint32_t Next(uint32_t bound) {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state_ >> 33) % bound;
  }

 private:
  uint64_t state_ = 12345;
};

void WaitUntilStopped(const NoteQueue& queue) {
  while (queue.Running()) std::this_thread::yield();
}

TEST(NoteQueueStress, MillionEntriesThroughProducerAndTick) {
  CheckingOutput output(true);
  NoteQueue queue(output);
  std::atomic<uint32_t> listenerCalls{0};
  queue.SetChangeListener(
      [](void* calls) { static_cast<std::atomic<uint32_t>*>(calls)->fetch_add(1); },
      &listenerCalls);
  TickThread ticker(queue, output);

  Lcg random;
  uint32_t producerFaults = 0;
  uint32_t stranded = 0;
  uint32_t next = 0;
  while (next < kEntries) {
    // Batches like play() calls: some fit, some block on the full queue.
    const uint32_t batch = std::min(kEntries - next, 1 + random.Next(90));
    for (uint32_t i = 0; i < batch; ++i) {
      queue.Add(EntryNumber(next++));
      if (queue.WaitingNotes() > kQueueCapacity) ++producerFaults;
    }
    queue.StartOutput();
    switch (random.Next(8)) {
      case 0:
        queue.WaitWhileBusy();
        // Busy can come back when the tick takes a long entry, but only the
        // producer raises the count.
        if (queue.WaitingNotes() > 1) ++producerFaults;
        break;
      case 1:
        // Whenever the output is seen stopped after a start, the tick must
        // have drained everything: nothing may be stranded.
        WaitUntilStopped(queue);
        if (queue.WaitingNotes() != 0) ++stranded;
        break;
      default:
        break;
    }
  }
  WaitUntilStopped(queue);
  const uint16_t waitingAtEnd = queue.WaitingNotes();
  ticker.Join();

  EXPECT_EQ(output.heard, kEntries);
  EXPECT_EQ(output.faults, 0u) << "order, duration or speaker-state faults";
  EXPECT_EQ(producerFaults, 0u);
  EXPECT_EQ(ticker.rangeFaults, 0u);
  EXPECT_EQ(stranded, 0u);
  EXPECT_EQ(waitingAtEnd, 0);
  EXPECT_GE(listenerCalls.load(), kEntries * 2 / 3) << "one call per counted entry at least";
}

TEST(NoteQueueStress, StopAtProgramEndWhileTicking) {
  CheckingOutput output(false);  // a stop cuts the sounding entry short
  NoteQueue queue(output);
  TickThread ticker(queue, output);
  Lcg random;
  uint32_t faults = 0;
  for (int round = 0; round < 2000; ++round) {
    for (uint32_t i = 0, n = 1 + random.Next(60); i < n; ++i) {
      queue.Add({EntryKind::kCounted, 3, 440});
    }
    queue.StartOutput();
    for (uint32_t spin = random.Next(200); spin > 0; --spin) std::this_thread::yield();
    queue.StopAtProgramEnd();
    if (queue.Running() || queue.WaitingNotes() != 0 || queue.TicksLeft() != 0 || queue.Busy()) {
      ++faults;
    }
  }
  // One last entry played out shows the tick has carried out the last stop.
  queue.Add({EntryKind::kCounted, 1, 440});
  queue.StartOutput();
  WaitUntilStopped(queue);
  ticker.Join();
  EXPECT_EQ(faults, 0u);
  EXPECT_EQ(output.faults, 0u) << "speaker switched on twice or off twice";
  EXPECT_FALSE(output.On());
}

}  // namespace
}  // namespace zivolo
