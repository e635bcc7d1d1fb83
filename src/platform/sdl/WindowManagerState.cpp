#include "platform/sdl/WindowManagerState.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>

namespace zivolo {

namespace {

// The few Xlib calls needed, from the library SDL's X11 driver loaded.
class Xlib {
 public:
  Xlib() : library_(dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD)) {
    if (library_ == nullptr) return;
    internAtom_ = reinterpret_cast<InternAtom>(dlsym(library_, "XInternAtom"));
    getProperty_ = reinterpret_cast<GetProperty>(dlsym(library_, "XGetWindowProperty"));
    free_ = reinterpret_cast<Free>(dlsym(library_, "XFree"));
  }
  ~Xlib() {
    if (library_ != nullptr) dlclose(library_);
  }
  Xlib(const Xlib&) = delete;
  Xlib& operator=(const Xlib&) = delete;

  bool Usable() const {
    return internAtom_ != nullptr && getProperty_ != nullptr && free_ != nullptr;
  }

  // An atom only if some client made it already: a state nobody set has none.
  Atom ExistingAtom(Display* display, const char* name) const {
    return internAtom_(display, name, True);
  }

  // The values of `window`'s property, at most `most` of them, through `use`.
  template <typename Use>
  void ReadProperty(Display* display, Window window, Atom property, Atom type, long most,
                    Use use) const {
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    const int status = getProperty_(display, window, property, 0, most, False, type, &actualType,
                                    &format, &count, &left, &data);
    if (status == Success && data != nullptr && actualType == type && format == 32) {
      // Xlib hands 32-bit values over as longs.
      use(reinterpret_cast<const unsigned long*>(data), count);
    }
    if (data != nullptr) free_(data);
  }

 private:
  using InternAtom = Atom (*)(Display*, const char*, Bool);
  using GetProperty = int (*)(Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*,
                              unsigned long*, unsigned long*, unsigned char**);
  using Free = int (*)(void*);

  void* library_ = nullptr;
  InternAtom internAtom_ = nullptr;
  GetProperty getProperty_ = nullptr;
  Free free_ = nullptr;
};

constexpr long kMostStates = 32;

}  // namespace

std::optional<bool> FullScreenByWindowManager(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE ||
      info.subsystem != SDL_SYSWM_X11) {
    return std::nullopt;
  }
  const Xlib xlib;
  if (!xlib.Usable()) return std::nullopt;
  Display* display = info.info.x11.display;

  // A window manager of the desktop's conventions names itself on the root
  // window; without one, nothing but SDL changes the window.
  const Atom check = xlib.ExistingAtom(display, "_NET_SUPPORTING_WM_CHECK");
  if (check == None) return std::nullopt;
  bool managed = false;
  xlib.ReadProperty(display, DefaultRootWindow(display), check, XA_WINDOW, 1,
                    [&managed](const unsigned long*, unsigned long count) { managed = count > 0; });
  if (!managed) return std::nullopt;

  const Atom state = xlib.ExistingAtom(display, "_NET_WM_STATE");
  const Atom fullScreen = xlib.ExistingAtom(display, "_NET_WM_STATE_FULLSCREEN");
  if (state == None || fullScreen == None) return false;
  bool shown = false;
  xlib.ReadProperty(display, info.info.x11.window, state, XA_ATOM, kMostStates,
                    [&shown, fullScreen](const unsigned long* atoms, unsigned long count) {
                      for (unsigned long i = 0; i < count; ++i) {
                        if (atoms[i] == fullScreen) shown = true;
                      }
                    });
  return shown;
}

}  // namespace zivolo
