#include "platform/sdl/SdlAudio.h"

#include <SDL.h>

#include <chrono>
#include <cstdio>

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

}  // namespace

SdlAudio::SdlAudio() {
  if (OpenDevice()) {
    SDL_PauseAudioDevice(device_, 0);
    return;
  }
  std::fprintf(stderr, "zivolo: no audio device (%s); playing silently\n", SDL_GetError());
  engine_ = std::make_unique<AudioEngine>(kWantedRateHz);
  StartTimerThread();
}

SdlAudio::~SdlAudio() {
  if (device_ != 0) {
    // Waits for a running callback to finish; none runs after this.
    SDL_CloseAudioDevice(device_);
  }
  if (timer_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(timerMutex_);
      timerStop_ = true;
    }
    timerWake_.notify_all();
    timer_.join();
  }
  if (audioInitialised_) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
}

bool SdlAudio::OpenDevice() {
  QuietenSoundLibraries();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    return false;
  }
  audioInitialised_ = true;
  SDL_AudioSpec wanted;
  SDL_zero(wanted);
  wanted.freq = kWantedRateHz;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = 1;
  wanted.samples = kBufferFrames;
  wanted.callback = &SdlAudio::Callback;
  wanted.userdata = this;
  SDL_AudioSpec obtained;
  SDL_zero(obtained);
  // Only the rate may differ from what we ask; SDL converts anything else.
  const SDL_AudioDeviceID device =
      SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (device == 0) {
    return false;
  }
  // The device starts paused, so the callback cannot run before the engine
  // exists.
  engine_ = std::make_unique<AudioEngine>(obtained.freq);
  device_ = device;
  return true;
}

void SdlAudio::Callback(void* self, uint8_t* stream, int bytes) {
  auto* audio = static_cast<SdlAudio*>(self);
  const auto frames = static_cast<std::size_t>(bytes) / sizeof(int16_t);
  audio->engine_->Render(reinterpret_cast<int16_t*>(stream), frames);
}

void SdlAudio::StartTimerThread() {
  scratch_.assign(kBufferFrames, 0);
  timer_ = std::thread([this] { RunTimer(); });
}

void SdlAudio::RunTimer() {
  using Clock = std::chrono::steady_clock;
  const int rate = engine_->SampleRateHz();
  Clock::time_point origin = Clock::now();
  uint64_t frames = 0;
  std::unique_lock<std::mutex> lock(timerMutex_);
  while (!timerStop_) {
    engine_->Render(scratch_.data(), scratch_.size());
    frames += scratch_.size();
    const Clock::time_point due = origin + FramesToNanos(frames, rate);
    if (Clock::now() - due > kMaxLag) {
      origin = Clock::now();
      frames = 0;
      continue;
    }
    timerWake_.wait_until(lock, due, [this] { return timerStop_; });
  }
}

}  // namespace zivolo
