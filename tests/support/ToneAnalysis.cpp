/*
 * Measures recorded samples in two independent ways. In the frequency domain, samples are
 * windowed, transformed and squared into power bins, which are searched for the strongest lobe
 * clear of the fundamental's harmonics. In the time domain, loudness against a threshold splits
 * the recording into tones, and a line fitted through interpolated zero crossings gives each one's
 * frequency; the tones can then be laid out as back-to-back segments. The functions share no
 * state, so they can be called in any order.
 */
#include "support/ToneAnalysis.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <numbers>

namespace zivolo::analysis {

namespace {

// The main lobe of the 4-term Blackman-Harris window is 4 bins either side.
constexpr int kMainLobeBins = 4;
// Bins either side of a harmonic that belong to it, past its main lobe.
constexpr int kHarmonicGuardBins = 10;
// The longest run below the threshold inside a tone: a third of a millisecond
// is several times the edge width, and shorter than any gap (one tick).
constexpr int kMinGapPerSecond = 3000;
constexpr double kThresholdOfPeak = 0.45;
constexpr int kHighPassHalfTaps = 127;
constexpr double kHighPassBeta = 9.0;

// In-place radix-2 transform: reorders the data by bit-reversed index, then merges blocks of
// doubling length. The length must be a power of two, which SpectrumOf ensures.
void Fft(std::vector<std::complex<double>>& data) {
  const std::size_t n = data.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    // Adds one to j with the carry running down from the top bit, so j stays the bit reversal of
    // i. For n = 8, j runs 0, 4, 2, 6, 1, 5, 3, 7.
    std::size_t bit = n >> 1;
    for (; (j & bit) != 0; bit >>= 1) {
      j ^= bit;
    }
    j ^= bit;
    // Swapping only when i < j handles each pair once; a second swap would undo the first.
    if (i < j) {
      std::swap(data[i], data[j]);
    }
  }
  for (std::size_t length = 2; length <= n; length <<= 1) {
    const double angle = -2.0 * std::numbers::pi / static_cast<double>(length);
    for (std::size_t start = 0; start < n; start += length) {
      for (std::size_t k = 0; k < length / 2; ++k) {
        // Computed afresh for each k rather than by repeated multiplication, so rounding errors do
        // not build up.
        const std::complex<double> twiddle = std::polar(1.0, angle * static_cast<double>(k));
        const std::complex<double> a = data[start + k];
        const std::complex<double> b = data[start + k + length / 2] * twiddle;
        data[start + k] = a + b;
        data[start + k + length / 2] = a - b;
      }
    }
  }
}

// Dividing by n, not n - 1, makes the window periodic over the transform. It is nearly 0 at i = 0
// and reaches 1 at i = n / 2.
double BlackmanHarris(std::size_t i, std::size_t n) {
  const double x = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
  return 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
}

// The window spreads a tone over neighbouring bins, so its power is their sum. Bins outside the
// spectrum are skipped, leaving a partial sum near either end.
double LobePower(const std::vector<double>& power, long centre, long lobeBins = kMainLobeBins) {
  double sum = 0.0;
  for (long i = centre - lobeBins; i <= centre + lobeBins; ++i) {
    if (i >= 0 && i < static_cast<long>(power.size())) {
      sum += power[static_cast<std::size_t>(i)];
    }
  }
  return sum;
}

// Sums the power series, deriving each term from the one before. For x = 9 the factor is 20.25 /
// (k * k), so terms shrink from k = 5 on and 63 of them are ample.
double BesselI0(double x) {
  double sum = 1.0;
  double term = 1.0;
  for (int k = 1; k < 64; ++k) {
    term *= (x / 2.0) * (x / 2.0) / (static_cast<double>(k) * k);
    sum += term;
  }
  return sum;
}

double Magnitude(int16_t sample) {
  return std::abs(static_cast<double>(sample));
}

// Least-squares slope of times[i] against i.
double Slope(const std::vector<double>& times) {
  // Needs at least two times, since one alone makes the divisor zero. Times 10, 34, 58 give 48 / 2
  // = 24.
  const auto n = static_cast<double>(times.size());
  const double meanIndex = (n - 1.0) / 2.0;
  double meanTime = 0.0;
  for (double t : times) {
    meanTime += t;
  }
  meanTime /= n;
  double num = 0.0;
  double den = 0.0;
  for (std::size_t i = 0; i < times.size(); ++i) {
    const double di = static_cast<double>(i) - meanIndex;
    num += di * (times[i] - meanTime);
    den += di * di;
  }
  return num / den;
}

// All zero crossings (both ways, with hysteresis) between `from` and `to`.
std::vector<double> Crossings(std::span<const int16_t> samples, std::size_t from, std::size_t to,
                              double hysteresis) {
  std::vector<double> times;
  int side = 0;  // -1 below -hysteresis, +1 above +hysteresis
  std::size_t lastOtherSide = from;
  for (std::size_t n = from; n < to; ++n) {
    const double x = samples[n];
    const int now = x >= hysteresis ? 1 : (x <= -hysteresis ? -1 : 0);
    // Samples inside the band change neither the side nor the last strong sample, so small wobbles
    // around zero add no crossings.
    if (now == 0) {
      continue;
    }
    if (side != 0 && now != side) {
      // The crossing lies between the last sample on the old side of zero and
      // the next one on the new side.
      std::size_t k = lastOtherSide;
      while (k + 1 < n && (static_cast<double>(samples[k + 1]) * side) > 0.0) {
        ++k;
      }
      const double a = samples[k];
      const double b = samples[k + 1];
      // Straight-line interpolation: a = 300 and b = -100 put the crossing 0.75 of a sample after
      // k.
      times.push_back(static_cast<double>(k) + a / (a - b));
    }
    side = now;
    lastOtherSide = n;
  }
  return times;
}

}  // namespace

