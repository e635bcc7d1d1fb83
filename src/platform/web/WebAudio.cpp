#include "platform/web/WebAudio.h"

#include <emscripten/em_asm.h>
#include <emscripten/threading.h>

#include <chrono>
#include <climits>
#include <cstddef>

namespace zivolo {

namespace {
constexpr double kStopCheckMs = 250;
// The worklet read nothing for this long while the program played: the
// browser is not playing the page's sound.
constexpr std::chrono::milliseconds kStarvedAfter{250};
constexpr double kQuantumMs = 2;  // well inside a quantum at any rate
constexpr uint64_t kMicrosPerSecond = 1'000'000;
constexpr uint64_t kRestAfterSeconds = 2;
}  // namespace

static_assert(WebAudio::kRingFrames % WebAudio::kQuantumFrames == 0);
static_assert(WebAudio::kAheadFrames < WebAudio::kRingFrames);

WebAudio::WebAudio(int sampleRateHz)
    : engine_(std::make_unique<AudioEngine>(sampleRateHz, pcm_)),
      ring_(std::make_unique<Ring>()),
      restAfterFrames_(kRestAfterSeconds * static_cast<uint64_t>(sampleRateHz)) {
  pump_ = std::thread([this] { Run(); });
  // The worklet gets the ring once it exists; until then it plays silence.
  // The layout's text is kept for the run, so the call need not wait.
  ringLayout_ = RingLayout();
  MAIN_THREAD_ASYNC_EM_ASM({ Module["zivoloAudioRing"]($0, UTF8ToString($1)); }, ring_.get(),
                           ringLayout_.Text());
}

web::SharedWords WebAudio::RingLayout() {
  using web::kWordBytes;
  static_assert(offsetof(Ring, written) == 0 * kWordBytes);
  static_assert(offsetof(Ring, read) == 1 * kWordBytes);
  static_assert(offsetof(Ring, underruns) == 2 * kWordBytes);
  static_assert(offsetof(Ring, stop) == 3 * kWordBytes);
  static_assert(offsetof(Ring, samples) == 4 * kWordBytes);
  static_assert(sizeof(Ring) == 4 * kWordBytes + kRingFrames * sizeof(int16_t));
  web::SharedWords words;
  ZIVOLO_ADD_WORD(words, "", Ring, written);
  ZIVOLO_ADD_WORD(words, "", Ring, read);
  ZIVOLO_ADD_WORD(words, "", Ring, underruns);
  ZIVOLO_ADD_WORD(words, "", Ring, samples);
  words.Add("frames", kRingFrames);
  return words;
}

WebAudio::~WebAudio() {
  Stop();
  pump_.join();
}

void WebAudio::Stop() {
  ring_->stop.store(1, std::memory_order_release);
  // The pump may be asleep on `read`; it sees `stop` once woken.
  emscripten_futex_wake(&ring_->read, INT_MAX);
}

void WebAudio::Run() {
  Ring& ring = *ring_;
  uint32_t written = ring.written.load(std::memory_order_relaxed);
  uint32_t lastRead = ring.read.load(std::memory_order_acquire);
  Clock::time_point lastMove = Clock::now();
  bool playing = false;
  while (ring.stop.load(std::memory_order_acquire) == 0) {
    const uint32_t read = ring.read.load(std::memory_order_acquire);
    if (read != lastRead) {
      lastRead = read;
      lastMove = Clock::now();
    }
    if (written - read + kQuantumFrames <= kAheadFrames) {
      // The ring holds whole quanta, so a quantum never wraps.
      pcm_.Into(ring.samples + (written % kRingFrames));
      engine_->Render(kQuantumFrames);
      written += kQuantumFrames;
      ring.written.store(written, std::memory_order_release);
      AfterQuantum();
      continue;
    }
    // The worklet moves `read` on and wakes this wait each quantum. A stop
    // asked for between the check above and this wait would find nobody to
    // wake while the worklet is still, so the wait also ends now and then.
    emscripten_futex_wait(&ring.read, read, kStopCheckMs);
    if (!engine_->Queue().Running()) {
      playing = false;
      continue;
    }
    // A worklet that read nothing while nothing played is no sign of a
    // browser that will not play: the context starts with the first click,
    // and on a busy machine that takes a while. Its grace starts when the
    // program starts to play, or the first note's beginning went silent.
    if (!playing) {
      playing = true;
      lastMove = Clock::now();
    }
    // A program that starts the sound while the context rests, without a
    // press that woke it, has the context started from here.
    if (restAsked_) {
      restAsked_ = false;
      MAIN_THREAD_ASYNC_EM_ASM({ Module["zivoloAudioWake"](); });
    }
    if (ring.read.load(std::memory_order_acquire) == lastRead &&
        Clock::now() - lastMove > kStarvedAfter) {
      PlaySilently(lastRead);
      lastMove = Clock::now();
    }
  }
}

void WebAudio::PlaySilently(uint32_t read) {
  if (!silenceReported_) {
    silenceReported_ = true;
    MAIN_THREAD_ASYNC_EM_ASM({ Module["zivoloAudioSilent"](); });
  }
  const Ring& ring = *ring_;
  const Clock::time_point start = Clock::now();
  const auto rate = static_cast<uint64_t>(engine_->SampleRateHz());
  uint64_t frames = 0;
  int16_t scratch[kQuantumFrames];
  while (ring.stop.load(std::memory_order_acquire) == 0 &&
         ring.read.load(std::memory_order_acquire) == read &&
         (engine_->Ticking() || engine_->Queue().Running())) {
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
    const uint64_t due = static_cast<uint64_t>(elapsed) * rate / kMicrosPerSecond;
    for (; frames + kQuantumFrames <= due; frames += kQuantumFrames) {
      pcm_.Into(scratch);
      engine_->Render(kQuantumFrames);
    }
    emscripten_futex_wait(&ring_->read, read, kQuantumMs);
  }
}

void WebAudio::AfterQuantum() {
  if (engine_->Ticking() || engine_->Queue().Running()) {
    silentFrames_ = 0;
    restAsked_ = false;
    return;
  }
  silentFrames_ += kQuantumFrames;
  if (silentFrames_ < restAfterFrames_) return;
  // Asked again after every stretch of silence, in case the page kept the
  // context running for a press it had just seen.
  silentFrames_ = 0;
  restAsked_ = true;
  MAIN_THREAD_ASYNC_EM_ASM({ Module["zivoloAudioRest"](); });
}

}  // namespace zivolo
