#include "platform/sdl/SdlPlatform.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/PicturePlacement.h"
#include "platform/sdl/QuietVideoInit.h"
#include "platform/sdl/RendererChoice.h"
#include "platform/sdl/WindowIcon.h"
#include "platform/sdl/WindowManagerState.h"

namespace zivolo {

namespace {

constexpr const char* kWindowTitle = "Zivolo";
// The name docks and task switchers match the window to its menu entry and
// icon by (the X11 class, the Wayland app_id), the desktop entry's own name.
constexpr const char* kApplicationId = "io.github.zivolo.Zivolo";
constexpr int kDefaultRefreshHz = 60;
// A window (after Alt+Enter) leaves this much of the usable desktop free in
// each direction, room for the window manager's frame.
constexpr int kWindowMarginPixels = 64;
constexpr int kEventBatch = 32;

void ReportFailure(const char* what) {
  std::fprintf(stderr, "zivolo: %s: %s\n", what, SDL_GetError());
}

// SDL, finding no display, quietly chooses a driver that shows nothing and
// succeeds. Such a driver counts only when the user asked for it by name.
bool OnARealDisplay() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr) return false;
  const bool invisible = std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0;
  const char* chosen = std::getenv("SDL_VIDEODRIVER");
  return !invisible || (chosen != nullptr && *chosen != '\0');
}

bool Unset(const char* variable) {
  const char* value = std::getenv(variable);
  return value == nullptr || *value == '\0';
}

// SDL 2.26 takes the X11 class and the Wayland app_id from the environment
// only; a class the user set stays.
void NameTheWindow() {
  setenv("SDL_VIDEO_X11_WMCLASS", kApplicationId, 0);
  setenv("SDL_VIDEO_WAYLAND_WMCLASS", kApplicationId, 0);
}

int16_t ButtonBit(uint8_t sdlButton) {
  switch (sdlButton) {
    case SDL_BUTTON_LEFT:
      return kLeftButtonBit;
    case SDL_BUTTON_RIGHT:
      return kRightButtonBit;
    default:
      return 0;
  }
}

int16_t ButtonWord(uint32_t sdlButtonMask) {
  int16_t word = 0;
  if (sdlButtonMask & SDL_BUTTON(SDL_BUTTON_LEFT)) word |= kLeftButtonBit;
  if (sdlButtonMask & SDL_BUTTON(SDL_BUTTON_RIGHT)) word |= kRightButtonBit;
  return word;
}

// Shift, Ctrl, Alt and the lock keys alone put nothing into a keyboard buffer.
bool IsModifierKey(SDL_Keycode key) {
  switch (key) {
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
    case SDLK_LCTRL:
    case SDLK_RCTRL:
    case SDLK_LALT:
    case SDLK_RALT:
    case SDLK_LGUI:
    case SDLK_RGUI:
    case SDLK_MODE:
    case SDLK_CAPSLOCK:
    case SDLK_NUMLOCKCLEAR:
    case SDLK_SCROLLLOCK:
      return true;
    default:
      return false;
  }
}

}  // namespace

SdlPlatform::~SdlPlatform() {
  if (window_ != nullptr) RestoreDisplayMode();
}

bool SdlPlatform::SetDisplayMode() {
  if (window_ != nullptr) return true;
  // Looked for once: a display that could not be had is not looked for
  // again (nor reported twice) until the next open succeeds.
  if (displayFailed_) return false;
  displayFailed_ = !OpenDisplay();
  return !displayFailed_;
}

