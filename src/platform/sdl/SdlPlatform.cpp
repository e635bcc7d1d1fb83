#include "platform/sdl/SdlPlatform.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace zivolo {

namespace {

constexpr const char* kWindowTitle = "Zivolo";
constexpr int kDefaultRefreshHz = 60;
// A window (after Alt+Enter) leaves this much of the usable desktop free in
// each direction, room for the window manager's frame.
constexpr int kWindowMarginPixels = 64;
// Like a PC keyboard buffer: keys beyond this, while nobody takes them, are lost.
constexpr size_t kKeyBufferSize = 15;
// Button changes kept while the program is busy; far more than a person can
// click between two polls.
constexpr size_t kMaxButtonChanges = 256;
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

// The renderers to try, best first: the one the user named, then SDL's own
// order, the software renderer (which always works) last.
std::vector<int> RendererCandidates() {
  std::vector<int> accelerated;
  std::vector<int> others;
  const char* named = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
  int namedIndex = -1;
  const int count = SDL_GetNumRenderDrivers();
  for (int i = 0; i < count; ++i) {
    SDL_RendererInfo info;
    if (SDL_GetRenderDriverInfo(i, &info) != 0) continue;
    if (named != nullptr && SDL_strcasecmp(named, info.name) == 0) {
      namedIndex = i;
    } else if (info.flags & SDL_RENDERER_ACCELERATED) {
      accelerated.push_back(i);
    } else {
      others.push_back(i);
    }
  }
  std::vector<int> candidates;
  if (namedIndex >= 0) candidates.push_back(namedIndex);
  candidates.insert(candidates.end(), accelerated.begin(), accelerated.end());
  candidates.insert(candidates.end(), others.begin(), others.end());
  return candidates;
}

// A renderer made for a window without the flags it needs makes SDL destroy
// the window and build a new one, just after it appeared. So the window is
// made to measure: OpenGL renderers need an OpenGL window of their context
// version, which is set here before the window exists.
Uint32 PrepareWindowFlagsFor(int rendererIndex) {
  SDL_RendererInfo info;
  if (SDL_GetRenderDriverInfo(rendererIndex, &info) != 0) return 0;
  const std::string name = info.name;
  if (name == "opengl") {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    return SDL_WINDOW_OPENGL;
  }
  if (name == "opengles2") {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    return SDL_WINDOW_OPENGL;
  }
  if (name == "software") {
    // Otherwise SDL backs the software renderer's window surface with a
    // hidden OpenGL renderer (loading GL, re-creating the window), which on a
    // machine without a GPU is the very cost the software renderer avoids.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    return 0;
  }
  if (name == "opengles") {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    return SDL_WINDOW_OPENGL;
  }
  return 0;
}

// Mesa's software rasterisers pass for accelerated OpenGL. On a machine
// without a GPU they cost far more per frame (and some 90 MB more memory)
// than SDL's own software renderer, so they are passed over unless the user
// named a renderer.
bool IsSoftwareOpenGl(SDL_Renderer* renderer) {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) != 0 || std::strncmp(info.name, "opengl", 6) != 0) {
    return false;
  }
  constexpr unsigned kGlRenderer = 0x1F01;
  using GlGetString = const unsigned char* (*)(unsigned);
  auto getString = reinterpret_cast<GlGetString>(SDL_GL_GetProcAddress("glGetString"));
  if (getString == nullptr) return false;
  const auto* name = reinterpret_cast<const char*>(getString(kGlRenderer));
  if (name == nullptr) return false;
  const std::string glRenderer = name;
  for (const char* software : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"}) {
    if (glRenderer.find(software) != std::string::npos) return true;
  }
  return false;
}

bool RendererNamedByUser() {
  const char* named = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
  return named != nullptr && *named != '\0';
}

}  // namespace

SdlPlatform::~SdlPlatform() {
  if (window_ != nullptr) RestoreDisplayMode();
}

