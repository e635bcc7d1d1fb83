#include "shell/StderrLog.h"

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <mutex>
#include <streambuf>
#include <utility>

namespace zivolo {

namespace {

std::string DroppedNote(std::size_t dropped) {
  if (dropped == 0) return {};
  return "zivolo: " + std::to_string(dropped) + (dropped == 1 ? " line" : " lines") +
         " dropped while stderr was blocked\n";
}

}  // namespace

// Shared by the log and its writing thread, which may outlive the log when
// stderr blocks at the end.
struct StderrLog::State {
  State(Writer writer, std::size_t capacity) : writer(std::move(writer)), capacity(capacity) {}

  struct Entry {
    std::string text;
    std::size_t droppedBefore = 0;  // lines dropped just before this one
  };

  void Post(std::string line) {
    {
      const std::lock_guard lock(mutex);
      if (queue.size() >= capacity) {
        ++dropped;
        return;
      }
      queue.push_back({std::move(line), std::exchange(dropped, 0)});
    }
    changed.notify_all();
  }

  bool Idle() const { return queue.empty() && dropped == 0 && !writing; }

  void Run() {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [this] { return !queue.empty() || dropped > 0 || ending; });
      if (queue.empty() && dropped == 0) return;  // ending, and nothing is left
      std::string text;
      if (!queue.empty()) {
        Entry entry = std::move(queue.front());
        queue.pop_front();
        text = DroppedNote(entry.droppedBefore) + entry.text;
      } else {
        // Lines were dropped after the last one kept: said once the queue
        // is written out.
        text = DroppedNote(std::exchange(dropped, 0));
      }
      writing = true;
      writeStart = std::chrono::steady_clock::now();
      changed.notify_all();  // the end times a write from its start
      lock.unlock();
      static_cast<void>(writer(text));  // a line stderr cannot take is lost
      lock.lock();
      writing = false;
      changed.notify_all();
    }
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Entry> queue;
  std::size_t dropped = 0;  // since the last line kept
  bool writing = false;
  std::chrono::steady_clock::time_point writeStart;  // of the write under way
  bool ending = false;
  const Writer writer;
  const std::size_t capacity;
};

// Cuts what the stream is given into lines and posts each whole one. A
// mutex of its own, so that a stream used from two threads still posts
// whole lines of one or the other.
class StderrLog::LineBuffer : public std::streambuf {
 public:
  explicit LineBuffer(State& state) : state_(state) {}

  // Whatever is left without a line end, as a line of its own.
  void PostRest() {
    const std::lock_guard lock(mutex_);
    if (line_.empty()) return;
    line_ += '\n';
    state_.Post(std::exchange(line_, {}));
  }

 protected:
  int_type overflow(int_type character) override {
    if (traits_type::eq_int_type(character, traits_type::eof()))
      return traits_type::not_eof(character);
    const char c = traits_type::to_char_type(character);
    xsputn(&c, 1);
    return character;
  }

  std::streamsize xsputn(const char* text, std::streamsize count) override {
    const std::lock_guard lock(mutex_);
    for (std::streamsize i = 0; i < count; ++i) {
      line_ += text[i];
      if (text[i] == '\n') state_.Post(std::exchange(line_, {}));
    }
    return count;
  }

 private:
  State& state_;
  std::mutex mutex_;
  std::string line_;
};

StderrLog::StderrLog(std::ostream& stream, Writer writer, std::size_t capacity)
    : stream_(stream),
      state_(std::make_shared<State>(std::move(writer), capacity)),
      buffer_(std::make_unique<LineBuffer>(*state_)) {
  // The thread starts with every signal blocked, and keeps them so.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  thread_ = std::thread([state = state_] { state->Run(); });
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  stream_.flush();
  original_ = stream_.rdbuf(buffer_.get());
}

StderrLog::~StderrLog() {
  stream_.rdbuf(original_);
  buffer_->PostRest();
  {
    const std::lock_guard lock(state_->mutex);
    state_->ending = true;
  }
  state_->changed.notify_all();
  // A writer still blocked then is left to the end of the process; it holds
  // the state it needs.
  if (DrainWhileWriting()) {
    thread_.join();
  } else {
    thread_.detach();
  }
}

bool StderrLog::Drain(std::chrono::milliseconds bound) {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, bound, [this] { return state_->Idle(); });
}

bool StderrLog::DrainWhileWriting() {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + kDrainBound;
  std::unique_lock lock(state_->mutex);
  for (;;) {
    if (state_->Idle()) return true;
    const Clock::time_point now = Clock::now();
    // A write that has not finished in kStallBound waits for a stderr that
    // blocks: the rest is left to the thread.
    const bool stalled = state_->writing && now - state_->writeStart >= kStallBound;
    if (stalled || now >= deadline) return false;
    const Clock::time_point wake =
        state_->writing ? std::min(deadline, state_->writeStart + kStallBound) : deadline;
    state_->changed.wait_until(lock, wake);
  }
}

bool StderrLog::WriteToStandardError(std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
    if (written >= 0) {
      text.remove_prefix(static_cast<std::size_t>(written));
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // Someone made stderr's file non-blocking: wait here, as a blocking
      // write would.
      pollfd waitFor{.fd = STDERR_FILENO, .events = POLLOUT, .revents = 0};
      static_cast<void>(::poll(&waitFor, 1, -1));
    } else if (errno != EINTR) {
      return false;
    }
  }
  return true;
}

}  // namespace zivolo
