// A wake-up that the audio thread can give: the note queue's change listener
// raises it from the tick, and another thread sleeps on it. Raising never
// blocks, locks or allocates (an atomic exchange, and at most one semaphore
// post, a futex wake, per wake-up taken), so it is safe on a real-time
// callback; a flood of raises before anyone looks is one wake-up.
#pragma once

#include <atomic>
#include <chrono>
#include <semaphore>

namespace zivolo {

class NoteQueue;

class ChangeSignal {
 public:
  // Makes this `queue`'s change listener. Call before the tick runs.
  void ListenTo(NoteQueue& queue);

  // From any thread, real-time safe.
  void Raise();
  // The waiting side, one thread: each clears the signal when it takes it.
  // True if it was raised since it was last taken; never blocks for long.
  bool Take();
  void Wait();
  // False if `timeout` passed without a raise.
  bool WaitFor(std::chrono::milliseconds timeout);

 private:
  std::atomic<bool> raised_{false};
  // One post for every time `raised_` went from false to true.
  std::counting_semaphore<> posted_{0};
};

}  // namespace zivolo