bool SdlPlatform::OpenDisplay() {
  // Crisp pixels: every picture pixel becomes a block of whole screen pixels.
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
  SDL_SetHint(SDL_HINT_APP_NAME, kWindowTitle);
  // A composer left alone for an hour should let the screen sleep.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  // Said plainly, before SDL would look for a display and find its
  // invisible one.
  if (Unset("SDL_VIDEODRIVER") && Unset("DISPLAY") && Unset("WAYLAND_DISPLAY")) {
    std::fprintf(stderr,
                 "zivolo: no X11 or Wayland display (DISPLAY and WAYLAND_DISPLAY are unset)\n");
    return false;
  }
  NameTheWindow();
  SendWaylandMessagesToSystemLog();
  bool started = false;
  {
    const StderrToSystemLog libdecorMessages;
    started = SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0;
  }
  if (!started) {
    ReportFailure("cannot open the display");
    return false;
  }
  if (!OnARealDisplay()) {
    std::fprintf(stderr,
                 "zivolo: cannot open the display: no display found (video driver \"%s\")\n",
                 SDL_GetCurrentVideoDriver());
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    return false;
  }
  if (!OpenWindow()) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    return false;
  }
  SDL_ShowCursor(SDL_DISABLE);
  // Keys are counted, never read as text: no input method is needed.
  SDL_StopTextInput();
  wakeEventType_ = SDL_RegisterEvents(1);
  for (int i = 0; i < kPaletteSize; ++i) {
    const Rgb& c = kDefaultPalette[static_cast<size_t>(i)];
    paletteArgb_[static_cast<size_t>(i)] =
        0xFF000000u | (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | uint32_t{c.b};
  }
  presentedOnce_ = false;
  repaintNeeded_ = true;
  quitRequested_ = false;
  input_.Reset();
  sawButtonEvent_ = false;
  wakePending_.store(false);
  std::lock_guard lock(wakeMutex_);
  wakeReady_ = true;
  return true;
}

bool SdlPlatform::OpenWindow() {
  // Created at the desktop's size: without a window manager nobody would
  // stretch a smaller full-screen window to the screen.
  SDL_DisplayMode desktop;
  if (SDL_GetDesktopDisplayMode(0, &desktop) != 0) {
    ReportFailure("cannot read the desktop's size");
    return false;
  }
  if (!TryRenderers(desktop.w, desktop.h)) return false;
  SetWindowIcon();
  SDL_SetWindowMinimumSize(window_, kScreenWidth, kScreenHeight);
  UpdateRefreshPeriod();
  // Shown only now, with its renderer in place, so it appears once.
  SDL_ShowWindow(window_);
  SDL_RaiseWindow(window_);
  return true;
}

bool SdlPlatform::TryRenderers(int width, int height) {
  std::string lastError;
  for (const RendererCandidate& candidate : RendererPlan()) {
    const Uint32 flags = SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN |
                         PrepareWindowFlagsFor(candidate.index);
    window_ = SDL_CreateWindow(kWindowTitle, SDL_WINDOWPOS_CENTERED_DISPLAY(0),
                               SDL_WINDOWPOS_CENTERED_DISPLAY(0), width, height, flags);
    if (window_ != nullptr) renderer_ = SDL_CreateRenderer(window_, candidate.index, 0);
    if (renderer_ != nullptr &&
        (candidate.softwareOpenGlAccepted || !IsSoftwareOpenGl(renderer_)) && CreateTexture()) {
      return true;
    }
    if (*SDL_GetError() != '\0') lastError = SDL_GetError();
    CloseWindow();
  }
  std::fprintf(stderr, "zivolo: cannot open the window: %s\n",
               lastError.empty() ? "no renderer works on this display" : lastError.c_str());
  return false;
}

// Built from the pixels linked into the program, so no image is read at
// start. A window without it still works; the dock shows a generic icon.
void SdlPlatform::SetWindowIcon() {
  SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
      const_cast<uint32_t*>(kWindowIconArgb), kWindowIconSize, kWindowIconSize, 32,
      kWindowIconSize * static_cast<int>(sizeof(uint32_t)), SDL_PIXELFORMAT_ARGB8888);
  if (icon == nullptr) return;
  SDL_SetWindowIcon(window_, icon);
  SDL_FreeSurface(icon);
}

bool SdlPlatform::CreateTexture() {
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                               kScreenWidth, kScreenHeight);
  if (texture_ == nullptr) return false;
  SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
  SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
  return true;
}

void SdlPlatform::CloseWindow() {
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
}

