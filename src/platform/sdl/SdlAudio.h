// The sound card: runs the sound engine (speaker and player tick) in SDL's
// audio callback, on the device's own sample clock, and lets the device
// sleep when nothing sounds.
//
// The default device is opened at 48000 Hz, mono, signed 16-bit, 240 frames
// (5 ms) a buffer: a click is heard soon, and SDL's disk driver, which sleeps
// whole milliseconds per buffer, still paces it exactly. A device that wants
// another rate gets it, and the engine runs at that rate. The callback only renders the engine:
// nothing on it locks, allocates, logs or calls SDL's event functions. The queue's changes (a note
// taken, the output stopped or asked to start) raise a ChangeSignal, and a
// service thread of this class, asleep on that signal, passes them on to
// `onQueueChange` (the main loop's wake-up) and keeps the device:
// - when the queue has stood stopped for a minute, the device is closed
//   (a paused SDL device still wakes its thread for every buffer);
// - the next start of the output opens it again; the queue holds the start
//   until the first callback, so the first note is not lost, only later by
//   the time the device takes to open.
// Without a device (no sound card, no audio driver) the same engine runs on
// that thread from a timer, in real time, silently, and only while the queue
// runs; one line on stderr says so. The destructor stops the thread and the
// device before the engine goes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "music/AudioEngine.h"
#include "music/ChangeSignal.h"
#include "music/NoteQueue.h"

struct SDL_AudioSpec;

namespace zivolo {

class SdlAudio {
 public:
  // Far longer than any pause of someone composing; a song that plays keeps
  // the queue running, so only real rest meets it.
  static constexpr std::chrono::milliseconds kIdleStretch{60'000};

  // `onQueueChange` runs on the service thread, never on the audio callback.
  // The device sleeps once the queue has stood stopped for `idleStretch`.
  explicit SdlAudio(std::function<void()> onQueueChange,
                    std::chrono::milliseconds idleStretch = kIdleStretch);
  ~SdlAudio();
  SdlAudio(const SdlAudio&) = delete;
  SdlAudio& operator=(const SdlAudio&) = delete;

  NoteQueue& Queue() { return engine_->Queue(); }

 private:
  static constexpr int kWantedRateHz = 48000;
  static constexpr int kTimerBlockFrames = 480;
  // rateHz 0: any rate the device likes (the first open); otherwise exactly
  // the engine's, for SDL to convert to if the device has changed.
  uint32_t OpenDevice(int rateHz, int& obtainedRateHz);
  void CloseDevice();
  void Serve();
  void ServeDevice();
  void ServeTimer();
  void PassOnChange();
  static void Callback(void* self, uint8_t* stream, int bytes);

  std::unique_ptr<AudioEngine> engine_;
  std::function<void()> onQueueChange_;
  std::chrono::milliseconds idleStretch_;
  ChangeSignal signal_;
  std::atomic<bool> stopping_{false};
  bool audioInitialised_ = false;
  bool timerMode_ = false;
  uint32_t device_ = 0;  // SDL_AudioDeviceID; 0 while closed; the service thread's
  std::thread service_;
};

}  // namespace zivolo
