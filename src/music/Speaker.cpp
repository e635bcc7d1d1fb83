#include "music/Speaker.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>

#include "music/TimerClock.h"

namespace zivolo {

namespace {

// The band limit: a Kaiser-windowed sinc over kTaps samples. Its cut-off sits a
// little below half the sample rate, so that everything the sampling would
// fold back below 20 kHz at 48 kHz (content above 28 kHz) lies in the
// window's stop band, about 90 dB down.
constexpr double kCutoff = 0.46;  // of the sample rate
constexpr double kKaiserBeta = 9.0;
// For outputs finer than 16 bits the band limit sits lower and its window's
// stop band deeper, so that every alias below 20 kHz stays under -110 dBc
// at 44.1 kHz too, where the 16-bit limit lets the upper harmonics' aliases
// through its transition band at about -106 dBc.
constexpr double kWideCutoff = 0.42;
constexpr double kWideKaiserBeta = 10.0;
constexpr double kDcBlockerHz = 5.0;
// Below this the blocker's decay is inaudible; flushing it avoids denormals.
constexpr double kDenormalFloor = 1e-20;

double BesselI0(double x) {
  double sum = 1.0;
  double term = 1.0;
  const double quarterSquare = x * x / 4.0;
  for (int k = 1; k < 64 && term > sum * 1e-17; ++k) {
    term *= quarterSquare / (static_cast<double>(k) * k);
    sum += term;
  }
  return sum;
}

struct BandLimit {
  double cutoff;
  double beta;
};

// The windowed sinc at x samples from the start of its support [0, taps].
double Kernel(double x, int taps, const BandLimit& limit) {
  const double half = taps / 2.0;
  const double u = x - half;
  const double r = u / half;
  if (r <= -1.0 || r >= 1.0) {
    return 0.0;
  }
  const double arg = 2.0 * limit.cutoff * u;
  const double sinc =
      arg == 0.0 ? 1.0 : std::sin(std::numbers::pi * arg) / (std::numbers::pi * arg);
  const double window = BesselI0(limit.beta * std::sqrt(1.0 - r * r)) / BesselI0(limit.beta);
  return 2.0 * limit.cutoff * sinc * window;
}

// The integrated kernel on a grid of 1/phases samples over [0, taps],
// normalised so that it rises from exactly 0 to exactly 1.
std::vector<double> IntegratedKernel(int taps, int phases, const BandLimit& limit) {
  const int points = taps * phases;
  const double step = 1.0 / phases;
  std::vector<double> integral(static_cast<std::size_t>(points) + 1, 0.0);
  for (int i = 0; i < points; ++i) {
    const double a = i * step;
    // Simpson's rule on each grid interval.
    const double area = step / 6.0 *
                        (Kernel(a, taps, limit) + 4.0 * Kernel(a + step / 2.0, taps, limit) +
                         Kernel(a + step, taps, limit));
    integral[static_cast<std::size_t>(i) + 1] = integral[static_cast<std::size_t>(i)] + area;
  }
  const double total = integral.back();
  for (double& value : integral) {
    value /= total;
  }
  return integral;
}

}  // namespace

std::vector<float> Speaker::BuildResidualTable(bool wide) {
  {
    std::vector<float> residual(static_cast<std::size_t>(kPhases + 1) * kTaps, 0.0f);
    // An edge at fraction f of a sample after frame b gives frame b + j the
    // value H(j + 1 - f), where H is the integrated kernel; the step's
    // centre, H = 1/2, falls kLatencyFrames after the edge.
    const std::vector<double> integral = IntegratedKernel(
        kTaps, kPhases,
        wide ? BandLimit{kWideCutoff, kWideKaiserBeta} : BandLimit{kCutoff, kKaiserBeta});
    for (int phase = 0; phase <= kPhases; ++phase) {
      for (int tap = 0; tap < kTaps; ++tap) {
        const int gridIndex = (tap + 1) * kPhases - phase;
        residual[static_cast<std::size_t>(phase * kTaps + tap)] =
            static_cast<float>(integral[static_cast<std::size_t>(gridIndex)] - 1.0);
      }
    }
    return residual;
  }
}

const std::vector<float>& Speaker::ResidualTable(bool wide) {
  // The same for every rate: each built once, when first needed.
  if (wide) {
    static const std::vector<float> wideTable = BuildResidualTable(true);
    return wideTable;
  }
  static const std::vector<float> table = BuildResidualTable(false);
  return table;
}

Speaker::Speaker(int sampleRateHz, SoundSink& sink)
    : sampleRateHz_(sampleRateHz),
      residual_(&ResidualTable(sink.Detail() == SoundDetail::kWide)),
      dcBlockerPole_(std::exp(-2.0 * std::numbers::pi * kDcBlockerHz / sampleRateHz)),
      sink_(sink),
      synthesis_(sink.Detail() != SoundDetail::kTonesOnly) {}

void Speaker::SpeakerOn() {
  on_ = true;
  Apply();
}

void Speaker::SetFrequency(uint16_t frequencyHz) {
  requestedDivisor_ = frequencyHz == 0 ? 0 : kClockHz / frequencyHz;
  Apply();
}

void Speaker::SpeakerOff() {
  on_ = false;
  requestedDivisor_ = 0;
  Apply();
}

void Speaker::Apply() {
  const uint32_t wanted = on_ ? requestedDivisor_ : 0;
  if (wanted == 0) {
    Silence();
  } else {
    StartTone(wanted);
  }
}

int64_t Speaker::ClockNow() const {
  const auto rate = static_cast<uint64_t>(sampleRateHz_);
  return static_cast<int64_t>((frame_ * kClockHz + rate - 1) / rate);
}

void Speaker::StartTone(uint32_t divisor) {
  if (divisor == divisor_) {
    return;  // the same tone goes on without a break in its phase
  }
  // A new tone starts at once with the rising edge of its high half, whatever
  // the old one was doing: the tone's first edge is the instant of the call.
  const int64_t now = ClockNow();
  divisor_ = divisor;
  TellSink();
  high_ = true;
  StepTo(kLevel, now);
  ScheduleNextEdge(now);
}

void Speaker::Silence() {
  if (divisor_ == 0) {
    return;
  }
  divisor_ = 0;
  TellSink();
  edgePending_ = false;
  // Back to rest: a half-size band-limited step at the instant of the call.
  StepTo(0.0, ClockNow());
}

void Speaker::TellSink() {
  sink_.ToneChanged(frame_ + kLatencyFrames, divisor_);
}

void Speaker::ScheduleNextEdge(int64_t clock) {
  // The timer's square mode: for an odd divisor the high half is one clock
  // longer than the low half.
  const int64_t halfPeriod = high_ ? (divisor_ + 1) / 2 : divisor_ / 2;
  nextEdgeClock_ = clock + halfPeriod;
  nextEdgeFrame_ =
      static_cast<uint64_t>(nextEdgeClock_) * static_cast<uint64_t>(sampleRateHz_) / kClockHz;
  edgePending_ = true;
}

void Speaker::StepTo(double level, int64_t clock) {
  const double delta = level - level_;
  level_ = level;
  if (delta == 0.0) {
    return;
  }
  // The edge lies in the frame about to be rendered; its fraction of a sample
  // picks the two nearest phases of the table, blended linearly.
  const uint64_t scaled = static_cast<uint64_t>(clock) * static_cast<uint64_t>(sampleRateHz_);
  const double fraction = static_cast<double>(scaled % kClockHz) / kClockHz;
  const double position = fraction * kPhases;
  const int phase = std::min(static_cast<int>(position), kPhases - 1);
  const auto blend = static_cast<float>(position - phase);
  const float* lower = &(*residual_)[static_cast<std::size_t>(phase * kTaps)];
  const float* upper = lower + kTaps;
  const auto scale = static_cast<float>(delta);
  ringBusyUntil_ = frame_ + kTaps;
  // The taps in a fixed-length loop and the ring in its two stretches, so
  // that both loops are vector code; each tap's arithmetic is as before.
  constexpr auto kTapCount = static_cast<std::size_t>(kTaps);
  std::array<float, kTapCount> step;
  for (std::size_t tap = 0; tap < kTapCount; ++tap) {
    step[tap] = scale * (lower[tap] + blend * (upper[tap] - lower[tap]));
  }
  const std::size_t beforeWrap = std::min(kTapCount, kRingSize - ringPos_);
  for (std::size_t tap = 0; tap < beforeWrap; ++tap) {
    ring_[ringPos_ + tap] += step[tap];
  }
  for (std::size_t tap = beforeWrap; tap < kTapCount; ++tap) {
    ring_[tap - beforeWrap] += step[tap];
  }
}

void Speaker::RunEdgesOfCurrentFrame() {
  while (edgePending_ && nextEdgeFrame_ == frame_) {
    high_ = !high_;
    const int64_t clock = nextEdgeClock_;
    StepTo(high_ ? kLevel : -kLevel, clock);
    ScheduleNextEdge(clock);
  }
}

void Speaker::RenderLevels(double* out, std::size_t frames) {
  std::size_t done = 0;
  while (done < frames) {
    RunEdgesOfCurrentFrame();
    // Up to the next edge nothing moves the wave but the band-limited steps
    // still in the ring and the blocker's decay.
    uint64_t runEnd = frame_ + (frames - done);
    if (edgePending_) runEnd = std::min(runEnd, nextEdgeFrame_);
    const uint64_t ringEnd = std::min(runEnd, std::max(frame_ + 1, ringBusyUntil_));
    if (frame_ < ringEnd) {
      const auto count = static_cast<std::size_t>(ringEnd - frame_);
      RingRun(out + done, count);
      done += count;
      frame_ = ringEnd;
    }
    if (frame_ < runEnd) {
      const auto run = static_cast<std::size_t>(runEnd - frame_);
      DecayRun(out + done, run);
      done += run;
      frame_ = runEnd;
      ringPos_ = (ringPos_ + run) & (kRingSize - 1);
    }
  }
}

void Speaker::RingRun(double* out, std::size_t frames) {
  // The blocker's state in locals: its recursion is the critical path, and
  // the flush of tiny outputs is kept off it. The run goes through without
  // the flush and notes the smallest output; only if one fell below the
  // floor (all but never while steps are in the ring) is it done again with
  // the flush at each sample, from the same state, for the same result.
  const double startIn = dcLastIn_;
  const double startOut = dcLastOut_;
  double lastIn = startIn;
  double lastOut = startOut;
  double smallest = INFINITY;
  for (std::size_t i = 0; i < frames; ++i) {
    const double value = level_ + ring_[(ringPos_ + i) & (kRingSize - 1)];
    const double y = value - lastIn + dcBlockerPole_ * lastOut;
    smallest = std::min(smallest, std::fabs(y));
    lastIn = value;
    lastOut = y;
    out[i] = y;
  }
  if (smallest < kDenormalFloor) {
    lastIn = startIn;
    lastOut = startOut;
    for (std::size_t i = 0; i < frames; ++i) {
      const double value = level_ + ring_[(ringPos_ + i) & (kRingSize - 1)];
      double y = value - lastIn + dcBlockerPole_ * lastOut;
      if (std::fabs(y) < kDenormalFloor) {
        y = 0.0;
      }
      lastIn = value;
      lastOut = y;
      out[i] = y;
    }
  }
  for (std::size_t i = 0; i < frames; ++i) {
    ring_[(ringPos_ + i) & (kRingSize - 1)] = 0.0f;
  }
  dcLastIn_ = lastIn;
  dcLastOut_ = lastOut;
  ringPos_ = (ringPos_ + frames) & (kRingSize - 1);
}

double Speaker::NextBlockedSample(double value) {
  double out = value - dcLastIn_ + dcBlockerPole_ * dcLastOut_;
  if (std::fabs(out) < kDenormalFloor) {
    out = 0.0;
  }
  dcLastIn_ = value;
  dcLastOut_ = out;
  return out;
}

void Speaker::DecayRun(double* out, std::size_t frames) {
  std::size_t i = 0;
  // The first sample after the ring emptied may still differ from the last.
  if (i < frames && dcLastIn_ != level_) {
    out[i++] = NextBlockedSample(level_);
  }
  // With the input constant, the blocker's step is its output times the
  // pole: (x - x) is +0 and adds nothing, so this is the same arithmetic.
  // The output only shrinks, so the flush below the floor happens once, at
  // the first sample under it, and zeros follow: found after each stretch,
  // which is short enough never to reach the slow denormal range.
  constexpr std::size_t kStretch = 4096;
  double y = dcLastOut_;
  while (i < frames && y != 0.0) {
    const std::size_t end = std::min(frames, i + kStretch);
    const std::size_t begin = i;
    for (; i < end; ++i) {
      y *= dcBlockerPole_;
      out[i] = y;
    }
    if (std::fabs(y) < kDenormalFloor) {
      std::size_t first = begin;
      while (std::fabs(out[first]) >= kDenormalFloor) ++first;
      std::fill(out + first, out + i, 0.0);
      y = 0.0;
    }
  }
  std::fill(out + i, out + frames, 0.0);
  dcLastOut_ = y;
}

void Speaker::Render(std::size_t frames) {
  if (!synthesis_) {
    frame_ += frames;
    return;
  }
  while (frames > 0) {
    const std::size_t chunk = std::min(frames, levels_.size());
    RenderLevels(levels_.data(), chunk);
    sink_.Levels(std::span<const double>(levels_.data(), chunk));
    frames -= chunk;
  }
}

}  // namespace zivolo
