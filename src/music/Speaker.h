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
// Its sound goes to one SoundSink, given when it is made: the levels in
// order, and every change of tone. The sink's detail chooses how it is drawn
// (the 16-bit band limit, the wide one, or no synthesis at all).
//
// Timing: a call takes effect at the current render position and is heard
// exactly kLatencyFrames later (the centre of the band-limited step). Render
// and the three ToneOutput calls run on one thread, allocate nothing and
// never block (the sink is called on that thread; a file's may do either).
//
// Cost: between edges the square is constant, so a run of samples without
// an edge costs the DC blocker's decay alone (and nothing once that has
// died away); the samples are the same, bit for bit, as rendering each one
// through the whole chain.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "music/SoundSink.h"
#include "music/ToneOutput.h"

namespace zivolo {

class Speaker final : public ToneOutput {
 public:
  // Samples from a call to the centre of its step in the output.
  static constexpr int kLatencyFrames = 15;
  // Level of the square's halves, -14 dBFS: the band limit's ripple and the
  // DC blocker's tilt on low notes lift its peaks to about -12 dBFS.
  static constexpr double kLevel = 0.2;

  // `sink` outlives the speaker.
  Speaker(int sampleRateHz, SoundSink& sink);

  void SpeakerOn() override;
  void SetFrequency(uint16_t frequencyHz) override;
  void SpeakerOff() override;

  // Renders the next `frames` mono samples into the sink and advances the
  // speaker's time. Between edges the wave is constant, so a run without an
  // edge costs only the DC blocker's decay, and nothing once that has died
  // away.
  void Render(std::size_t frames);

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
  void TellSink();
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
  SoundSink& sink_;
  const bool synthesis_;
};

}  // namespace zivolo
