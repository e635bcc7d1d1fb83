#include "platform/sdl/SdlAudio.h"

#include <SDL.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sdl/AudioDriverChoice.h"
#include "platform/sdl/CallbackPriority.h"
#include "platform/sdl/QuietAudioInit.h"

namespace zivolo {

namespace {

constexpr int64_t kNanosPerSecond = 1'000'000'000;
// Behind the clock by more than this (the machine was suspended, say), the
// clock starts afresh instead of rendering the lost time in a burst.
constexpr std::chrono::seconds kMaxLag{1};

// The steady-clock time at which `frames` frames at `rateHz` are due, exact
// for as long as the program runs.
std::chrono::nanoseconds FramesToNanos(uint64_t frames, int rateHz) {
  const auto rate = static_cast<uint64_t>(rateHz);
  const uint64_t whole = frames / rate;
  const uint64_t rest = frames % rate;
  return std::chrono::nanoseconds(static_cast<int64_t>(whole) * kNanosPerSecond +
                                  static_cast<int64_t>(rest) * kNanosPerSecond /
                                      static_cast<int64_t>(rate));
}

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// At least a millisecond, so that a deadline just passed is not a spin.
std::chrono::milliseconds WaitUntil(std::chrono::steady_clock::time_point deadline) {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return std::max(left, std::chrono::milliseconds(1));
}

// Frames per callback, and what a sound server holds of the stream. Straight
// to a device, 240 frames (5 ms) keep a click's preview close behind the
// click. Through a sound server, as measured on four cores of their own,
// three of them busy, with the callback's thread real-time
// (tests/e2e/measure_pipewire_load.sh, eight sessions of twelve previews;
// press to sound from tests/e2e/measure_server_latency.sh, 20 presses):
// - PipeWire runs its graph in power-of-two quanta, the largest that does
//   not exceed the smallest request at the graph's rate. SDL's pipewire
//   driver tells no rate for the default sink (SDL 2.26 gives 0), so the
//   size must suit both common rates: 279 frames at 48 kHz are 256 at
//   44.1 kHz, and make quanta of 256 at either (eight of eight sessions
//   clean at both; press to sound median 17 ms, 90th percentile 19 ms).
//   256 frames are one quantum at 48 kHz (eight of eight, 16 and 17 ms) but
//   make quanta of 128 at 44.1 kHz, which lost sound in every session, and
//   128 frames at 48 kHz lost it in six of eight (8 and 10 ms): SDL's
//   driver fills the stream from PipeWire's loop thread, not in the graph's
//   own cycle, so a small quantum leaves it no time to spare. 512 frames
//   make quanta of 512 at 48 kHz (29 and 32 ms).
// - SDL has PulseAudio hold no more of the stream than one buffer: at 256
//   frames that lost sound in half the sessions (at the time without real
//   time). Held to 8 ms (PULSE_LATENCY_MSEC, which libpulse reads at each
//   open), 128 frames lost nothing at 44.1 or 48 kHz, with press to sound
//   median 9.6 ms, 90th percentile 10.9 ms (256 frames held to 11 ms: 12 and
//   14 ms); held to 6 ms, sound was lost again. A user's own
//   PULSE_LATENCY_MSEC is kept.
//   PipeWire's PulseAudio layer is another matter: it holds at least about
//   twice its own smallest request (pulse.min.req, 256 frames at 48 kHz)
//   of the stream whatever the client asks (6 ms and 3 ms gave the same),
//   so press to sound stays near 29 ms there with 256 frames held to 11 ms,
//   32 ms with 512 frames and its own target, which lost less sound there
//   when last measured under load; where PipeWire runs, SDL's pulseaudio
//   driver keeps 512 frames and the server's own target.
constexpr int kPulseTargetMs = 8;

bool IsSoundServer(const char* driver) {
  const std::string_view name = driver != nullptr ? driver : "";
  return name == "pulseaudio" || name == "pipewire";
}

int BufferFramesFor(const char* driver, bool shortPulse) {
  const std::string_view name = driver != nullptr ? driver : "";
  if (name == "pipewire") return 279;
  if (name == "pulseaudio") return shortPulse ? 128 : 512;
  return 240;
}

// PulseAudio drops the first milliseconds of a new stream (about 120
// frames of a 10 ms stream were measured lost through its null sink,
// suspended or not), which would cut the start of a note queued before the
// open, the click's own: through a sound server this much silence goes
// first, so that what is dropped is silence.
constexpr uint32_t kServerLeadInFrames = 512;

// True when PulseAudio itself (not PipeWire's layer) gets the short buffers.
bool AskPulseAudioForItsTarget() {
  // Where PipeWire runs, the PulseAudio server is as a rule its layer.
  if (PipeWireRuns()) return false;
  setenv("PULSE_LATENCY_MSEC", std::to_string(kPulseTargetMs).c_str(), 0);
  return true;
}

// A line for the user, given to std::cerr whole, so that it goes where the
// program's other lines go: through the program's stderr queue, which never
// holds up the thread that writes (a stderr that blocks would otherwise hold
// the device or service thread), and never mixed with another thread's line.
void SayLine(std::string line) {
  line += '\n';
  std::cerr << line;
}

// The signals that end the program are the main thread's (SDL's handlers
// wake its event wait only when it takes them): this class's threads leave
// them to it, as SDL's own threads do.
void LeaveEndingSignalsToTheMainThread() {
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGINT);
  sigaddset(&ending, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);
}

}  // namespace

