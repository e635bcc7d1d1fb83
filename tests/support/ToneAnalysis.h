// Measurements on rendered or recorded speaker sound, shared by the sound
// tests, the benchmark and the analyze_tones tool of the end-to-end tests.
//
// Everything works on mono signed 16-bit samples and reports times in
// (fractional) samples: the spectrum of a steady tone and its worst spur, the
// pitch of a tone from its rising zero crossings, and the tones of a
// recording (start, end, pitch), found where the signal leaves and returns to
// rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zivolo::analysis {

// |X|^2 of a 4-term Blackman-Harris-windowed DFT, bins 0..N/2, of the first N
// samples, N the largest power of two that fits.
std::vector<double> PowerSpectrum(std::span<const int16_t> samples);
// The same for samples of any scale (24-bit or float renders).
std::vector<double> PowerSpectrum(std::span<const double> samples);

struct SpurReport {
  double worstSpurDbc = 0.0;  // strongest non-harmonic line relative to the fundamental
  double worstSpurHz = 0.0;
  std::size_t fftSize = 0;
};

// The strongest line between lowHz and highHz that is not a harmonic of
// `fundamentalHz`, relative to the fundamental. Lines are measured as the
// power of the window's main lobe, so a line between bins is not undersold.
SpurReport WorstSpur(std::span<const int16_t> samples, int sampleRateHz, double fundamentalHz,
                     double lowHz = 20.0, double highHz = 20000.0);
SpurReport WorstSpur(std::span<const double> samples, int sampleRateHz, double fundamentalHz,
                     double lowHz = 20.0, double highHz = 20000.0);
// The same measure with a 7-term Blackman-Harris window (side lobes near
// -180 dB, main lobe 8 bins either side), for spurs far below what the
// 4-term window's own side lobes (about -92 dB, -98 dB a dozen bins off a
// line) let through: the measure of 24-bit and float renders.
SpurReport WorstSpurDeep(std::span<const double> samples, int sampleRateHz, double fundamentalHz,
                         double lowHz = 20.0, double highHz = 20000.0);

// A linear-phase high-pass (Kaiser-windowed sinc, 255 taps, about 90 dB
// stop band) of the samples, aligned with them; for finding energy that a
// band-limited signal does not have near half the sample rate.
std::vector<double> HighPass(std::span<const int16_t> samples, int sampleRateHz, double cutoffHz);

// Sum of squares of values[from, to), clipped to the vector.
double Energy(const std::vector<double>& values, int64_t from, int64_t to);

// Times of the upward zero crossings, linearly interpolated; a crossing
// counts only after the signal was at or below -hysteresis and it reaches
// +hysteresis.
std::vector<double> RisingCrossings(std::span<const int16_t> samples, double hysteresis);

// The pitch of a steady tone from the least-squares slope of its rising
// crossings; 0 when there are fewer than two.
double EstimateFrequency(std::span<const int16_t> samples, int sampleRateHz, double hysteresis);

// One tone of a recording: from the centre of its first step away from rest
// to the centre of its last step back, in samples.
struct Tone {
  double start = 0.0;
  double end = 0.0;
  double frequencyHz = 0.0;  // -1 when the tone is too short to have a period
};

// Half of the recording's peak: where the steps of the speaker's tones have
// their centre, well above the blocker's slow decay.
double DefaultThreshold(std::span<const int16_t> samples);

// Tones are runs of samples at or above `threshold` in magnitude, split where
// the signal stays below it for longer than any half period could (a third of
// a millisecond; a gap lasts at least one tick).
std::vector<Tone> DetectTones(std::span<const int16_t> samples, int sampleRateHz, double threshold);

// Tones and the silences around them, rounded to whole samples, covering the
// recording from 0 to `totalFrames`.
struct Segment {
  int64_t start = 0;
  int64_t length = 0;
  double frequencyHz = 0.0;  // 0 for silence
};
std::vector<Segment> Segments(const std::vector<Tone>& tones, int64_t totalFrames);

}  // namespace zivolo::analysis