void SdlPlatform::RestoreDisplayMode() {
  if (window_ == nullptr) return;
  {
    std::lock_guard lock(wakeMutex_);
    wakeReady_ = false;
  }
  SDL_ShowCursor(SDL_ENABLE);
  CloseWindow();
  SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

void SdlPlatform::PresentIfChanged(const Display& display) {
  if (renderer_ == nullptr) return;
  const bool changed = !presentedOnce_ || repaintNeeded_ || display.Version() != presentedVersion_;
  if (!changed) return;
  // Held back: WaitForActivity wakes in time to show it.
  if (presentedOnce_ && Clock::now() - lastPresent_ < refreshPeriod_) return;

  UploadFrame(display);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, SDL_ALPHA_OPAQUE);
  SDL_RenderClear(renderer_);
  int outputWidth = kScreenWidth;
  int outputHeight = kScreenHeight;
  SDL_GetRendererOutputSize(renderer_, &outputWidth, &outputHeight);
  const PicturePlacement placement = PlacePicture(OutputSize{outputWidth, outputHeight});
  const SDL_Rect picture{placement.x, placement.y, kScreenWidth * placement.scale,
                         kScreenHeight * placement.scale};
  SDL_RenderCopy(renderer_, texture_, nullptr, &picture);
  // Timed at the present itself, so presents lie a refresh apart however
  // long the drawing before them took.
  lastPresent_ = Clock::now();
  SDL_RenderPresent(renderer_);

  presentedVersion_ = display.Version();
  presentedOnce_ = true;
  repaintNeeded_ = false;
}

void SdlPlatform::UploadFrame(const Display& display) {
  void* target = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(texture_, nullptr, &target, &pitch) != 0) return;
  const Display::Framebuffer& pixels = display.Pixels();
  for (int y = 0; y < kScreenHeight; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(target) +
                                            static_cast<ptrdiff_t>(y) * pitch);
    const uint8_t* source = pixels.data() + static_cast<ptrdiff_t>(y) * kScreenWidth;
    for (int x = 0; x < kScreenWidth; ++x) {
      row[x] = paletteArgb_[source[x] & (kPaletteSize - 1)];
    }
  }
  SDL_UnlockTexture(texture_);
}

void SdlPlatform::MapToPicture(int windowX, int windowY, int16_t& x, int16_t& y) const {
  if (renderer_ == nullptr) return;
  OutputSize window;
  OutputSize output;
  SDL_GetWindowSize(window_, &window.width, &window.height);
  SDL_GetRendererOutputSize(renderer_, &output.width, &output.height);
  // SDL's mouse coordinates are in window units, which on a high-density
  // screen are larger than the renderer's pixels.
  const PicturePoint point = zivolo::MapToPicture(windowX, windowY, window, output);
  x = point.x;
  y = point.y;
}

PointerReading SdlPlatform::WithButtons(int16_t buttons) const {
  PointerReading reading = input_.State();
  reading.buttons = buttons;
  return reading;
}

void SdlPlatform::ShowPointer() {
  if (window_ == nullptr) return;
  // Whatever the buttons did while the pointer was hidden is forgotten; only
  // their state now counts, so a button still held stays down.
  DrainEvents();
  int windowX = 0;
  int windowY = 0;
  PointerReading now = input_.State();
  now.buttons = ButtonWord(SDL_GetMouseState(&windowX, &windowY));
  if (SDL_GetMouseFocus() == window_) MapToPicture(windowX, windowY, now.x, now.y);
  if (!sawButtonEvent_) now.buttons |= DesktopButtonsOverWindow(now.x, now.y);
  input_.Show(now);
  SDL_ShowCursor(SDL_ENABLE);
}

// SDL knows of a button only from its events, and a button already held
// when the window opened sent none. Until the first button event, the
// desktop's own state counts: a button held over the window is down (and
// (x, y) become where it is held).
int16_t SdlPlatform::DesktopButtonsOverWindow(int16_t& x, int16_t& y) const {
  int desktopX = 0;
  int desktopY = 0;
  const int16_t held = ButtonWord(SDL_GetGlobalMouseState(&desktopX, &desktopY));
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  SDL_GetWindowPosition(window_, &left, &top);
  SDL_GetWindowSize(window_, &width, &height);
  const int windowX = desktopX - left;
  const int windowY = desktopY - top;
  if (windowX < 0 || windowY < 0 || windowX >= width || windowY >= height) return 0;
  MapToPicture(windowX, windowY, x, y);
  return held;
}

void SdlPlatform::HidePointer() {
  input_.Hide();
  if (window_ != nullptr) SDL_ShowCursor(SDL_DISABLE);
}

