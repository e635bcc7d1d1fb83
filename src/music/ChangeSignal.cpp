/*
 * Folds bursts of queue changes into one wake-up: Raise posts the semaphore only when it turns the
 * flag from false to true. Take polls, while Wait and WaitFor block until a post arrives.
 */
#include "music/ChangeSignal.h"

#include "music/NoteQueue.h"

namespace zivolo {

void ChangeSignal::ListenTo(NoteQueue& queue) {
  queue.SetChangeListener([](void* self) { static_cast<ChangeSignal*>(self)->Raise(); }, this);
}

void ChangeSignal::Raise() {
  if (!raised_.exchange(true, std::memory_order_acq_rel)) {
    posted_.release();
  }
}

bool ChangeSignal::Take() {
  if (!raised_.exchange(false, std::memory_order_acq_rel)) {
    return false;
  }
  // The raise that set the flag posts right after it.
  posted_.acquire();
  return true;
}

void ChangeSignal::Wait() {
  posted_.acquire();
  // Cleared only after the post is taken, so raises made before that add no second one.
  raised_.exchange(false, std::memory_order_acq_rel);
}

bool ChangeSignal::WaitFor(std::chrono::milliseconds timeout) {
  if (!posted_.try_acquire_for(timeout)) {
    return false;
  }
  raised_.exchange(false, std::memory_order_acq_rel);
  return true;
}

}  // namespace zivolo
