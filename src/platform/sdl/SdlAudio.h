// The sound card: runs the sound engine (speaker and player tick) in SDL's
// audio callback, on the device's own sample clock, keeps the device open
// only while someone is there, and never lets a device that does not answer
// hold the music or the program.
//
// The device is opened at 48000 Hz, mono, signed 16-bit, 240 frames (5 ms)
// a buffer straight to a device (128 through PulseAudio, the stream held to
// 8 ms; 279 through SDL's pipewire driver; 512 through PipeWire's
// PulseAudio layer): a click is heard soon, and SDL's disk driver, which
// sleeps whole milliseconds per buffer, still paces it exactly. SDL
// converts for a device that wants another rate. Through a sound server a
// new stream starts with 10.7 ms of silence, which the server may drop.
// The callback only renders the engine: nothing on it locks, allocates,
// logs or calls SDL's event functions.
//
// Two threads of this class do the rest, so that nothing the program's flow
// waits on ever waits for SDL's audio functions:
// - The device thread opens and closes the device, and is the only one that
//   calls SDL's audio functions; an open or close that blocks (a hung sound
//   server) holds only it. The device is not opened at start: it opens when
//   the pointer moves over the window or a button goes down (an event watch
//   tells of it), or when the output starts; it closes after kQuietStretch
//   with nothing sounding and the pointer still (an open device wakes its
//   thread for every buffer even when paused). Once the callback has come,
//   it makes the callback's thread real-time where the system grants it
//   (platform/sdl/CallbackPriority.h).
// - The service thread passes the queue's changes (a note taken, the output
//   stopped or asked to start: a ChangeSignal raised on the tick) on to
//   `onQueueChange`, the main loop's wake-up, and keeps time when the device
//   does not: while the music runs and the device has not called back for
//   kAnswerBound (kStartBound while it is opening or has only just started:
//   a server waking its sink is not a device that stopped), it takes the
//   engine (EngineHandover) and runs it in real time, silently, from where
//   the device left it, as it does for good when there is no device at all;
//   it first renders, at once, the time the music stood still since the
//   device's last answer, so that the music keeps to its time (and a preview
//   click waits no longer than that bound for a note held back by the
//   device). When callbacks come again it hands the engine back. One line on
//   stderr says so, once.
// The destructor (or Stop) ends both threads before the engine goes.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "music/AudioEngine.h"
#include "music/ChangeSignal.h"
#include "music/EngineHandover.h"
#include "music/NoteQueue.h"

union SDL_Event;

namespace zivolo {

class SdlAudio {
 public:
  // How long the device stays open with nothing sounding and the pointer
  // still: longer than the pauses within a phrase, and short enough that a
  // window left alone sleeps within seconds. What makes a short stretch
  // possible is the reopen on the pointer's movement: a hand takes a few
  // hundred milliseconds to reach a key, far longer than a reopen through
  // PulseAudio or PipeWire normally takes, so the first note after a pause
  // was measured as prompt as one a second after another (within a few
  // milliseconds, less than one 10.7 ms buffer, through both servers).
  static constexpr std::chrono::milliseconds kQuietStretch{3000};
  // A device that has not called back for this long while the music runs
  // does not answer: well above any buffer (10.7 ms) and any hiccup of a
  // running server.
  static constexpr std::chrono::milliseconds kAnswerBound{250};
  // The same while the device is starting (an open under way, or its first
  // stretch of callbacks after it): a server waking its suspended sink holds
  // the first callbacks for far longer than a running device ever pauses
  // (PulseAudio's null sink took up to 1.6 s), and its notes are to sound
  // late rather than never. No resume seen reaches this.
  static constexpr std::chrono::milliseconds kStartBound{2000};
  // The device has started once it has called back for this much sound
  // since its open: more than a server takes in before it has the sink
  // running again (one or two buffers).
  static constexpr std::chrono::milliseconds kStartedAfterSound{200};
  // How long Stop waits for the device thread, which a hung server may hold
  // inside SDL.
  static constexpr std::chrono::milliseconds kStopBound{100};

  // `onQueueChange` runs on the service thread, never on the audio callback.
  explicit SdlAudio(std::function<void()> onQueueChange,
                    std::chrono::milliseconds quietStretch = kQuietStretch);
  ~SdlAudio();
  SdlAudio(const SdlAudio&) = delete;
  SdlAudio& operator=(const SdlAudio&) = delete;

  NoteQueue& Queue() { return engine_->Queue(); }

  // Ends both threads and closes the device. False when the device thread
  // stayed inside SDL for longer than `bound`: then nothing is freed, and the
  // caller ends the process without destroying this object.
  bool Stop(std::chrono::milliseconds bound);

 private:
  static constexpr int kRateHz = 48000;
  static constexpr int kClockBlockFrames = 480;
  using Clock = std::chrono::steady_clock;

  void KeepDevice();
  bool OpenDevice();
  void CloseDevice();
  bool WantsDevice(Clock::time_point now) const;
  bool DeviceStarting() const;
  void Serve();
  void KeepTimeByClock(Clock::time_point from);
  void PassOnChange();
  void NoteActivity();
  static void Callback(void* self, uint8_t* stream, int bytes);
  static int WatchEvent(void* self, SDL_Event* event);

  Pcm16Buffer pcm_;  // the engine's sink: the device's buffer, or the clock's
  std::unique_ptr<AudioEngine> engine_;
  EngineHandover handover_;
  std::function<void()> onQueueChange_;
  std::chrono::milliseconds quietStretch_;
  // The service thread's wake-up: the queue's changes, a device that failed,
  // the end.
  ChangeSignal signal_;
  // The device thread's wake-up: presence while closed, a start, the end.
  ChangeSignal deviceSignal_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> deviceOpen_{false};
  // The device's answers when its last open began, and the frames of each:
  // how far it has come since.
  std::atomic<uint64_t> answersAtOpen_{0};
  std::atomic<uint32_t> bufferFrames_{0};
  // Frames of silence the callback still sends before the engine's sound
  // after an open (set before the device starts; the callback's own after).
  std::atomic<uint32_t> leadInFrames_{0};
  // The thread that calls back since the last open, as the callback found
  // it (0 until its first call): the device thread makes it real-time.
  std::atomic<int> callbackThread_{0};
  // No device can be had: the clock keeps the time for good.
  std::atomic<bool> noDevice_{false};
  // The last pointer activity or sound, in steady-clock nanoseconds.
  std::atomic<int64_t> lastActivityNs_{0};
  bool eventsInitialised_ = false;
  // SDL's pulseaudio driver gets 128 frames, the stream held short: a
  // PulseAudio of its own, not PipeWire's layer.
  bool shortPulse_ = false;
  // The device thread's own.
  bool audioInitialised_ = false;
  bool openedOnce_ = false;
  bool priorityAsked_ = false;  // for the callback's thread since the open
  uint32_t device_ = 0;         // SDL_AudioDeviceID; 0 while closed
  // Set when the device thread leaves its loop.
  std::atomic<bool> deviceThreadDone_{false};
  ChangeSignal deviceThreadLeft_;
  bool stopped_ = false;
  std::thread deviceThread_;
  std::thread service_;
};

}  // namespace zivolo
