// Where the engine's sound goes out: the one seam between the speaker and
// whatever takes its sound, a device's 16-bit buffer, a sound file's samples
// or a timeline of the tones alone.
//
// A sink says once, for its whole life, what it takes (SoundDetail), and the
// speaker draws its sound for that: levels for 16-bit samples, levels with
// the lower band limit that outputs of more bits need, or no levels at all
// but the tones and their timing. The speaker calls the sink on the thread
// that renders it; a sink that a device's callback feeds (Pcm16Buffer) must
// neither block nor allocate, others (a file's) may do either.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zivolo {

// What a sink takes of the speaker's sound.
enum class SoundDetail : uint8_t {
  // Levels to be rounded to 16-bit samples: no alias above -80 dBc up to the
  // top note at 48 kHz.
  kSixteenBit,
  // Levels for outputs of more than 16 bits (24-bit steps, floats): a little
  // lower band limit with a deeper stop band, so that no alias below 20 kHz
  // rises above -110 dBc at 44.1 kHz either.
  kWide,
  // No levels: the speaker only keeps time and tells the tones' changes, at
  // the cost of the player's ticks alone.
  kTonesOnly,
};

class SoundSink {
 public:
  explicit SoundSink(SoundDetail detail) : detail_(detail) {}
  virtual ~SoundSink() = default;
  SoundSink(const SoundSink&) = delete;
  SoundSink& operator=(const SoundSink&) = delete;

  SoundDetail Detail() const { return detail_; }

  // The next levels in order (full scale 1.0), in blocks of any size; never
  // called for kTonesOnly.
  virtual void Levels(std::span<const double> levels) = 0;
  // Every change of the divisor that sounds (0: silence), with the frame at
  // which the change is heard (the centre of its step), for every detail.
  virtual void ToneChanged(uint64_t heardFrame, uint32_t divisor);

 private:
  const SoundDetail detail_;
};

inline constexpr double kPcm16FullScale = 32767.0;
// A level (full scale 1.0) as a 16-bit sample, rounded half away from zero
// and clamped to +-32767.
int16_t ToPcm16(double level);
void ToPcm16(std::span<const double> levels, int16_t* out);

// The device's PCM: the levels rounded to 16-bit samples, written on from
// the buffer it was last pointed at. The caller points it at a buffer before
// each render of the engine and renders no more frames than the buffer has.
class Pcm16Buffer final : public SoundSink {
 public:
  Pcm16Buffer() : SoundSink(SoundDetail::kSixteenBit) {}
  void Into(int16_t* samples) { next_ = samples; }
  void Levels(std::span<const double> levels) override;

 private:
  int16_t* next_ = nullptr;
};

}  // namespace zivolo