SdlAudio::SdlAudio(std::function<void()> onQueueChange, std::chrono::milliseconds quietStretch)
    : engine_(std::make_unique<AudioEngine>(kRateHz, pcm_)),
      handover_(*engine_, pcm_),
      onQueueChange_(std::move(onQueueChange)),
      quietStretch_(quietStretch) {
  signal_.ListenTo(engine_->Queue());
  QuietenSoundLibraries();
  shortPulse_ = AskPulseAudioForItsTarget();
  // The watch needs SDL's event loop, which the window may not have started
  // yet; it runs on whichever thread adds an event (the one that pumps them,
  // mostly), so it only notes the time and wakes the device thread.
  eventsInitialised_ = SDL_InitSubSystem(SDL_INIT_EVENTS) == 0;
  if (eventsInitialised_) SDL_AddEventWatch(&SdlAudio::WatchEvent, this);
  // SDL keeps per-thread data (its error text) for threads it did not start
  // until they give it back.
  deviceThread_ = std::thread([this] {
    LeaveEndingSignalsToTheMainThread();
    KeepDevice();
    SDL_TLSCleanup();
    deviceThreadDone_.store(true);
    deviceThreadLeft_.Raise();
  });
  service_ = std::thread([this] {
    LeaveEndingSignalsToTheMainThread();
    Serve();
    SDL_TLSCleanup();
  });
}

SdlAudio::~SdlAudio() {
  if (stopped_ || Stop(kStopBound)) return;
  // Nobody asked for a bounded end: wait for the device thread however long
  // SDL holds it, since it uses this object.
  deviceThread_.join();
  stopped_ = true;
}

bool SdlAudio::Stop(std::chrono::milliseconds bound) {
  if (stopped_) return true;
  if (!stopping_.exchange(true)) {
    if (eventsInitialised_) SDL_DelEventWatch(&SdlAudio::WatchEvent, this);
    signal_.Raise();
    deviceSignal_.Raise();
    // The service thread calls nothing of SDL's audio: it ends within a block.
    service_.join();
  }
  if (!deviceThreadDone_.load() && !deviceThreadLeft_.WaitFor(bound)) return false;
  deviceThread_.join();
  if (eventsInitialised_) SDL_QuitSubSystem(SDL_INIT_EVENTS);
  stopped_ = true;
  return true;
}

// --- The device thread -------------------------------------------------------

bool SdlAudio::WantsDevice(Clock::time_point now) const {
  const auto sinceActivity = std::chrono::nanoseconds(
      now.time_since_epoch().count() - lastActivityNs_.load(std::memory_order_relaxed));
  return engine_->Queue().Running() || sinceActivity < quietStretch_;
}

