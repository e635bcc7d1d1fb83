// first_frame_probe X Y RRGGBB SETTLE_MS PROGRAM [ARGS...]
//
// Starts PROGRAM (fork and exec, so the clock starts at its exec) and watches
// one pixel of the X server's screen until it shows the colour RRGGBB, the
// moment the program's first frame is on the screen; then lets the program
// run SETTLE_MS more, reads its peak resident memory (VmHWM), and ends it
// with SIGTERM. Prints "first_frame_ms PEAK_RSS_KB" on stdout.
//
// A measuring tool for tests/e2e/measure_first_frame.sh, not a test. The
// pixel is read with XGetImage every 0.5 ms; under weston it is weston's
// output window that shows the frame, so the time includes weston's repaint,
// as a user's does.
//
// Exit status: 0 with the figures; 1 when the program ended or the pixel
// never showed the colour within 30 s; 2 on a usage error or no display.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kDeadline = std::chrono::seconds(30);
constexpr auto kPoll = std::chrono::microseconds(500);

unsigned long PixelAt(Display* display, int x, int y) {
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return ~0ul;
  const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFFul;
  XDestroyImage(image);
  return pixel;
}

long PeakRssKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

bool Running(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, WNOHANG) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: first_frame_probe X Y RRGGBB SETTLE_MS PROGRAM [ARGS...]\n");
    return 2;
  }
  const int x = std::atoi(argv[1]);
  const int y = std::atoi(argv[2]);
  const unsigned long colour = std::strtoul(argv[3], nullptr, 16);
  const auto settle = std::chrono::milliseconds(std::atol(argv[4]));
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "first_frame_probe: cannot open the display\n");
    return 2;
  }
  if (PixelAt(display, x, y) == colour) {
    std::fprintf(stderr, "first_frame_probe: the pixel shows the colour before the start\n");
    return 2;
  }
  const Clock::time_point start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    execvp(argv[5], argv + 5);
    _exit(127);
  }
  if (pid < 0) return 2;
  int result = 1;
  while (Clock::now() - start < kDeadline && Running(pid)) {
    if (PixelAt(display, x, y) == colour) {
      const auto elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start);
      std::this_thread::sleep_for(settle);
      std::printf("%.1f %ld\n", elapsed.count(), PeakRssKb(pid));
      result = 0;
      break;
    }
    std::this_thread::sleep_for(kPoll);
  }
  if (result != 0) std::fprintf(stderr, "first_frame_probe: no first frame\n");
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  XCloseDisplay(display);
  return result;
}
