#include "platform/sdl/SdlAudio.h"

#include <SDL.h>

#include <cstdio>
#include <string_view>
#include <vector>

#include "platform/sdl/QuietAudioInit.h"

namespace zivolo {

namespace {

constexpr int64_t kNanosPerSecond = 1'000'000'000;
// Behind the clock by more than this (the machine was suspended, say), the
// timer starts afresh instead of rendering the lost time in a burst.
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

// Frames per callback. Straight to a device, 240 frames (5 ms) keep a
// click's preview close behind the click. Through a sound server that is
// too few, as measured with three of four cores busy and in the servers'
// end-to-end tests:
// - PipeWire runs its graph in power-of-two quanta sized after the smallest
//   request. A 240-frame client splits each quantum unevenly and chunks of
//   sound dropped out (no session of eight clean); 256 frames suit a 48 kHz
//   graph (twelve of twelve clean) but not a 44.1 kHz one (3 of 6 runs lost
//   sound).
// - SDL has PulseAudio hold no more of the stream than one buffer: at 240
//   and 256 frames sound went missing in 2 of 7 and 4 of 6 runs.
// At 512 frames (10.7 ms) neither server lost any.
int BufferFramesFor(const char* driver) {
  const std::string_view name = driver != nullptr ? driver : "";
  return name == "pulseaudio" || name == "pipewire" ? 512 : 240;
}

}  // namespace

SdlAudio::SdlAudio(std::function<void()> onQueueChange, std::chrono::milliseconds idleStretch)
    : onQueueChange_(std::move(onQueueChange)), idleStretch_(idleStretch) {
  int rate = 0;
  QuietenSoundLibraries();
  audioInitialised_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  device_ = audioInitialised_ ? OpenDevice(0, rate) : 0;
  if (device_ == 0) {
    std::fprintf(stderr, "zivolo: no audio device (%s); playing silently\n", SDL_GetError());
    timerMode_ = true;
    rate = kWantedRateHz;
  }
  engine_ = std::make_unique<AudioEngine>(rate);
  signal_.ListenTo(engine_->Queue());
  // The device starts paused, so the callback cannot run before the engine
  // exists.
  if (device_ != 0) SDL_PauseAudioDevice(device_, 0);
  service_ = std::thread([this] { Serve(); });
}

SdlAudio::~SdlAudio() {
  stopping_.store(true);
  signal_.Raise();
  service_.join();
  CloseDevice();
  if (audioInitialised_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

uint32_t SdlAudio::OpenDevice(int rateHz, int& obtainedRateHz) {
  SDL_AudioSpec wanted;
  SDL_zero(wanted);
  wanted.freq = rateHz != 0 ? rateHz : kWantedRateHz;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = 1;
  wanted.samples = static_cast<Uint16>(BufferFramesFor(SDL_GetCurrentAudioDriver()));
  wanted.callback = &SdlAudio::Callback;
  wanted.userdata = this;
  SDL_AudioSpec obtained;
  SDL_zero(obtained);
  // Only the rate may differ from what we ask, and only at the first open;
  // SDL converts anything else.
  const int allowed = rateHz == 0 ? SDL_AUDIO_ALLOW_FREQUENCY_CHANGE : 0;
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, allowed);
  obtainedRateHz = obtained.freq;
  return device;
}

void SdlAudio::CloseDevice() {
  if (device_ == 0) return;
  // Waits for a running callback to finish; none runs after this.
  SDL_CloseAudioDevice(device_);
  device_ = 0;
}

void SdlAudio::Callback(void* self, uint8_t* stream, int bytes) {
  auto* audio = static_cast<SdlAudio*>(self);
  const auto frames = static_cast<std::size_t>(bytes) / sizeof(int16_t);
  audio->engine_->Render(reinterpret_cast<int16_t*>(stream), frames);
}

void SdlAudio::Serve() {
  while (!stopping_.load()) {
    if (timerMode_) {
      ServeTimer();
    } else {
      ServeDevice();
    }
  }
}

void SdlAudio::PassOnChange() {
  if (!stopping_.load() && onQueueChange_) onQueueChange_();
}

// One wake-up of the service thread with a device: open it for a start,
// close it after the idle stretch, pass the change on.
void SdlAudio::ServeDevice() {
  NoteQueue& queue = engine_->Queue();
  if (device_ == 0 && queue.Running()) {
    int rate = 0;
    device_ = OpenDevice(engine_->SampleRateHz(), rate);
    if (device_ == 0) {
      std::fprintf(stderr,
                   "zivolo: the audio device cannot be opened again (%s); playing silently\n",
                   SDL_GetError());
      timerMode_ = true;
      return;
    }
    SDL_PauseAudioDevice(device_, 0);
  }
  if (device_ != 0 && !queue.Running()) {
    if (!signal_.WaitFor(idleStretch_)) {
      // Stopped all along: nothing has sounded for the whole stretch. A start
      // asked for from now on raises the signal and opens it again.
      if (!queue.Running()) CloseDevice();
      return;
    }
  } else {
    signal_.Wait();
  }
  PassOnChange();
}

// Without a device: renders the engine in real time while it has something
// to play, and sleeps on the signal while it has not.
void SdlAudio::ServeTimer() {
  using Clock = std::chrono::steady_clock;
  const int rate = engine_->SampleRateHz();
  std::vector<int16_t> scratch(kTimerBlockFrames, 0);
  Clock::time_point origin = Clock::now();
  uint64_t frames = 0;
  while (!stopping_.load()) {
    if (!engine_->Ticking() && !engine_->Queue().Running()) {
      signal_.Wait();
      PassOnChange();
      origin = Clock::now();
      frames = 0;
      continue;
    }
    engine_->Render(scratch.data(), scratch.size());
    if (signal_.Take()) PassOnChange();
    frames += scratch.size();
    const Clock::time_point due = origin + FramesToNanos(frames, rate);
    if (Clock::now() - due > kMaxLag) {
      origin = Clock::now();
      frames = 0;
      continue;
    }
    std::this_thread::sleep_until(due);
  }
}

}  // namespace zivolo