namespace {

// The signs are already in the coefficients, so the terms are simply added. Its main lobe is wider
// than the 4-term window's, so callers must pass a larger lobe width to SpurOf.
double BlackmanHarris7(std::size_t i, std::size_t n) {
  constexpr double kTerms[7] = {0.27105140069342,  -0.43329793923448, 0.21812299954311,
                                -0.06592544638803, 0.01081174209837,  -0.00077658482522,
                                0.00001388721735};
  const double x = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
  double sum = 0.0;
  for (int k = 0; k < 7; ++k) sum += kTerms[k] * std::cos(k * x);
  return sum;
}

template <typename Sample>
std::vector<double> SpectrumOf(std::span<const Sample> samples,
                               double (*window)(std::size_t, std::size_t) = BlackmanHarris) {
  // Uses the largest power of two that fits and ignores the samples after it: 1000 samples give n
  // = 512.
  std::size_t n = 1;
  while (n * 2 <= samples.size()) {
    n *= 2;
  }
  std::vector<std::complex<double>> data(n);
  for (std::size_t i = 0; i < n; ++i) {
    data[i] = static_cast<double>(samples[i]) * window(i, n);
  }
  Fft(data);
  // For real input the upper half of the transform mirrors the lower, so bins 0 to n / 2 hold
  // everything. The power is not scaled by n, so compare values only within one spectrum.
  std::vector<double> power(n / 2 + 1);
  for (std::size_t i = 0; i <= n / 2; ++i) {
    power[i] = std::norm(data[i]);
  }
  return power;
}

// The fundamental must be positive, or the harmonic loop would not advance.
SpurReport SpurOf(const std::vector<double>& power, int sampleRateHz, double fundamentalHz,
                  double lowHz, double highHz, long lobeBins = kMainLobeBins) {
  // Widens the guard along with the lobe: 4 lobe bins give 10, 8 give 14.
  const long guardBins = kHarmonicGuardBins + (lobeBins - kMainLobeBins);
  const std::size_t n = (power.size() - 1) * 2;
  const double binHz = static_cast<double>(sampleRateHz) / static_cast<double>(n);
  const auto bins = static_cast<long>(power.size());

  std::vector<bool> harmonic(power.size(), false);
  // Runs one harmonic past half the sample rate, because its guard bins may still reach back into
  // the spectrum.
  for (double f = fundamentalHz; f < sampleRateHz / 2.0 + fundamentalHz; f += fundamentalHz) {
    const long centre = std::lround(f / binHz);
    for (long i = centre - guardBins; i <= centre + guardBins; ++i) {
      if (i >= 0 && i < bins) {
        harmonic[static_cast<std::size_t>(i)] = true;
      }
    }
  }
  const double fundamental = LobePower(power, std::lround(fundamentalHz / binHz), lobeBins);

  SpurReport report;
  report.fftSize = n;
  double worst = 0.0;
  // Both limits keep a whole lobe inside the spectrum, so the harmonic lookup below needs no
  // bounds check.
  const long first = std::max<long>(std::lround(lowHz / binHz), lobeBins);
  const long last = std::min<long>(std::lround(highHz / binHz), bins - 1 - lobeBins);
  for (long i = first; i <= last; ++i) {
    bool clear = true;
    for (long k = i - lobeBins; k <= i + lobeBins && clear; ++k) {
      clear = !harmonic[static_cast<std::size_t>(k)];
    }
    if (!clear) {
      continue;
    }
    const double lobe = LobePower(power, i, lobeBins);
    if (lobe > worst) {
      worst = lobe;
      report.worstSpurHz = static_cast<double>(i) * binHz;
    }
  }
  // The floor keeps the logarithm finite when no spur was found. A spur with a millionth of the
  // fundamental's power reads -60.
  report.worstSpurDbc = 10.0 * std::log10(std::max(worst, 1e-300) / fundamental);
  return report;
}

}  // namespace

