// SIGHUP taken by a thread of its own and handed to a callback; ignored when
// it was ignored at the start. Each case runs in a child process, whose
// signal mask and dispositions it changes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/HangupWatch.h"

namespace zivolo {
namespace {

// The child's exit status, or -1 (and what killed it) when it did not exit.
int RunInChild(const std::function<int()>& body, int* killedBy = nullptr) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) ::_exit(body());
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return -1;
  if (WIFSIGNALED(status) && killedBy != nullptr) *killedBy = WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(HangupWatchTest, ASighupReachesTheCallbackAndNothingElse) {
  int killedBy = 0;
  const int status = RunInChild(
      [] {
        std::atomic<int> hangups{0};
        {
          HangupWatch watch([&hangups] { hangups.fetch_add(1); });
          if (!watch.Watching()) return 2;
          // From another thread too: whichever thread the signal comes to.
          std::thread([] { ::kill(::getpid(), SIGHUP); }).join();
          // A generous deadline for a loaded machine; no speed is measured.
          const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
          while (hangups.load() == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }
        return hangups.load() == 1 ? 0 : 1;
      },
      &killedBy);
  EXPECT_EQ(killedBy, 0) << "the signal killed the process";
  EXPECT_EQ(status, 0) << "2: not watching; 1: the callback did not run once";
}

TEST(HangupWatchTest, IgnoredAtTheStartStaysIgnored) {
  int killedBy = 0;
  const int status = RunInChild(
      [] {
        ::signal(SIGHUP, SIG_IGN);
        std::atomic<int> hangups{0};
        HangupWatch watch([&hangups] { hangups.fetch_add(1); });
        if (watch.Watching()) return 2;
        ::kill(::getpid(), SIGHUP);
        return hangups.load() == 0 ? 0 : 1;
      },
      &killedBy);
  EXPECT_EQ(killedBy, 0) << "the signal killed the process";
  EXPECT_EQ(status, 0) << "2: watching an ignored signal";
}

}  // namespace
}  // namespace zivolo
