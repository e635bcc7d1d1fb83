#include "platform/HangupWatch.h"

#include <pthread.h>
#include <signal.h>

#include <utility>

namespace zivolo {

namespace {

sigset_t HangupOnly() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

HangupWatch::HangupWatch(std::function<void()> onHangup) : onHangup_(std::move(onHangup)) {
  struct sigaction current {};
  if (::sigaction(SIGHUP, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) return;
  const sigset_t hangup = HangupOnly();
  if (::pthread_sigmask(SIG_BLOCK, &hangup, nullptr) != 0) return;
  thread_ = std::thread([this] { Watch(); });
}

HangupWatch::~HangupWatch() {
  if (!thread_.joinable()) return;
  stopping_.store(true);
  // The watching thread takes this one too, and then sees it is to stop.
  ::pthread_kill(thread_.native_handle(), SIGHUP);
  thread_.join();
}

void HangupWatch::Watch() {
  const sigset_t hangup = HangupOnly();
  for (;;) {
    int signal = 0;
    if (::sigwait(&hangup, &signal) != 0) return;  // only for a bad set
    if (stopping_.load()) return;
    onHangup_();
  }
}

}  // namespace zivolo
