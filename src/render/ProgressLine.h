// The progress of a long render on one terminal line, rewritten in place
// with a carriage return and erased at the end, so the terminal is left as
// if it had never been there.
//
// Short renders show nothing: the line appears only once a render has taken
// longer than a second, and is then rewritten a few times a second, never
// more often. A disabled line (standard error is not a terminal) writes
// nothing at all.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

#include "song/SongRender.h"

namespace zivolo {

// "3:25", or "1:03:25" from an hour on.
std::string DurationText(uint64_t seconds);

class ProgressLine {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  static constexpr std::chrono::milliseconds kQuietTime{1000};
  static constexpr std::chrono::milliseconds kRefreshTime{250};

  // `label` names the render, e.g. "song.wav".
  ProgressLine(std::ostream& out, bool enabled, std::string label, int sampleRateHz,
               Clock clock = std::chrono::steady_clock::now);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void Update(const PlaybackProgress& progress);
  // Erases the line if it is shown.
  void Clear();

  // "zivolo-render: rendering song.wav: 42% (3:25 of sound)"
  static std::string Text(std::string_view label, const PlaybackProgress& progress,
                          int sampleRateHz);

 private:
  std::ostream& out_;
  bool enabled_ = false;
  std::string label_;
  int sampleRateHz_ = 0;
  Clock clock_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastShown_;
  std::size_t shownWidth_ = 0;
};

}  // namespace zivolo