std::vector<double> PowerSpectrum(std::span<const int16_t> samples) {
  return SpectrumOf(samples);
}

std::vector<double> PowerSpectrum(std::span<const double> samples) {
  return SpectrumOf(samples);
}

SpurReport WorstSpur(std::span<const int16_t> samples, int sampleRateHz, double fundamentalHz,
                     double lowHz, double highHz) {
  return SpurOf(PowerSpectrum(samples), sampleRateHz, fundamentalHz, lowHz, highHz);
}

SpurReport WorstSpur(std::span<const double> samples, int sampleRateHz, double fundamentalHz,
                     double lowHz, double highHz) {
  return SpurOf(PowerSpectrum(samples), sampleRateHz, fundamentalHz, lowHz, highHz);
}

SpurReport WorstSpurDeep(std::span<const double> samples, int sampleRateHz, double fundamentalHz,
                         double lowHz, double highHz) {
  constexpr long kDeepLobeBins = 8;
  return SpurOf(SpectrumOf(samples, BlackmanHarris7), sampleRateHz, fundamentalHz, lowHz, highHz,
                kDeepLobeBins);
}

// Subtracts a Kaiser-windowed low-pass from a unit impulse. The taps are symmetric and centred on
// each output sample, so the result has the input's length and no delay.
std::vector<double> HighPass(std::span<const int16_t> samples, int sampleRateHz, double cutoffHz) {
  const int half = kHighPassHalfTaps;
  const double fc = cutoffHz / sampleRateHz;
  std::vector<double> taps(2 * half + 1);
  for (int i = -half; i <= half; ++i) {
    const double r = static_cast<double>(i) / half;
    const double window =
        BesselI0(kHighPassBeta * std::sqrt(1.0 - r * r)) / BesselI0(kHighPassBeta);
    const double arg = 2.0 * fc * i;
    const double sinc = i == 0 ? 1.0 : std::sin(std::numbers::pi * arg) / (std::numbers::pi * arg);
    taps[static_cast<std::size_t>(i + half)] = -2.0 * fc * sinc * window;
  }
  taps[static_cast<std::size_t>(half)] += 1.0;
  const auto size = static_cast<long>(samples.size());
  std::vector<double> out(samples.size(), 0.0);
  for (long n = 0; n < size; ++n) {
    double sum = 0.0;
    // Samples beyond either end count as zero, so the outputs within 127 samples of an end carry
    // edge effects.
    for (long k = std::max(-static_cast<long>(half), -n); k <= half && n + k < size; ++k) {
      sum += taps[static_cast<std::size_t>(k + half)] * samples[static_cast<std::size_t>(n + k)];
    }
    out[static_cast<std::size_t>(n)] = sum;
  }
  return out;
}

// Covers from up to but not including to, clamped to the data; an empty range gives 0.
double Energy(const std::vector<double>& values, int64_t from, int64_t to) {
  double sum = 0.0;
  for (int64_t i = std::max<int64_t>(from, 0);
       i < std::min<int64_t>(to, static_cast<int64_t>(values.size())); ++i) {
    sum += values[static_cast<std::size_t>(i)] * values[static_cast<std::size_t>(i)];
  }
  return sum;
}

