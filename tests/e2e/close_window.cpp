// close_window WINDOW_ID
//
// Asks an X client to close its window the way a window manager's close
// button does: a WM_DELETE_WINDOW client message. A bare X server has no
// window manager, and xdotool's windowclose destroys the window outright,
// which a program sees as a broken connection rather than a request to quit.
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kUsageError = 2;
constexpr int kClientMessageFormat = 32;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: close_window WINDOW_ID\n");
    return kUsageError;
  }
  char* end = nullptr;
  const Window window = std::strtoul(argv[1], &end, 0);
  if (end == argv[1] || *end != '\0') {
    std::fprintf(stderr, "close_window: not a window id: %s\n", argv[1]);
    return kUsageError;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "close_window: cannot open the display\n");
    return EXIT_FAILURE;
  }
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = kClientMessageFormat;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  const Status sent = XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
  XCloseDisplay(display);
  return sent != 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
