// A note queue whose tick is driven by hand, with a tone output that records
// what it is told and in which tick. The queue's waits run ticks through the
// wait hook, so players and queues can be tested on one thread.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "music/NoteQueue.h"
#include "music/ToneOutput.h"

namespace zivolo {

// How gtest shows an entry in a failure message.
inline void PrintTo(const QueueEntry& e, std::ostream* out) {
  *out << (e.kind == EntryKind::kCounted ? "counted " : "gap ") << e.ticks << "t " << e.frequency
       << "Hz";
}

namespace musictest {

enum class ToneCall : uint8_t { kOn, kFrequency, kOff };

struct ToneEvent {
  ToneCall call = ToneCall::kOn;
  uint16_t frequency = 0;
  uint64_t tick = 0;  // the number of the tick that made the call, from 1
  friend bool operator==(const ToneEvent&, const ToneEvent&) = default;
};

class RecordingToneOutput final : public ToneOutput {
 public:
  void SpeakerOn() override { events.push_back({ToneCall::kOn, 0, now}); }
  void SetFrequency(uint16_t frequencyHz) override {
    events.push_back({ToneCall::kFrequency, frequencyHz, now});
  }
  void SpeakerOff() override { events.push_back({ToneCall::kOff, 0, now}); }

  uint64_t now = 0;
  std::vector<ToneEvent> events;
};

// One entry as the output heard it: taken in tick `start`.
struct TakenEntry {
  QueueEntry entry;
  uint64_t start = 0;
  friend bool operator==(const TakenEntry&, const TakenEntry&) = default;
};

class TickedQueue {
 public:
  static constexpr uint64_t kTickLimit = 1'000'000;  // a runaway test ends here

  // Whenever the program's flow waits, `burst` ticks run before it looks
  // again: 1 is the tick one at a time, more is the audio callback running
  // a buffer's ticks back to back.
  explicit TickedQueue(uint64_t burst = 1) {
    queue.SetWaitHook([this, burst] { Ticks(burst); });
  }
  TickedQueue(const TickedQueue&) = delete;
  TickedQueue& operator=(const TickedQueue&) = delete;

  // One tick; notes which entry it took (counted if `waitingNotes` went down:
  // nothing else runs during a hand-driven tick).
  void Tick() {
    ++ticks;
    output.now = ticks;
    const uint16_t waitingBefore = queue.WaitingNotes();
    const std::size_t eventsBefore = output.events.size();
    queue.Tick();
    for (std::size_t i = eventsBefore; i < output.events.size(); ++i) {
      const ToneEvent& event = output.events[i];
      if (event.call == ToneCall::kFrequency) {
        CloseLast(ticks);
        const EntryKind kind =
            queue.WaitingNotes() < waitingBefore ? EntryKind::kCounted : EntryKind::kGap;
        taken.push_back({QueueEntry{kind, 0, event.frequency}, ticks});
      } else if (event.call == ToneCall::kOff) {
        CloseLast(ticks);
      }
    }
  }

  void Ticks(uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
      Tick();
    }
  }

  void RunUntilStopped() {
    while (queue.Running() && ticks < kTickLimit) {
      Tick();
    }
  }

  // Every entry taken so far whose end has been seen, with its ticks.
  std::vector<QueueEntry> Heard() const {
    std::vector<QueueEntry> heard;
    for (const TakenEntry& t : taken) {
      if (t.entry.ticks != 0) {
        heard.push_back(t.entry);
      }
    }
    return heard;
  }

  RecordingToneOutput output;
  NoteQueue queue{output};
  uint64_t ticks = 0;
  std::vector<TakenEntry> taken;

 private:
  void CloseLast(uint64_t now) {
    if (!taken.empty() && taken.back().entry.ticks == 0) {
      taken.back().entry.ticks = static_cast<uint16_t>(now - taken.back().start);
    }
  }
};

inline void PrintTo(const TakenEntry& t, std::ostream* out) {
  PrintTo(t.entry, out);
  *out << " from tick " << t.start;
}

inline void PrintTo(const ToneEvent& e, std::ostream* out) {
  static constexpr const char* kCalls[] = {"on", "frequency", "off"};
  *out << kCalls[static_cast<int>(e.call)] << '(' << e.frequency << ")@" << e.tick;
}

}  // namespace musictest
}  // namespace zivolo
