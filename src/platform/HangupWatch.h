// SIGHUP, sent when the terminal that started the program goes away, ends
// the program as closing its window does, rather than killing it outright.
//
// The signal is blocked in every thread and taken by a thread of its own
// (sigwait), which calls `onHangup` there: no code runs in a signal handler,
// and the main loop hears of it as of anything another thread tells it. A
// program started with SIGHUP ignored (nohup) keeps ignoring it.
//
// Construct it before any other thread starts, so that every thread inherits
// the blocked signal.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace zivolo {

class HangupWatch {
 public:
  // `onHangup` runs on the watching thread; it must be safe to call from
  // there (for example: set a flag and wake the main loop).
  explicit HangupWatch(std::function<void()> onHangup);
  // Stops the watching thread.
  ~HangupWatch();
  HangupWatch(const HangupWatch&) = delete;
  HangupWatch& operator=(const HangupWatch&) = delete;

  // False when SIGHUP was ignored at the start, or could not be watched.
  bool Watching() const { return thread_.joinable(); }

 private:
  void Watch();

  std::function<void()> onHangup_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace zivolo
