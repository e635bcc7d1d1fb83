// The note queue: a first-in first-out ring of 38 timed tones that the player
// tick (1193180 / 2048 Hz) drains to a ToneOutput independently of the program.
//
// One producer (the program's flow, through MusicPlayer) and one consumer (the
// tick, on the audio thread) share the ring and the counters `waitingNotes` and
// `ticksLeft`; nothing else is shared. The tick never blocks and never
// allocates. An entry is counted in `waitingNotes` before the tick can see it,
// so the count never wraps below zero.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "music/ToneOutput.h"

namespace zivolo {

inline constexpr int kQueueCapacity = 38;
inline constexpr uint32_t kClockHz = 1193180;  // the PC's timer clock
inline constexpr uint32_t kClocksPerTick = 2048;

enum class EntryKind : uint8_t { kCounted, kGap };

struct QueueEntry {
  EntryKind kind = EntryKind::kCounted;
  uint16_t ticks = 0;
  uint16_t frequency = 0;  // Hz; 0 is silence
  friend bool operator==(const QueueEntry&, const QueueEntry&) = default;
};

class NoteQueue {
 public:
  explicit NoteQueue(ToneOutput& output);

  // Puts an entry at the tail; a counted entry adds one to `waitingNotes`. When
  // the queue is full the output is started and the call waits until the tick
  // has taken an entry.
  void Add(const QueueEntry& entry);
  // If the output is not running: speaker on, tick running. The first entry is
  // taken by the first tick after this.
  void StartOutput();
  // Busy while `waitingNotes` >= 2 or `ticksLeft` >= 2.
  bool Busy() const;
  // Waits, without spinning, until Busy() is false.
  void WaitWhileBusy();
  // Program end: silence at once, everything queued dropped.
  void StopAtProgramEnd();

  uint16_t WaitingNotes() const;
  uint16_t TicksLeft() const;
  bool Running() const;

  // One player tick. Called by whatever keeps time (the audio callback, a
  // timer thread, an offline renderer or a test); does nothing while stopped.
  void Tick();

  // How the program's flow waits for the tick (full queue, foreground wait).
  // The default blocks on the counters; a test that drives the tick by hand
  // installs a function that runs ticks instead.
  void SetWaitHook(std::function<void()> waitOnce);
  // Called from the tick whenever `waitingNotes` goes down or the output stops,
  // so a sleeping main loop can wake up. Must not block.
  void SetChangeListener(void (*listener)(void* context), void* context);

 private:
  // (members are the implementer's)
};

}  // namespace zivolo