PointerReading SdlPlatform::ReadPointer() {
  if (!input_.ButtonChangesPending() && window_ != nullptr) DrainEvents();
  return input_.Read();
}

bool SdlPlatform::TakeKey() {
  if (window_ != nullptr) DrainEvents();
  return input_.TakeKey();
}

bool SdlPlatform::QuitRequested() {
  if (quitFromAnotherThread_.load()) quitRequested_ = true;
  if (window_ != nullptr && !quitRequested_) DrainEvents();
  return quitRequested_;
}

void SdlPlatform::RequestQuit() {
  quitFromAnotherThread_.store(true);
  Wake();
}

void SdlPlatform::WaitForActivity(const Display& display) {
  if (window_ == nullptr) return;
  bool somethingHappened = DrainEvents() > 0 || input_.ButtonChangesPending() || quitRequested_ ||
                           quitFromAnotherThread_.load();
  while (!somethingHappened) {
    const int frameDelayMs = HeldFrameDelayMs(display);
    if (frameDelayMs == 0) break;
    SDL_Event event;
    const int got =
        frameDelayMs < 0 ? SDL_WaitEvent(&event) : SDL_WaitEventTimeout(&event, frameDelayMs);
    if (got == 1) {
      HandleEvent(event);
      DrainEvents();
      somethingHappened = true;
    } else if (frameDelayMs < 0) {
      // The wait itself failed; spinning on it would be worse than returning.
      ReportFailure("waiting for events failed");
      break;
    }
  }
  PresentIfChanged(display);
}

int SdlPlatform::HeldFrameDelayMs(const Display& display) const {
  const bool framePending =
      !presentedOnce_ || repaintNeeded_ || display.Version() != presentedVersion_;
  if (!framePending) return -1;
  if (!presentedOnce_) return 0;
  const Clock::duration left = lastPresent_ + refreshPeriod_ - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  // Rounded up, so the frame is due when the wait ends.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<int>(std::max<int64_t>(ms, 1));
}

void SdlPlatform::Wake() {
  if (wakePending_.exchange(true)) return;
  std::lock_guard lock(wakeMutex_);
  SDL_Event event;
  SDL_zero(event);
  event.type = wakeEventType_;
  if (!wakeReady_ || SDL_PushEvent(&event) != 1) wakePending_.store(false);
}

