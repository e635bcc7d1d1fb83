/*
 * Shows a render's percentage and length of sound on a line rewritten through carriage returns.
 * Update asks the clock whether to draw, and Clear blanks the widest text drawn. A shownWidth_ of
 * 0 means that no line is on screen.
 */
#include "render/ProgressLine.h"

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <utility>

#include "render/RenderOptions.h"

namespace zivolo {

namespace {

constexpr int kPercent = 100;
constexpr uint64_t kSecondsPerMinute = 60;
constexpr uint64_t kSecondsPerHour = 3600;

}  // namespace

std::string DurationText(uint64_t seconds) {
  char text[32] = {};
  const auto hours = static_cast<unsigned long long>(seconds / kSecondsPerHour);
  // Total minutes, reduced below 60 only beside hours: 3805 seconds give 1 hour, 63 minutes and 25
  // seconds, shown as "1:03:25".
  const auto minutes = static_cast<unsigned long long>(seconds / kSecondsPerMinute);
  const auto rest = static_cast<unsigned long long>(seconds % kSecondsPerMinute);
  if (hours > 0) {
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", hours, minutes % kSecondsPerMinute,
                  rest);
  } else {
    std::snprintf(text, sizeof text, "%llu:%02llu", minutes, rest);
  }
  return text;
}

// start_ calls the member clock_, as the parameter has been moved from, so enabled_ and clock_
// must stay declared before it, and lastShown_ after it.
ProgressLine::ProgressLine(std::ostream& out, bool enabled, std::string label, int sampleRateHz,
                           Clock clock)
    : out_(out),
      enabled_(enabled),
      label_(std::move(label)),
      sampleRateHz_(sampleRateHz),
      clock_(std::move(clock)),
      start_(enabled_ ? clock_() : std::chrono::steady_clock::time_point()),
      lastShown_(start_) {}

ProgressLine::~ProgressLine() {
  Clear();
}

std::string ProgressLine::Text(std::string_view label, const PlaybackProgress& progress,
                               int sampleRateHz) {
  // Rounded down: 3 of 7 entries give 300 / 7 = 42.
  const int64_t percent =
      progress.entriesTotal > 0 ? progress.entriesPlayed * kPercent / progress.entriesTotal : 0;
  const uint64_t seconds =
      sampleRateHz > 0 ? progress.framesRendered / static_cast<uint64_t>(sampleRateHz) : 0;
  return std::string(kRenderProgramName) + ": rendering " + std::string(label) + ": " +
         std::to_string(percent) + "% (" + DurationText(seconds) + " of sound)";
}

void ProgressLine::Update(const PlaybackProgress& progress) {
  if (!enabled_) return;
  const auto now = clock_();
  if (now - start_ < kQuietTime) return;
  // The refresh limit holds only for a line on screen, so the first one isn't delayed by it.
  if (shownWidth_ > 0 && now - lastShown_ < kRefreshTime) return;
  lastShown_ = now;
  std::string text = Text(label_, progress, sampleRateHz_);
  const std::size_t width = text.size();
  // Blanks over what a longer earlier line left.
  if (width < shownWidth_) text.append(shownWidth_ - width, ' ');
  out_ << '\r' << text << std::flush;
  shownWidth_ = std::max(width, shownWidth_);
}

// Repeated calls write nothing, so the destructor may follow an explicit Clear.
void ProgressLine::Clear() {
  if (shownWidth_ == 0) return;
  out_ << '\r' << std::string(shownWidth_, ' ') << '\r' << std::flush;
  shownWidth_ = 0;
}

}  // namespace zivolo
