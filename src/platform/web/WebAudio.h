// The page's sound: the sound engine (speaker and player tick) rendering into
// a ring in shared memory that the page's AudioWorklet plays, sample by
// sample, at the audio context's rate.
//
// The worklet is the sample clock. The engine runs on a thread of its own
// that keeps the ring a few render quanta ahead of the worklet's read
// position and sleeps on that position otherwise, just as an audio device's
// callback renders the next buffer when the device asks for it; the engine
// counts the samples it renders, so tick k is heard at sample
// floor(k * 2048 * rate / 1193180) of what the worklet plays, as on the
// desktop. Until the page starts the audio context (the first click) the
// worklet reads nothing and the engine waits with a full ring.
//
// After two seconds in which nothing sounded, the engine asks the page to
// let the audio context rest, so an idle page costs nothing; the page starts
// it again at the next press on the canvas, and the engine asks for that
// itself should the program start the sound while the context rests.
//
// Should the worklet read nothing while the program plays (the browser will
// not start the page's sound, or lost its output), the engine goes on by the
// clock, silently, as the desktop does without a sound card, until the
// worklet reads again; the page says so once.
//
// The worklet's script (web/zivolo-audio.js) is the other half of this class.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

#include "music/AudioEngine.h"
#include "music/NoteQueue.h"
#include "platform/web/SharedWords.h"

namespace zivolo {

class WebAudio {
 public:
  explicit WebAudio(int sampleRateHz);
  ~WebAudio();
  WebAudio(const WebAudio&) = delete;
  WebAudio& operator=(const WebAudio&) = delete;

  NoteQueue& Queue() { return engine_->Queue(); }
  // The engine renders nothing more; the pump leaves its loop.
  void Stop();

  static constexpr uint32_t kRingFrames = 2048;    // a power of two
  static constexpr uint32_t kQuantumFrames = 128;  // the worklet's render quantum
  // How far the engine renders ahead of the worklet: the sound's latency.
  static constexpr uint32_t kAheadFrames = 8 * kQuantumFrames;

 private:
  // The worklet is told this layout (RingLayout()) when the ring is made.
  struct Ring {
    std::atomic<uint32_t> written{0};    // frames the engine has rendered
    std::atomic<uint32_t> read{0};       // frames the worklet has played
    std::atomic<uint32_t> underruns{0};  // quanta the worklet found short
    std::atomic<uint32_t> stop{0};
    int16_t samples[kRingFrames] = {};
  };

  static web::SharedWords RingLayout();
  void Run();
  // Counts the quanta in which nothing sounded and asks for rest after enough.
  void AfterQuantum();
  // Runs the engine in real time into nothing while the worklet has stopped
  // at `read` and the program plays.
  void PlaySilently(uint32_t read);

  using Clock = std::chrono::steady_clock;

  Pcm16Buffer pcm_;  // the engine's sink: the ring, or the silent scratch
  std::unique_ptr<AudioEngine> engine_;
  std::unique_ptr<Ring> ring_;
  web::SharedWords ringLayout_;
  std::thread pump_;
  // The pump's own.
  uint64_t silentFrames_ = 0;
  uint64_t restAfterFrames_ = 0;
  bool restAsked_ = false;
  bool silenceReported_ = false;
};

}  // namespace zivolo
