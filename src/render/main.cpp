// zivolo-render: a Zivolo song file to a sound file, or a check of its
// entries. See RenderCommand.h; `zivolo-render --help` for the usage.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <string_view>
#include <vector>

#include "music/StandardDescriptors.h"
#include "render/RenderCommand.h"

namespace {

// The one thing a signal handler may safely do: note which signal came. The
// render polls it, stops, removes its unfinished file and then lets the
// signal end the process as it would have.
volatile std::sig_atomic_t receivedSignal = 0;

extern "C" void NoteSignal(int signal) {
  receivedSignal = signal;
}

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A signal ignored from the start (a background job of a script, nohup)
// stays ignored, as the caller asked.
void CatchStopSignals() {
  for (const int signal : kStopSignals) {
    struct sigaction previous {};
    if (sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = NoteSignal;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything opens a file: a closed standard output would be taken by
  // the output file, and "-" would then write into it.
  if (!zivolo::OccupyClosedStandardDescriptors()) return 1;
  // A reader that went away makes a write fail, which is reported (unless
  // stderr is that reader) and ends the render with status 1.
  std::signal(SIGPIPE, SIG_IGN);
  CatchStopSignals();
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  const zivolo::RenderEnvironment env{
      .out = std::cout,
      .err = std::cerr,
      .errIsTerminal = ::isatty(STDERR_FILENO) == 1,
      .interrupted = [] { return receivedSignal != 0; },
  };
  int status = zivolo::RunRenderCommand(arguments, env);
  // Text for standard output (--help, --check) that did not reach it.
  if (!std::cout.flush()) {
    const int error = errno != 0 ? errno : EIO;
    std::cerr << "zivolo-render: standard output: " << std::strerror(error) << '\n' << std::flush;
    if (status == zivolo::kRenderExitSuccess) status = zivolo::kRenderExitFailure;
  }
  if (receivedSignal != 0) {
    std::signal(receivedSignal, SIG_DFL);
    std::raise(receivedSignal);
  }
  return status;
}
