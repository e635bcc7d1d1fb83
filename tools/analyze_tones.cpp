// Prints the tones and silences of a recording of the speaker, one line each:
// start sample, length in samples, frequency in Hz (0 for silence, -1 for a
// tone too short to have a period).
//
//   analyze_tones FILE [RATE_HZ [THRESHOLD]]
//
// FILE holds raw mono signed 16-bit little-endian samples (what SDL's disk
// audio driver writes), "-" for standard input; RATE_HZ defaults to 48000;
// THRESHOLD (sample magnitude) defaults to 0.45 of the recording's peak.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/ToneAnalysis.h"

namespace {

constexpr int kDefaultRateHz = 48000;
constexpr std::size_t kReadFrames = 65536;
// A recording whose peak is below this is silence: the speaker's tones peak
// near 8000.
constexpr double kMinThreshold = 64.0;

bool ReadSamples(const std::string& path, std::vector<int16_t>& samples) {
  FILE* file = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    return false;
  }
  std::vector<uint8_t> bytes(kReadFrames * 2);
  std::size_t got = 0;
  uint8_t carry = 0;
  bool hasCarry = false;
  while ((got = std::fread(bytes.data(), 1, bytes.size(), file)) > 0) {
    std::size_t i = 0;
    if (hasCarry) {
      samples.push_back(static_cast<int16_t>(carry | (bytes[0] << 8)));
      i = 1;
      hasCarry = false;
    }
    for (; i + 1 < got; i += 2) {
      samples.push_back(static_cast<int16_t>(bytes[i] | (bytes[i + 1] << 8)));
    }
    if (i < got) {
      carry = bytes[i];
      hasCarry = true;
    }
  }
  const bool ok = std::ferror(file) == 0;
  if (file != stdin) {
    std::fclose(file);
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: analyze_tones FILE [RATE_HZ [THRESHOLD]]\n");
    return 2;
  }
  const int rateHz = argc > 2 ? std::atoi(argv[2]) : kDefaultRateHz;
  std::vector<int16_t> samples;
  if (rateHz <= 0 || !ReadSamples(argv[1], samples)) {
    std::fprintf(stderr, "analyze_tones: cannot read %s\n", argv[1]);
    return 1;
  }
  double threshold = argc > 3 ? std::atof(argv[3]) : zivolo::analysis::DefaultThreshold(samples);
  std::vector<zivolo::analysis::Tone> tones;
  if (threshold >= kMinThreshold) {
    tones = zivolo::analysis::DetectTones(samples, rateHz, threshold);
  }
  for (const auto& segment :
       zivolo::analysis::Segments(tones, static_cast<int64_t>(samples.size()))) {
    std::printf("%lld %lld %.3f\n", static_cast<long long>(segment.start),
                static_cast<long long>(segment.length), segment.frequencyHz);
  }
  return 0;
}
