// await_pointer_cycle SECONDS COMMAND [ARGS...]
// await_pointer_cycle SECONDS --click X Y
//
// Runs COMMAND (an xdotool click) and waits until the program under the
// pointer has hidden its pointer and shown it again. The program hides the
// pointer the moment a press hits a control and shows it once that control's
// command has finished, and a click that arrives while a command runs is lost
// by design: so this is the moment the next click may be sent, also after a
// command that changes nothing on the screen (a length button, STOP).
//
// It watches the X server's cursor changes (XFixes cursor notifications on
// the root window), selected before COMMAND runs so none is missed.
//
// With --click it moves the pointer to the screen pixel (X, Y) and clicks
// button 1 itself, through XTEST as xdotool does, and prints the milliseconds
// from the press to the pointer shown again: the program's answer, without
// the time the shell takes to start the processes of a click. The clock is
// read before the press is sent and after the shown pointer has been seen,
// so whatever holds this tool makes the figure larger, never smaller.
//
// Exit status: 0 once the pointer was hidden and is shown again; 1 when that
// did not happen within SECONDS (the press hit no control, or the command is
// still running); 2 on a usage error, a missing XFixes or a failed COMMAND.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kUsageError = 2;
constexpr int kTimedOut = 1;
// A hide and a show: two changes of the displayed cursor.
constexpr int kChangesOfOneCycle = 2;
constexpr long kPollMicros = 20000;
constexpr unsigned long kAlphaMask = 0xFF000000ul;

// The pointer is shown when the displayed cursor has a visible pixel; the
// program's hidden pointer is a fully transparent cursor.
bool CursorVisible(Display* display) {
  XFixesCursorImage* image = XFixesGetCursorImage(display);
  if (image == nullptr) return false;
  bool visible = false;
  const long count = static_cast<long>(image->width) * image->height;
  for (long i = 0; i < count && !visible; ++i) visible = (image->pixels[i] & kAlphaMask) != 0;
  XFree(image);
  return visible;
}

bool RunCommand(char** argv) {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    execvp(argv[0], argv);
    std::perror(argv[0]);
    _exit(127);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Moves the pointer to (x, y), waits until the server has done so, then
// presses and releases button 1. Returns the time just before the press.
std::chrono::steady_clock::time_point Click(Display* display, int x, int y) {
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XSync(display, False);
  const auto pressed = std::chrono::steady_clock::now();
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XFlush(display);
  return pressed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: await_pointer_cycle SECONDS COMMAND [ARGS...]\n"
                 "       await_pointer_cycle SECONDS --click X Y\n");
    return kUsageError;
  }
  const bool click = std::strcmp(argv[2], "--click") == 0;
  if (click && argc != 5) {
    std::fprintf(stderr, "usage: await_pointer_cycle SECONDS --click X Y\n");
    return kUsageError;
  }
  const double seconds = std::atof(argv[1]);
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "await_pointer_cycle: cannot open the display\n");
    return kUsageError;
  }
  int eventBase = 0;
  int errorBase = 0;
  if (!XFixesQueryExtension(display, &eventBase, &errorBase)) {
    std::fprintf(stderr, "await_pointer_cycle: the X server has no XFixes\n");
    return kUsageError;
  }
  int xtestEvent = 0;
  int xtestError = 0;
  int xtestMajor = 0;
  int xtestMinor = 0;
  if (click && !XTestQueryExtension(display, &xtestEvent, &xtestError, &xtestMajor, &xtestMinor)) {
    std::fprintf(stderr, "await_pointer_cycle: the X server has no XTEST\n");
    return kUsageError;
  }
  XFixesSelectCursorInput(display, DefaultRootWindow(display), XFixesDisplayCursorNotifyMask);
  XSync(display, False);

  std::chrono::steady_clock::time_point pressed{};
  if (click) {
    pressed = Click(display, std::atoi(argv[3]), std::atoi(argv[4]));
  } else if (!RunCommand(argv + 2)) {
    std::fprintf(stderr, "await_pointer_cycle: %s failed\n", argv[2]);
    return kUsageError;
  }

  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(seconds));
  int changes = 0;
  for (;;) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == eventBase + XFixesCursorNotify) ++changes;
    }
    if (changes >= kChangesOfOneCycle && CursorVisible(display)) {
      if (click) {
        const auto took = std::chrono::steady_clock::now() - pressed;
        std::printf("%lld\n", static_cast<long long>(
                                  std::chrono::ceil<std::chrono::milliseconds>(took).count()));
      }
      return 0;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      std::fprintf(stderr, "await_pointer_cycle: %d pointer changes, pointer %s\n", changes,
                   CursorVisible(display) ? "shown" : "hidden");
      return kTimedOut;
    }
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(ConnectionNumber(display), &readable);
    timeval wait{0, kPollMicros};
    select(ConnectionNumber(display) + 1, &readable, nullptr, nullptr, &wait);
  }
}
