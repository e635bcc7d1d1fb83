#include "music/SoundSink.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zivolo {

void SoundSink::ToneChanged(uint64_t, uint32_t) {}

void Pcm16Buffer::Levels(std::span<const double> levels) {
  ToPcm16(levels, next_);
  next_ += levels.size();
}

int16_t ToPcm16(double level) {
  // Rounds half away from zero, as std::round does, without a library call
  // and without branches: the fraction left after truncation is exact at
  // these magnitudes.
  const double scaled =
      std::min(std::max(level * kPcm16FullScale, -kPcm16FullScale), kPcm16FullScale);
  const auto truncated = static_cast<int32_t>(scaled);
  const double fraction = scaled - static_cast<double>(truncated);
  return static_cast<int16_t>(truncated + static_cast<int32_t>(fraction >= 0.5) -
                              static_cast<int32_t>(fraction <= -0.5));
}

void ToPcm16(std::span<const double> levels, int16_t* out) {
  std::size_t i = 0;
#if defined(__SSE2__)
  // Four at a time, the same arithmetic as the scalar form: clamp, truncate,
  // correct by the exact fraction.
  const __m128d full = _mm_set1_pd(kPcm16FullScale);
  const __m128d negativeFull = _mm_set1_pd(-kPcm16FullScale);
  const __m128d half = _mm_set1_pd(0.5);
  const __m128d negativeHalf = _mm_set1_pd(-0.5);
  const __m128d one = _mm_set1_pd(1.0);
  const auto roundPair = [&](const double* pair) {
    const __m128d scaled =
        _mm_min_pd(_mm_max_pd(_mm_mul_pd(_mm_loadu_pd(pair), full), negativeFull), full);
    const __m128d truncated = _mm_cvtepi32_pd(_mm_cvttpd_epi32(scaled));
    const __m128d fraction = _mm_sub_pd(scaled, truncated);
    const __m128d up = _mm_and_pd(_mm_cmpge_pd(fraction, half), one);
    const __m128d down = _mm_and_pd(_mm_cmple_pd(fraction, negativeHalf), one);
    return _mm_cvttpd_epi32(_mm_sub_pd(_mm_add_pd(truncated, up), down));
  };
  for (; i + 4 <= levels.size(); i += 4) {
    const __m128i four = _mm_unpacklo_epi64(roundPair(&levels[i]), roundPair(&levels[i + 2]));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(four, four));
  }
#endif
  for (; i < levels.size(); ++i) {
    out[i] = ToPcm16(levels[i]);
  }
}

}  // namespace zivolo
