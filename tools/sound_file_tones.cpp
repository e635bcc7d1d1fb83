// analyze_tones for sound files: prints the tones and silences of a mono
// sound file (WAV, FLAC, Ogg, anything libsndfile reads), one line each, in
// the same form: start sample, length in samples, frequency in Hz (0 for
// silence, -1 for a tone too short to have a period).
//
//   sound_file_tones FILE [THRESHOLD]
//
// The first line is "rate RATE_HZ frames FRAMES". THRESHOLD (sample
// magnitude) defaults to the analysis' own choice from the peak.
#include <sndfile.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "support/ToneAnalysis.h"

namespace {

constexpr sf_count_t kReadFrames = 65536;
// A recording whose peak is below this is silence: the speaker's tones peak
// near 8000.
constexpr double kMinThreshold = 64.0;

bool ReadMono(const char* path, std::vector<int16_t>& samples, int& rateHz) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path, SFM_READ, &info);
  if (file == nullptr) return false;
  bool ok = info.channels == 1;
  std::vector<int16_t> block(kReadFrames);
  sf_count_t got = 0;
  while (ok && (got = sf_read_short(file, block.data(), kReadFrames)) > 0) {
    samples.insert(samples.end(), block.begin(), block.begin() + got);
  }
  ok = ok && sf_error(file) == SF_ERR_NO_ERROR;
  rateHz = info.samplerate;
  sf_close(file);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: sound_file_tones FILE [THRESHOLD]\n");
    return 2;
  }
  std::vector<int16_t> samples;
  int rateHz = 0;
  if (!ReadMono(argv[1], samples, rateHz)) {
    std::fprintf(stderr, "sound_file_tones: cannot read %s as a mono sound file\n", argv[1]);
    return 1;
  }
  const double threshold =
      argc > 2 ? std::atof(argv[2]) : zivolo::analysis::DefaultThreshold(samples);
  std::vector<zivolo::analysis::Tone> tones;
  if (threshold >= kMinThreshold) {
    tones = zivolo::analysis::DetectTones(samples, rateHz, threshold);
  }
  std::printf("rate %d frames %zu\n", rateHz, samples.size());
  for (const auto& segment :
       zivolo::analysis::Segments(tones, static_cast<int64_t>(samples.size()))) {
    std::printf("%lld %lld %.3f\n", static_cast<long long>(segment.start),
                static_cast<long long>(segment.length), segment.frequencyHz);
  }
  return 0;
}
