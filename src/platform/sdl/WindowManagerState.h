// Whether the window is full screen as the window manager shows it. SDL 2
// keeps only the state it asked for itself: a change the window manager
// made on its own (its key for it, a task bar's menu, wmctrl) leaves SDL's
// flag as it was, and a switch made from that flag would ask for the state
// the window already has.
//
// Under X11 with a window manager that keeps the desktop's window states
// (_NET_SUPPORTING_WM_CHECK on the root window), the window's own
// _NET_WM_STATE says it. Elsewhere (Wayland, an X server without a window
// manager, where nothing but SDL changes the window) there is no other word
// than SDL's. Xlib is reached through the copy SDL has loaded, so the
// program links nothing of X11.
#pragma once

#include <optional>

struct SDL_Window;

namespace zivolo {

// Nothing where the window manager's word cannot be had.
std::optional<bool> FullScreenByWindowManager(SDL_Window* window);

}  // namespace zivolo
