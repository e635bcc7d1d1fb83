// The sound card: runs the sound engine (speaker and player tick) in SDL's
// audio callback, on the device's own sample clock.
//
// The default device is opened at 48000 Hz, mono, signed 16-bit, 480 frames
// a buffer; a device that wants another rate gets it, and the engine runs at
// that rate. Without a device (no sound card, no audio driver) the same
// engine runs from a timer thread that renders 480-frame blocks in real time
// and throws them away, so playback, its cursor and the waits behave the
// same, silently; one line on stderr says so. The destructor stops the
// device or the thread before the engine goes.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "music/AudioEngine.h"
#include "music/NoteQueue.h"

namespace zivolo {

class SdlAudio {
 public:
  SdlAudio();
  ~SdlAudio();
  SdlAudio(const SdlAudio&) = delete;
  SdlAudio& operator=(const SdlAudio&) = delete;

  NoteQueue& Queue() { return engine_->Queue(); }
  bool HasDevice() const { return device_ != 0; }
  int SampleRateHz() const { return engine_->SampleRateHz(); }

 private:
  static constexpr int kWantedRateHz = 48000;
  static constexpr int kBufferFrames = 480;

  bool OpenDevice();
  void StartTimerThread();
  void RunTimer();
  static void Callback(void* self, uint8_t* stream, int bytes);

  std::unique_ptr<AudioEngine> engine_;
  bool audioInitialised_ = false;
  uint32_t device_ = 0;  // SDL_AudioDeviceID; 0 without a device

  std::thread timer_;
  std::mutex timerMutex_;
  std::condition_variable timerWake_;
  bool timerStop_ = false;
  std::vector<int16_t> scratch_;
};

}  // namespace zivolo
