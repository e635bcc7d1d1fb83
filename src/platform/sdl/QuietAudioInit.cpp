#include "platform/sdl/QuietAudioInit.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>

namespace zivolo {

namespace {

// libasound's error handler type (snd_lib_error_handler_t).
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int error,
                                  const char* format, ...);
using AlsaSetErrorHandler = int (*)(AlsaErrorHandler handler);

extern "C" void DropAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

// ALSA keeps its error handler in the library itself, so it is set in the
// very copy SDL will load (a library is loaded once per process) and that
// copy is kept loaded for good: unloaded, it would come back with ALSA's
// printing handler. Without libasound SDL has no ALSA driver to be loud.
void SilenceAlsa() {
  void* library = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return;
  auto setHandler =
      reinterpret_cast<AlsaSetErrorHandler>(dlsym(library, "snd_lib_error_set_handler"));
  if (setHandler != nullptr) setHandler(&DropAlsaMessage);
}

// libpulse reads where its messages go from the environment, once, the
// first time it logs.
void SendPulseMessagesToSystemLog() {
  for (const char* chosen : {"PULSE_LOG_SYSLOG", "PULSE_LOG_JOURNAL", "PULSE_LOG_FILE"}) {
    if (std::getenv(chosen) != nullptr) return;
  }
  setenv("PULSE_LOG_SYSLOG", "1", 0);
}

}  // namespace

void QuietenSoundLibraries() {
  static std::once_flag once;
  std::call_once(once, [] {
    SilenceAlsa();
    SendPulseMessagesToSystemLog();
  });
}

}  // namespace zivolo