bool SdlPlatform::SetDisplayMode() {
  if (window_ != nullptr) return true;
  // Crisp pixels: every picture pixel becomes a block of whole screen pixels.
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
  SDL_SetHint(SDL_HINT_APP_NAME, kWindowTitle);
  // A composer left alone for an hour should let the screen sleep.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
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
  pointerShown_ = false;
  buttonChanges_.clear();
  pendingKeys_ = 0;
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
  std::string lastError;
  const auto tryRenderers = [&](bool softwareOpenGlWanted) {
    for (int candidate : RendererCandidates()) {
      const Uint32 flags = SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_RESIZABLE |
                           SDL_WINDOW_HIDDEN | PrepareWindowFlagsFor(candidate);
      window_ = SDL_CreateWindow(kWindowTitle, SDL_WINDOWPOS_CENTERED_DISPLAY(0),
                                 SDL_WINDOWPOS_CENTERED_DISPLAY(0), desktop.w, desktop.h, flags);
      if (window_ != nullptr) renderer_ = SDL_CreateRenderer(window_, candidate, 0);
      if (renderer_ != nullptr && (softwareOpenGlWanted || !IsSoftwareOpenGl(renderer_)) &&
          CreateTexture()) {
        return true;
      }
      if (*SDL_GetError() != '\0') lastError = SDL_GetError();
      CloseWindow();
    }
    return false;
  };
  // SDL's software renderer needs a window framebuffer of the video
  // driver's own, which Wayland's lacks: there a software OpenGL, passed over
  // at first, is what draws the picture.
  if (!tryRenderers(RendererNamedByUser()) && !tryRenderers(true)) {
    std::fprintf(stderr, "zivolo: cannot open the window: %s\n",
                 lastError.empty() ? "no renderer works on this display" : lastError.c_str());
    return false;
  }
  SDL_SetWindowMinimumSize(window_, kScreenWidth, kScreenHeight);
  UpdateRefreshPeriod();
  // Shown only now, with its renderer in place, so it appears once.
  SDL_ShowWindow(window_);
  SDL_RaiseWindow(window_);
  return true;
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
  const SDL_Rect picture = PictureRect();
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

SDL_Rect SdlPlatform::PictureRect() const {
  int outputWidth = kScreenWidth;
  int outputHeight = kScreenHeight;
  SDL_GetRendererOutputSize(renderer_, &outputWidth, &outputHeight);
  const int scale = std::max(1, std::min(outputWidth / kScreenWidth, outputHeight / kScreenHeight));
  const int width = kScreenWidth * scale;
  const int height = kScreenHeight * scale;
  return SDL_Rect{(outputWidth - width) / 2, (outputHeight - height) / 2, width, height};
}

void SdlPlatform::MapToPicture(int windowX, int windowY, int16_t& x, int16_t& y) const {
  if (renderer_ == nullptr) return;
  int windowWidth = 0;
  int windowHeight = 0;
  int outputWidth = 0;
  int outputHeight = 0;
  SDL_GetWindowSize(window_, &windowWidth, &windowHeight);
  SDL_GetRendererOutputSize(renderer_, &outputWidth, &outputHeight);
  // SDL's mouse coordinates are in window units, which on a high-density
  // screen are larger than the renderer's pixels.
  if (windowWidth > 0 && windowHeight > 0) {
    windowX = static_cast<int>(int64_t{windowX} * outputWidth / windowWidth);
    windowY = static_cast<int>(int64_t{windowY} * outputHeight / windowHeight);
  }
  const SDL_Rect picture = PictureRect();
  const int scale = picture.w / kScreenWidth;
  const int pictureX = std::max(windowX - picture.x, 0) / scale;
  const int pictureY = std::max(windowY - picture.y, 0) / scale;
  x = static_cast<int16_t>(std::min(pictureX, kScreenWidth - 1));
  y = static_cast<int16_t>(std::min(pictureY, kScreenHeight - 1));
}

void SdlPlatform::ShowPointer() {
  if (window_ == nullptr) return;
  // Whatever the buttons did while the pointer was hidden is forgotten; only
  // their state now counts, so a button still held stays down.
  DrainEvents();
  buttonChanges_.clear();
  int windowX = 0;
  int windowY = 0;
  buttons_ = ButtonWord(SDL_GetMouseState(&windowX, &windowY));
  if (SDL_GetMouseFocus() == window_) MapToPicture(windowX, windowY, pointerX_, pointerY_);
  if (!sawButtonEvent_) ReadDesktopButtons();
  pointerShown_ = true;
  // The state as polling resumes is the first reading: a release during the
  // command is seen before a press that follows it, however soon, so the
  // latch lets go and that press counts.
  QueueButtonState();
  SDL_ShowCursor(SDL_ENABLE);
}

// SDL knows of a button only from its events, and a button already held
// when the window opened sent none. Until the first button event, the
// desktop's own state counts: a button held over the window is down.
void SdlPlatform::ReadDesktopButtons() {
  int desktopX = 0;
  int desktopY = 0;
  const int16_t held = ButtonWord(SDL_GetGlobalMouseState(&desktopX, &desktopY));
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  SDL_GetWindowPosition(window_, &left, &top);
  SDL_GetWindowSize(window_, &width, &height);
  const int x = desktopX - left;
  const int y = desktopY - top;
  if (x < 0 || y < 0 || x >= width || y >= height) return;
  buttons_ = static_cast<int16_t>(buttons_ | held);
  MapToPicture(x, y, pointerX_, pointerY_);
}

void SdlPlatform::HidePointer() {
  pointerShown_ = false;
  buttonChanges_.clear();
  if (window_ != nullptr) SDL_ShowCursor(SDL_DISABLE);
}

PointerReading SdlPlatform::ReadPointer() {
  if (buttonChanges_.empty() && window_ != nullptr) DrainEvents();
  if (buttonChanges_.empty()) return PointerReading{buttons_, pointerX_, pointerY_};
  const PointerReading change = buttonChanges_.front();
  buttonChanges_.pop_front();
  return change;
}

bool SdlPlatform::TakeKey() {
  if (window_ != nullptr) DrainEvents();
  if (pendingKeys_ == 0) return false;
  --pendingKeys_;
  return true;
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
  bool somethingHappened = DrainEvents() > 0 || !buttonChanges_.empty() || quitRequested_ ||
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
    case SDL_MOUSEMOTION:
      MapToPicture(event.motion.x, event.motion.y, pointerX_, pointerY_);
      break;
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
  if (enter && (event.keysym.mod & KMOD_ALT) != 0) {
    if (event.repeat == 0) ToggleFullScreen();
    return;
  }
  if (IsModifierKey(key)) return;
  pendingKeys_ = std::min(pendingKeys_ + 1, kKeyBufferSize);
}

void SdlPlatform::HandleButton(const SDL_MouseButtonEvent& event) {
  const int16_t bit = ButtonBit(event.button);
  if (bit == 0) return;
  sawButtonEvent_ = true;
  if (event.state == SDL_PRESSED) {
    buttons_ = static_cast<int16_t>(buttons_ | bit);
  } else {
    buttons_ = static_cast<int16_t>(buttons_ & ~bit);
  }
  MapToPicture(event.x, event.y, pointerX_, pointerY_);
  if (pointerShown_) QueueButtonState();
}

// A release outside the window (after Alt+Tab, say) never reaches it; when
// the pointer comes back, a button SDL still thinks down but that is up is
// let go. Presses are left to their own events, which carry their position.
void SdlPlatform::ResyncButtons() {
  const int16_t real = ButtonWord(SDL_GetGlobalMouseState(nullptr, nullptr));
  const auto released = static_cast<int16_t>(buttons_ & ~real);
  if (released == 0) return;
  buttons_ = static_cast<int16_t>(buttons_ & ~released);
  if (pointerShown_) QueueButtonState();
}

void SdlPlatform::QueueButtonState() {
  if (buttonChanges_.size() >= kMaxButtonChanges) buttonChanges_.pop_front();
  buttonChanges_.push_back(PointerReading{buttons_, pointerX_, pointerY_});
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

void SdlPlatform::ToggleFullScreen() {
  const int displayIndex = std::max(SDL_GetWindowDisplayIndex(window_), 0);
  if ((SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0) {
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
