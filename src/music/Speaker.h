// The emulated PC speaker: a ToneOutput that renders the square wave of the
// PC's timer channel 2 as band-limited samples.
//
// A frequency f sounds at 1193180 / floor(1193180 / f) Hz, as the timer's
// divisor makes it, peaking near -12 dBFS. Every edge of the square is placed
// at its exact time in 1193180 Hz clock units (an odd divisor stays high one
// clock longer than low, as the timer does) and drawn as a band-limited step,
// so no alias rises above -80 dBc up to the top note at 48 kHz. A tone starts
// with the rising edge of its high half and ends with a step back to rest,
// both at the instant of the call, so nothing clicks; a one-pole DC blocker at
// 5 Hz ends the chain.
//
// Timing: a call takes effect at the current render position and is heard
// exactly kLatencyFrames later (the centre of the band-limited step). Render
// and the three ToneOutput calls run on one thread, allocate nothing and
// never block (a level tap or tone listener, which only offline renders set,
// is called on that thread and may do either).
//
// Cost: between edges the square is constant, so a run of samples without
// an edge costs the DC blocker's decay alone (and nothing once that has
// died away); the samples are the same, bit for bit, as rendering each one
// through the whole chain.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "music/ToneOutput.h"

namespace zivolo {

class Speaker final : public ToneOutput {
 public:
  // Samples from a call to the centre of its step in the output.
  static constexpr int kLatencyFrames = 15;
  // Level of the square's halves, -14 dBFS: the band limit's ripple and the
  // DC blocker's tilt on low notes lift its peaks to about -12 dBFS.
  static constexpr double kLevel = 0.2;

  explicit Speaker(int sampleRateHz);

  void SpeakerOn() override;
  void SetFrequency(uint16_t frequencyHz) override;
  void SpeakerOff() override;

  // Renders the next `frames` mono samples and advances the speaker's time.
  // Between edges the wave is constant, so a run without an edge costs only
  // the DC blocker's decay, and nothing once that has died away.
  void Render(int16_t* out, std::size_t frames);
  // The samples before they are rounded to 16 bits (full scale 1.0), for
  // outputs of more bits: every Render hands them to `tap` in order. Set it
  // before rendering; nullptr for none.
  void SetLevelTap(void (*tap)(void* context, std::span<const double> levels), void* context);
  // Told every change of the divisor that sounds (0: silence), with the
  // frame at which the change is heard (the centre of its step). nullptr for
  // none.
  void SetToneListener(void (*listener)(void* context, uint64_t heardFrame, uint32_t divisor),
                       void* context);
  // On: the band limit for outputs of more than 16 bits, a little lower
  // (0.42 of the rate, not 0.46) with a deeper stop band, so that no alias
  // below 20 kHz rises above -110 dBc at 44.1 kHz either. Set it before
  // rendering; off (the 16-bit limit) unless asked.
  void SetWideBandLimit(bool on);
  // Off: Render computes the levels for the tap but leaves `out` as it is,
  // for a caller that rounds them elsewhere (with ToPcm16, to the same
  // samples).
  void SetPcm16Output(bool on) { pcm16Output_ = on; }
  // Off: Render only advances the speaker's time and computes no sample, for
  // renders that want the timing of the tones alone.
  void SetSynthesis(bool on) { synthesis_ = on; }

  uint64_t FramesRendered() const { return frame_; }
  bool IsOn() const { return on_; }

 private:
  static constexpr int kTaps = 32;
  static constexpr int kPhases = 256;
  static constexpr std::size_t kRingSize = 64;  // a power of two above kTaps

  // The first timer clock at or after the sample about to be rendered.
  int64_t ClockNow() const;
  // Moves the wave to `level` at timer clock `clock` with a band-limited step.
  void StepTo(double level, int64_t clock);
  void ScheduleNextEdge(int64_t clock);
  void Apply();
  void StartTone(uint32_t divisor);
  void Silence();
  void TellListener();
  void RunEdgesOfCurrentFrame();
  void RenderLevels(double* out, std::size_t frames);
  // One sample of input `value` through the DC blocker.
  double NextBlockedSample(double value);
  // A run of samples without an edge while the ring holds steps.
  void RingRun(double* out, std::size_t frames);
  // A run of samples without an edge and with the ring empty.
  void DecayRun(double* out, std::size_t frames);

  int sampleRateHz_ = 0;
  // residual_[phase * kTaps + tap]: the band-limited unit step minus the
  // ideal step, for kPhases + 1 sub-sample positions of the edge.
  static std::vector<float> BuildResidualTable(bool wide);
  static const std::vector<float>& ResidualTable(bool wide);
  const std::vector<float>* residual_;
  std::array<float, kRingSize> ring_ = {};
  std::size_t ringPos_ = 0;

  uint64_t frame_ = 0;  // the next sample to render
  bool on_ = false;
  uint32_t requestedDivisor_ = 0;  // what SetFrequency asked for; 0 is silence
  uint32_t divisor_ = 0;           // what sounds; 0 while silent
  bool high_ = false;              // the wave is in its high half
  double level_ = 0.0;             // the ideal wave after the last step
  int64_t nextEdgeClock_ = 0;
  uint64_t nextEdgeFrame_ = 0;
  bool edgePending_ = false;
  uint64_t ringBusyUntil_ = 0;  // the ring is all zero from this frame on

  double dcBlockerPole_ = 0.0;
  double dcLastIn_ = 0.0;
  double dcLastOut_ = 0.0;

  static constexpr std::size_t kChunkFrames = 512;
  std::array<double, kChunkFrames> levels_ = {};
  void (*levelTap_)(void*, std::span<const double>) = nullptr;
  void* levelTapContext_ = nullptr;
  bool synthesis_ = true;
  bool pcm16Output_ = true;
  void (*toneListener_)(void*, uint64_t, uint32_t) = nullptr;
  void* toneListenerContext_ = nullptr;
};

inline constexpr double kPcm16FullScale = 32767.0;
// A level (full scale 1.0) as a 16-bit sample, clamped to +-32767.
int16_t ToPcm16(double level);
void ToPcm16(std::span<const double> levels, int16_t* out);

}  // namespace zivolo
