// The note queue: a first-in first-out ring of 38 timed tones that the player
// tick (1193180 / 2048 Hz) drains to a ToneOutput independently of the program.
//
// One producer (the program's flow, through MusicPlayer) and one consumer (the
// tick, on the audio thread) share the ring and the counters `waitingNotes` and
// `ticksLeft`; nothing else is shared. The tick never blocks and never
// allocates. An entry is counted in `waitingNotes` before the tick can see it,
// so the count never wraps below zero.
//
// Every ToneOutput call is made from Tick(), so an output never sees two
// threads. Starting and stopping are requests in the shared state word that the
// next tick carries out: StartOutput() makes the next tick switch the speaker on
// and take the first entry; StopAtProgramEnd() drops the queue at once (the
// counters read 0 and nothing more is taken) and the next tick switches the
// speaker off.
//
// The program-side calls (Add, StartOutput, the waits, StopAtProgramEnd, the
// setters) belong to one thread; Tick() to one other (or the same) thread at a
// time; the readers may be called from anywhere.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

#include "music/ChangeSignal.h"
#include "music/TimerClock.h"
#include "music/ToneOutput.h"

namespace zivolo {

inline constexpr int kQueueCapacity = 38;

enum class EntryKind : uint8_t { kCounted, kGap };

struct QueueEntry {
  EntryKind kind = EntryKind::kCounted;
  uint16_t ticks = 0;      // 1..65535 (an entry of 0 ticks lasts one)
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
  // Busy while `waitingNotes` >= 2 or `ticksLeft` >= 2 (one consistent read).
  bool Busy() const;
  // Waits, without spinning, until the tick has left the queue not busy: the
  // first tick after the call in which Busy() is false ends the wait, even
  // when the tick has made the queue busy again by the time this thread runs
  // (the audio callback runs several ticks back to back). A busy queue whose
  // output is stopped would never drain, so the output is started first.
  void WaitWhileBusy();
  // Ends every wait of the program's flow on this queue, now and from now on:
  // a full queue's Add returns at once without adding, and WaitWhileBusy
  // returns. For a program that is ending (a quit request, a signal) while it
  // waits for the music; callable from any thread but the tick's.
  void EndWaits();
  bool WaitsEnded() const { return waitsEnded_.load(std::memory_order_acquire); }
  // Program end: the queue is dropped at once (Running() false, counters 0,
  // nothing more taken) and the next tick switches the speaker off, if it was
  // on. Entries added afterwards stay queued until the next StartOutput().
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
  // While the program's flow blocks in a wait, `check` runs on its thread
  // every kWaitCheckPeriod; it may call EndWaits(). This is how a wait hears
  // what only that thread can see (a window closed, its events unread).
  static constexpr std::chrono::milliseconds kWaitCheckPeriod{40};
  void SetWaitCheck(std::function<void()> check);
  // Called from the tick whenever `waitingNotes` goes down or the output stops,
  // so a sleeping main loop can wake up, and from StartOutput() when it asks
  // a stopped output to start, so a sleeping clock can wake up. It runs on
  // the audio thread: it must not block, lock or allocate. Set it before the
  // tick starts running: the tick reads it without a lock.
  void SetChangeListener(void (*listener)(void* context), void* context);

 private:
  // The ring, the counters and the output state live in one 32-bit word, so
  // that an add, a take, a start and a stop are each one atomic step and the
  // waits can block on that word. `ticksLeft` itself changes on every tick and
  // has a word of its own; the state word keeps only whether it is 2 or more.
  // The layout is in NoteQueue.cpp.
  using StateWord = uint32_t;
  enum class OutputState : uint8_t { kStopped, kStartRequested, kRunning, kStopRequested };

  static OutputState OutputOf(StateWord word);
  static StateWord WithOutput(StateWord word, OutputState state);
  static bool IsRunning(StateWord word);
  static bool IsBusy(StateWord word);
  // `after`, with the not-busy epoch moved on if the step from `before` to it
  // leaves the queue not busy.
  static StateWord NoteLeavingBusy(StateWord before, StateWord after);

  // The tick's steps. Each commits with one compare-exchange on the state word
  // and returns false, with `word` reloaded, when the program changed it first.
  bool TryStart(StateWord& word);
  bool TryStop(StateWord& word);
  bool TryTake(StateWord& word);
  // Counts the sounding entry down; true while it still sounds.
  bool CountDown(StateWord& word);
  void Notify(bool tellListener);
  void TellListener();
  void WaitForChange(StateWord seen);

  ToneOutput& output_;
  // Each entry is packed into one word so that a tick racing a drop at program
  // end reads a whole (and then discarded) entry, never a torn one.
  std::atomic<uint64_t> entries_[kQueueCapacity] = {};
  std::atomic<StateWord> state_{0};
  std::atomic<uint16_t> ticksLeft_{0};
  bool speakerOn_ = false;  // the tick's own: what it last told the output
  std::function<void()> waitHook_;
  std::function<void()> waitCheck_;
  std::atomic<bool> waitsEnded_{false};
  // Raised by every change of the state word that a wait looks for, and by
  // EndWaits(): the program's flow sleeps on it.
  ChangeSignal changed_;
  std::atomic<void (*)(void*)> listener_{nullptr};
  std::atomic<void*> listenerContext_{nullptr};
};

}  // namespace zivolo