int SdlPlatform::DrainEvents() {
  SDL_PumpEvents();
  int total = 0;
  SDL_Event events[kEventBatch];
  for (;;) {
    const int count =
        SDL_PeepEvents(events, kEventBatch, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    if (count <= 0) break;
    for (int i = 0; i < count; ++i) HandleEvent(events[i]);
    total += count;
  }
  return total;
}

void SdlPlatform::HandleEvent(const SDL_Event& event) {
  if (event.type == wakeEventType_) {
    wakePending_.store(false);
    return;
  }
  switch (event.type) {
    case SDL_QUIT:
      quitRequested_ = true;
      break;
    case SDL_WINDOWEVENT:
      HandleWindowEvent(event.window);
      break;
    case SDL_KEYDOWN:
      HandleKey(event.key);
      break;
    case SDL_MOUSEMOTION: {
      PointerReading moved = input_.State();
      MapToPicture(event.motion.x, event.motion.y, moved.x, moved.y);
      input_.Moved(moved.x, moved.y);
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      HandleButton(event.button);
      break;
    case SDL_RENDER_DEVICE_RESET:
      // The renderer lost its textures with the device.
      if (renderer_ != nullptr) CreateTexture();
      repaintNeeded_ = true;
      break;
    case SDL_RENDER_TARGETS_RESET:
      repaintNeeded_ = true;
      break;
    default:
      break;
  }
}

void SdlPlatform::HandleWindowEvent(const SDL_WindowEvent& event) {
  switch (event.event) {
    case SDL_WINDOWEVENT_CLOSE:
      quitRequested_ = true;
      break;
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
      repaintNeeded_ = true;
      break;
    case SDL_WINDOWEVENT_ENTER:
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      ResyncButtons();
      break;
    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
      UpdateRefreshPeriod();
      repaintNeeded_ = true;
      break;
    default:
      break;
  }
}

void SdlPlatform::HandleKey(const SDL_KeyboardEvent& event) {
  const SDL_Keycode key = event.keysym.sym;
  const bool enter = key == SDLK_RETURN || key == SDLK_KP_ENTER;
  // The window's keys, as desktop programs have them: Alt+Enter and F11
  // switch, Esc leaves full screen. They work the window alone and never
  // reach the program's keyboard; a key held down switches once.
  if ((enter && (event.keysym.mod & KMOD_ALT) != 0) || key == SDLK_F11) {
    if (event.repeat == 0) SetFullScreen(!ShownFullScreen());
    return;
  }
  if (key == SDLK_ESCAPE) {
    if (event.repeat == 0) SetFullScreen(false);
    return;
  }
  if (IsModifierKey(key)) return;
  input_.KeyPressed();
}

void SdlPlatform::HandleButton(const SDL_MouseButtonEvent& event) {
  const int16_t bit = ButtonBit(event.button);
  if (bit == 0) return;
  sawButtonEvent_ = true;
  PointerReading change = input_.State();
  change.buttons = static_cast<int16_t>(event.state == SDL_PRESSED ? change.buttons | bit
                                                                   : change.buttons & ~bit);
  MapToPicture(event.x, event.y, change.x, change.y);
  input_.ButtonChanged(change);
}

// A release outside the window (after Alt+Tab, say) never reaches it; when
// the pointer comes back, a button SDL still thinks down but that is up is
// let go. Presses are left to their own events, which carry their position.
void SdlPlatform::ResyncButtons() {
  const int16_t buttons = input_.State().buttons;
  const int16_t real = ButtonWord(SDL_GetGlobalMouseState(nullptr, nullptr));
  const auto released = static_cast<int16_t>(buttons & ~real);
  if (released == 0) return;
  input_.ButtonChanged(WithButtons(static_cast<int16_t>(buttons & ~released)));
}

void SdlPlatform::UpdateRefreshPeriod() {
  SDL_DisplayMode mode;
  const int displayIndex = window_ != nullptr ? SDL_GetWindowDisplayIndex(window_) : 0;
  int refreshHz = kDefaultRefreshHz;
  if (SDL_GetCurrentDisplayMode(std::max(displayIndex, 0), &mode) == 0 && mode.refresh_rate > 0) {
    refreshHz = mode.refresh_rate;
  }
  refreshPeriod_ = std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) / refreshHz;
}

bool SdlPlatform::AskedFullScreen() const {
  return (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
}

bool SdlPlatform::ShownFullScreen() const {
  return FullScreenByWindowManager(window_).value_or(AskedFullScreen());
}

void SdlPlatform::SetFullScreen(bool fullScreen) {
  const bool shown = ShownFullScreen();
  if (shown == fullScreen) return;
  // SDL asks the window manager only for a change from the state SDL asked
  // for last. Where the window manager changed the state on its own, SDL is
  // first told the state as it is (a request the window manager has met
  // already), so the switch below is one it passes on.
  if (AskedFullScreen() != shown) {
    SDL_SetWindowFullscreen(window_, shown ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  }
  const int displayIndex = std::max(SDL_GetWindowDisplayIndex(window_), 0);
  if (!fullScreen) {
    SDL_SetWindowFullscreen(window_, 0);
    SDL_Rect usable{0, 0, kScreenWidth, kScreenHeight};
    SDL_GetDisplayUsableBounds(displayIndex, &usable);
    const int scale = std::max(1, std::min((usable.w - kWindowMarginPixels) / kScreenWidth,
                                           (usable.h - kWindowMarginPixels) / kScreenHeight));
    SDL_SetWindowSize(window_, kScreenWidth * scale, kScreenHeight * scale);
    SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED_DISPLAY(displayIndex),
                          SDL_WINDOWPOS_CENTERED_DISPLAY(displayIndex));
  } else {
    // Sized to the screen first, for the same reason as at creation.
    SDL_Rect bounds{0, 0, kScreenWidth, kScreenHeight};
    SDL_GetDisplayBounds(displayIndex, &bounds);
    SDL_SetWindowPosition(window_, bounds.x, bounds.y);
    SDL_SetWindowSize(window_, bounds.w, bounds.h);
    SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
  }
  UpdateRefreshPeriod();
  repaintNeeded_ = true;
}

}  // namespace zivolo
