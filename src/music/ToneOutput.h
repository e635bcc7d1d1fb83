// What the note queue's tick drives: a PC-speaker-like square-wave output.
// All three calls come from the tick, so an implementation needs no locking.
#pragma once

#include <cstdint>

namespace zivolo {

class ToneOutput {
 public:
  virtual ~ToneOutput() = default;
  virtual void SpeakerOn() = 0;
  // 0 is silence.
  virtual void SetFrequency(uint16_t frequencyHz) = 0;
  virtual void SpeakerOff() = 0;
};

}  // namespace zivolo