void SdlAudio::KeepDevice() {
  NoteQueue& queue = engine_->Queue();
  while (!stopping_.load()) {
    const Clock::time_point now = Clock::now();
    const bool wanted = WantsDevice(now);
    if (device_ == 0 && wanted && !noDevice_.load()) {
      if (!OpenDevice()) {
        noDevice_.store(true);
        signal_.Raise();  // the clock keeps the time from now on
      }
      continue;
    }
    if (device_ != 0 && !wanted) {
      CloseDevice();
      continue;
    }
    if (device_ == 0) {
      deviceSignal_.Wait();
      continue;
    }
    const int callbackThread = callbackThread_.load();
    if (!priorityAsked_ && callbackThread != 0) {
      priorityAsked_ = true;
      MakeCallbackRealtime(callbackThread);
      continue;
    }
    // Open: look again when the quiet stretch would end.
    const Clock::time_point quietEnd =
        Clock::time_point(std::chrono::nanoseconds(lastActivityNs_.load())) + quietStretch_;
    deviceSignal_.WaitFor(queue.Running() ? quietStretch_ : WaitUntil(quietEnd));
  }
  CloseDevice();
  if (audioInitialised_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SdlAudio::OpenDevice() {
  if (!audioInitialised_) {
    audioInitialised_ = StartSdlAudio();
    if (!audioInitialised_) {
      SayLine(std::string("zivolo: no audio device (") + SDL_GetError() + "); playing silently");
      return false;
    }
  }
  SDL_AudioSpec wanted;
  SDL_zero(wanted);
  wanted.freq = kRateHz;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = 1;
  wanted.samples = static_cast<Uint16>(BufferFramesFor(SDL_GetCurrentAudioDriver(), shortPulse_));
  wanted.callback = &SdlAudio::Callback;
  wanted.userdata = this;
  SDL_AudioSpec obtained;
  SDL_zero(obtained);
  answersAtOpen_.store(handover_.DeviceAnswers());
  callbackThread_.store(0);
  priorityAsked_ = false;
  // SDL converts whatever the device differs in, the rate too: the engine's
  // rate is its time, and notes may be queued before the device is open.
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  if (device == 0) {
    if (openedOnce_) {
      SayLine(std::string("zivolo: the audio device cannot be opened again (") + SDL_GetError() +
              "); playing silently");
    } else {
      SayLine(std::string("zivolo: no audio device (") + SDL_GetError() + "); playing silently");
    }
    return false;
  }
  device_ = device;
  openedOnce_ = true;
  bufferFrames_.store(obtained.samples != 0 ? obtained.samples : wanted.samples);
  leadInFrames_.store(IsSoundServer(SDL_GetCurrentAudioDriver()) ? kServerLeadInFrames : 0);
  deviceOpen_.store(true);
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

void SdlAudio::CloseDevice() {
  if (device_ == 0) return;
  // Waits for a running callback to finish; none runs after this.
  SDL_CloseAudioDevice(device_);
  device_ = 0;
  deviceOpen_.store(false);
}

void SdlAudio::Callback(void* self, uint8_t* stream, int bytes) {
  auto* audio = static_cast<SdlAudio*>(self);
  auto* samples = reinterpret_cast<int16_t*>(stream);
  // Once an open: who calls back is known only here (SDL's own audio thread,
  // or the sound server's loop thread). A system call that never blocks.
  if (audio->callbackThread_.load(std::memory_order_relaxed) == 0) {
    audio->callbackThread_.store(static_cast<int>(gettid()));
    audio->deviceSignal_.Raise();
  }
  const auto frames = static_cast<std::size_t>(bytes) / sizeof(int16_t);
  const std::size_t silent =
      std::min<std::size_t>(audio->leadInFrames_.load(std::memory_order_relaxed), frames);
  if (silent > 0) {
    std::fill_n(samples, silent, int16_t{0});
    audio->leadInFrames_.store(static_cast<uint32_t>(audio->leadInFrames_.load() - silent),
                               std::memory_order_relaxed);
  }
  // A callback of lead-in alone still answers.
  audio->handover_.RenderForDevice(samples + silent, frames - silent);
}

int SdlAudio::WatchEvent(void* self, SDL_Event* event) {
  auto* audio = static_cast<SdlAudio*>(self);
  switch (event->type) {
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
      audio->NoteActivity();
      break;
    case SDL_WINDOWEVENT:
      if (event->window.event == SDL_WINDOWEVENT_ENTER) audio->NoteActivity();
      break;
    default:
      break;
  }
  return 1;
}

void SdlAudio::NoteActivity() {
  lastActivityNs_.store(NowNs(), std::memory_order_relaxed);
  if (!deviceOpen_.load()) deviceSignal_.Raise();
}

// --- The service thread ------------------------------------------------------

// An open under way (or yet to come), or too few callbacks since it for the
// sound to be flowing: the device is starting, not stalled.
bool SdlAudio::DeviceStarting() const {
  if (!deviceOpen_.load()) return true;
  const uint64_t answers = handover_.DeviceAnswers() - answersAtOpen_.load();
  const uint64_t frames = answers * bufferFrames_.load();
  return frames * 1000 < static_cast<uint64_t>(kRateHz) * kStartedAfterSound.count();
}

void SdlAudio::PassOnChange() {
  lastActivityNs_.store(NowNs(), std::memory_order_relaxed);
  if (!stopping_.load() && onQueueChange_) onQueueChange_();
}

// While the device has the engine: passes the queue's changes on and watches
// that the device answers while the music runs.
void SdlAudio::Serve() {
  NoteQueue& queue = engine_->Queue();
  bool watching = false;
  uint64_t seenAnswers = 0;
  Clock::time_point answeredAt;
  bool toldOfSilence = false;
  // The moment from which the clock keeps the music's time.
  Clock::time_point clockFrom;
  while (!stopping_.load()) {
    if (handover_.ClockHasIt()) {
      KeepTimeByClock(clockFrom);
      watching = false;
      continue;
    }
    if (!queue.Running()) {
      watching = false;
      signal_.Wait();
      PassOnChange();
      continue;
    }
    if (!deviceOpen_.load() && !noDevice_.load()) deviceSignal_.Raise();
    if (noDevice_.load()) {
      handover_.TakeForClock();
      clockFrom = Clock::now();
      continue;
    }
    const uint64_t answers = handover_.DeviceAnswers();
    const Clock::time_point now = Clock::now();
    const std::chrono::milliseconds bound = DeviceStarting() ? kStartBound : kAnswerBound;
    if (!watching || answers != seenAnswers) {
      watching = true;
      seenAnswers = answers;
      answeredAt = now;
    } else if (now - answeredAt >= bound) {
      if (!toldOfSilence) {
        toldOfSilence = true;
        SayLine("zivolo: the audio device does not answer; playing silently until it does");
      }
      handover_.TakeForClock();
      // The music has stood still since the device's last answer (or since
      // it was asked to start, for a device that never answered): the clock
      // renders that time at once, so that the music, and what the program
      // waits on, keeps to the song's time as if the device had answered.
      clockFrom = answeredAt;
      continue;
    }
    // A starting device is looked at again within the short bound, which
    // holds as soon as its sound flows.
    const Clock::time_point lookAgain = std::min(answeredAt + bound, now + kAnswerBound);
    if (signal_.WaitFor(WaitUntil(lookAgain))) PassOnChange();
  }
}

// While the clock has the engine: renders it in real time from `from` on
// (the time up to now at once), silently, while it has something to play, and
// sleeps on the signal while it has not; hands the engine back as soon as the
// device answers again.
void SdlAudio::KeepTimeByClock(Clock::time_point from) {
  NoteQueue& queue = engine_->Queue();
  std::vector<int16_t> scratch(kClockBlockFrames, 0);
  const uint64_t answers = handover_.DeviceAnswers();
  Clock::time_point origin = from;
  uint64_t frames = 0;
  // The time the music stood still before the clock took it is rendered at
  // once, however long a starting device was waited for; only a lag beyond
  // it starts the count afresh.
  auto maxLag = std::chrono::duration_cast<Clock::duration>(kMaxLag) + (Clock::now() - from);
  while (!stopping_.load()) {
    if (!noDevice_.load() && handover_.DeviceAnswers() != answers) {
      handover_.HandBackToDevice();
      return;
    }
    if (!engine_->Ticking() && !queue.Running()) {
      signal_.Wait();
      PassOnChange();
      origin = Clock::now();
      frames = 0;
      maxLag = kMaxLag;
      continue;
    }
    if (!deviceOpen_.load() && !noDevice_.load()) deviceSignal_.Raise();
    handover_.RenderForClock(scratch.data(), scratch.size());
    if (signal_.Take()) PassOnChange();
    frames += scratch.size();
    const Clock::time_point due = origin + FramesToNanos(frames, kRateHz);
    if (Clock::now() - due > maxLag) {
      origin = Clock::now();
      frames = 0;
      maxLag = kMaxLag;
      continue;
    }
    std::this_thread::sleep_until(due);
  }
}

}  // namespace zivolo