std::vector<double> RisingCrossings(std::span<const int16_t> samples, double hysteresis) {
  std::vector<double> all = Crossings(samples, 0, samples.size(), hysteresis);
  std::vector<double> rising;
  for (double t : all) {
    const auto k = static_cast<std::size_t>(t);
    if (samples[k] < samples[k + 1]) {
      rising.push_back(t);
    }
  }
  return rising;
}

double EstimateFrequency(std::span<const int16_t> samples, int sampleRateHz, double hysteresis) {
  const std::vector<double> rising = RisingCrossings(samples, hysteresis);
  if (rising.size() < 2) {
    return 0.0;
  }
  // Rising crossings are one period apart, so a slope of 24 samples at 48000 Hz means 2000 Hz.
  return sampleRateHz / Slope(rising);
}

double DefaultThreshold(std::span<const int16_t> samples) {
  double peak = 0.0;
  for (int16_t s : samples) {
    peak = std::max(peak, Magnitude(s));
  }
  return kThresholdOfPeak * peak;
}

std::vector<Tone> DetectTones(std::span<const int16_t> samples, int sampleRateHz,
                              double threshold) {
  // At 48000 Hz this is 17: up to 16 quiet samples in a row stay inside a tone, and 17 end it.
  const std::size_t minGap = static_cast<std::size_t>(sampleRateHz / kMinGapPerSecond) + 1;
  std::vector<Tone> tones;
  std::size_t n = 0;
  const std::size_t size = samples.size();
  while (n < size) {
    while (n < size && Magnitude(samples[n]) < threshold) {
      ++n;
    }
    if (n == size) {
      break;
    }
    const std::size_t first = n;
    std::size_t last = n;
    for (; n < size && n - last <= minGap; ++n) {
      if (Magnitude(samples[n]) >= threshold) {
        last = n;
      }
    }
    Tone tone;
    tone.start = static_cast<double>(first);
    // The sample before is below the threshold, so the start can be placed between the two. With
    // 1000, 9000 and a threshold of 4500 it falls 0.4375 past the earlier one. A tone already
    // sounding at sample 0 starts there.
    if (first > 0) {
      const double a = Magnitude(samples[first - 1]);
      const double b = Magnitude(samples[first]);
      tone.start = static_cast<double>(first - 1) + (threshold - a) / (b - a);
    }
    tone.end = static_cast<double>(last + 1);
    if (last + 1 < size) {
      const double a = Magnitude(samples[last]);
      const double b = Magnitude(samples[last + 1]);
      tone.end = static_cast<double>(last) + (a - threshold) / (a - b);
    }
    // The tone's edges: its first step away from rest, then every crossing
    // between its halves; half a period apart on average.
    std::vector<double> edges{tone.start};
    const std::vector<double> inner = Crossings(samples, first, last + 1, threshold / 2.0);
    edges.insert(edges.end(), inner.begin(), inner.end());
    // Edges are half a period apart, hence the factor 2: a slope of 24 at 48000 Hz gives 1000 Hz.
    // With fewer than two edges, -1 marks the frequency as unknown.
    tone.frequencyHz = edges.size() < 2 ? -1.0 : sampleRateHz / (2.0 * Slope(edges));
    tones.push_back(tone);
  }
  return tones;
}

// Expects tones in time order. Silence gets frequency 0, and each segment starts where the last
// ended: a tone from 100.4 to 499.6 in 800 frames gives lengths 100, 400 and 300.
std::vector<Segment> Segments(const std::vector<Tone>& tones, int64_t totalFrames) {
  std::vector<Segment> segments;
  int64_t position = 0;
  for (const Tone& tone : tones) {
    const int64_t start = std::llround(tone.start);
    const int64_t end = std::llround(tone.end);
    if (start > position) {
      segments.push_back(Segment{position, start - position, 0.0});
    }
    segments.push_back(Segment{start, end - start, tone.frequencyHz});
    position = end;
  }
  if (totalFrames > position) {
    segments.push_back(Segment{position, totalFrames - position, 0.0});
  }
  return segments;
}

}  // namespace zivolo::analysis
