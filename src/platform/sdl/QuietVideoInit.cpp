/*
 * Sends messages to the system log by two routes. libwayland passes its own to a handler set once,
 * while other writes to descriptor 2 are caught by swapping it for a file in memory. The
 * constructor makes that swap; the destructor undoes it first, then reads the file back and logs
 * it.
 */
#include "platform/sdl/QuietVideoInit.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

namespace zivolo {

namespace {

// libwayland's log handler type (wl_log_func_t).
using WaylandLogHandler = void (*)(const char* format, va_list args);
using WaylandSetLogHandler = void (*)(WaylandLogHandler handler);

extern "C" void WaylandMessageToSystemLog(const char* format, va_list args) {
  vsyslog(LOG_USER | LOG_WARNING, format, args);
}

}  // namespace

// libwayland keeps its handler in the library itself, so it is set in the
// copy SDL will load and that copy is kept loaded for good, as ALSA's is.
void SendWaylandMessagesToSystemLog() {
  static std::once_flag once;
  std::call_once(once, [] {
    void* library = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return;
    auto setHandler =
        reinterpret_cast<WaylandSetLogHandler>(dlsym(library, "wl_log_set_handler_client"));
    if (setHandler != nullptr) setHandler(&WaylandMessageToSystemLog);
  });
}

StderrToSystemLog::StderrToSystemLog() {
  std::fflush(stderr);
  capture_ = memfd_create("zivolo-stderr", MFD_CLOEXEC);
  if (capture_ < 0) return;
  savedStderr_ = dup(STDERR_FILENO);
  // On failure both members return to -1 and stderr stays as it was; the destructor then does
  // nothing.
  if (savedStderr_ < 0 || dup2(capture_, STDERR_FILENO) < 0) {
    if (savedStderr_ >= 0) close(savedStderr_);
    close(capture_);
    savedStderr_ = -1;
    capture_ = -1;
  }
}

StderrToSystemLog::~StderrToSystemLog() {
  if (capture_ < 0) return;
  // Text still buffered must reach the capture before the descriptor changes back.
  std::fflush(stderr);
  dup2(savedStderr_, STDERR_FILENO);
  close(savedStderr_);
  std::string text;
  char buffer[512];
  ssize_t got = 0;
  off_t offset = 0;
  // Writing moved the file's own offset to its end, so pread reads from one kept here.
  while ((got = pread(capture_, buffer, sizeof buffer, offset)) > 0) {
    text.append(buffer, static_cast<size_t>(got));
    offset += got;
  }
  close(capture_);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    // For "a\n\nb" start goes 0, 2, 3, 5: the empty line is skipped, the unterminated "b" still
    // logged.
    if (end > start) {
      syslog(LOG_USER | LOG_WARNING, "%.*s", static_cast<int>(end - start), text.data() + start);
    }
    start = end + 1;
  }
}

}  // namespace zivolo
