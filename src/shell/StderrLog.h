// The program's lines for stderr, written without ever holding up the
// program: a stderr that blocks (a full pipe nobody reads, a terminal whose
// output was stopped with Ctrl-S) must not freeze the window, and a failure
// line must reach the screen at once whatever stderr does.
//
// What it promises:
// - While it lives, whatever is written to the stream it was given
//   (std::cerr in the program) is cut into lines and each whole line is
//   queued; a thread of its own writes the queue out in order. Writing to
//   the stream never waits for stderr, only for a short lock.
// - The queue holds at most `capacity` lines. A line that finds it full is
//   dropped and counted, and once stderr takes lines again a line says how
//   many were dropped ("zivolo: 3 lines dropped while stderr was blocked"),
//   where they would have been.
// - A line that cannot be written at all (stderr closed, its reader gone) is
//   lost; the program goes on.
// - At the end it waits for what is still queued while stderr takes it, at
//   most kDrainBound, and no longer than kStallBound for one write; then it
//   leaves the writing thread behind (it ends with the process), so the
//   program ends as promptly as ever.
// - The writing thread takes no signal: SIGHUP is the hang-up watch's, the
//   others SDL's.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>

namespace zivolo {

class StderrLog {
 public:
  // Writes all of `text` (a line and its line end); may block as long as it
  // must. False when the text could not be written and never will be.
  using Writer = std::function<bool(std::string_view text)>;

  // Room for the program's largest burst, a line for each of the 1000 slots
  // that holds an invalid entry and a few more: a stderr merely slower than
  // the burst loses none of it, and one that blocks holds some 100 KB.
  static constexpr std::size_t kCapacity = 1024;
  static constexpr std::chrono::milliseconds kDrainBound{100};
  // A write that has not finished in this long waits for a stderr that
  // blocks; a terminal or file takes a line in far less.
  static constexpr std::chrono::milliseconds kStallBound{10};

  // From now on the lines written to `stream` go through the log, and from
  // it to `writer` (by default straight to file descriptor 2).
  explicit StderrLog(std::ostream& stream, Writer writer = WriteToStandardError,
                     std::size_t capacity = kCapacity);
  // Gives `stream` back its own buffer, then waits for the queue as the
  // promise above says.
  ~StderrLog();
  StderrLog(const StderrLog&) = delete;
  StderrLog& operator=(const StderrLog&) = delete;

  // Waits until every line queued so far is written (or lost), at most
  // `bound`; true when it is.
  bool Drain(std::chrono::milliseconds bound);

  static bool WriteToStandardError(std::string_view text);

  struct State;
  class LineBuffer;

 private:
  bool DrainWhileWriting();

  std::ostream& stream_;
  std::shared_ptr<State> state_;
  std::unique_ptr<LineBuffer> buffer_;
  std::streambuf* original_ = nullptr;
  std::thread thread_;
};

}  // namespace zivolo
