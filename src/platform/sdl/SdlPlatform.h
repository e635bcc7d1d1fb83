// The desktop side of the program: one SDL window that shows the 640 x 480
// framebuffer full screen at the largest whole scale that fits, centred and
// letterboxed in black, with crisp pixels; the system pointer over it; the
// keyboard; and a wait that sleeps until something happens.
//
// What it promises:
// - Pointer positions are always in picture pixels, 0..639 x 0..479, whatever
//   the scale and letterbox; positions over the border are held at the edge.
// - Every press and release of the left and right buttons while the pointer is
//   shown is delivered, in order, one per ReadPointer, with the position it
//   happened at. Changes that happen while the pointer is hidden are dropped
//   when it is shown again, and the button state is read afresh then. The
//   first reading after a show is the state then, so a release during the
//   command is seen before a press that follows it. A button held over the
//   window since before it opened is down, though SDL saw no press.
// - Every key press (auto-repeats included, as a keyboard buffer would hold
//   them) is kept for TakeKey, up to a small bound, but the window's own
//   keys: Alt+Enter and F11 switch between full screen and a window, Esc
//   leaves full screen. Which of the two the window is in is the window
//   manager's word where it has one (see WindowManagerState.h), so a change
//   it made on its own is switched back from with one key.
// - The window is named io.github.zivolo.Zivolo (X11 class, Wayland app_id),
//   as the menu entry is, and carries the program's icon.
// - SetDisplayMode looks for a display once: after a failure (said in one
//   line on stderr) later calls fail at once, without a second line. Without
//   DISPLAY and WAYLAND_DISPLAY it does not look at all.
// - Closing the window, SIGINT and SIGTERM set QuitRequested; so does
//   RequestQuit, from any thread (SIGHUP, through HangupWatch).
// - A frame is shown only when the framebuffer changed (or the window needs
//   repainting), and never more often than the display refreshes.
// - WaitForActivity blocks in SDL's event wait, so an idle program costs
//   nothing; Wake ends it from any thread but the audio callback (it pushes
//   an SDL event) and never blocks for long.
//
// All SDL video and input code of the program lives here; which renderer
// draws is RendererChoice's. Its includers need no SDL header.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "platform/InputBuffer.h"
#include "platform/Platform.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_WindowEvent;
struct SDL_KeyboardEvent;
struct SDL_MouseButtonEvent;
union SDL_Event;

namespace zivolo {

class SdlPlatform : public Platform {
 public:
  SdlPlatform() = default;
  ~SdlPlatform() override;
  SdlPlatform(const SdlPlatform&) = delete;
  SdlPlatform& operator=(const SdlPlatform&) = delete;

  bool SetDisplayMode() override;
  void RestoreDisplayMode() override;
  void PresentIfChanged(const Display& display) override;

  void ShowPointer() override;
  void HidePointer() override;
  PointerReading ReadPointer() override;

  bool TakeKey() override;
  bool QuitRequested() override;

  void WaitForActivity(const Display& display) override;
  void Wake() override;

  // Ends the program as the window close does; safe from any thread.
  void RequestQuit();

 private:
  using Clock = std::chrono::steady_clock;

  bool OpenDisplay();
  bool OpenWindow();
  // Makes the window (width x height) with the first renderer that works.
  bool TryRenderers(int width, int height);
  void SetWindowIcon();
  bool CreateTexture();
  void CloseWindow();
  void UpdateRefreshPeriod();

  // Takes every event SDL has without waiting; returns how many there were.
  int DrainEvents();
  void HandleEvent(const SDL_Event& event);
  void HandleWindowEvent(const SDL_WindowEvent& event);
  void HandleKey(const SDL_KeyboardEvent& event);
  void HandleButton(const SDL_MouseButtonEvent& event);
  void ResyncButtons();
  int16_t DesktopButtonsOverWindow(int16_t& x, int16_t& y) const;
  // Full screen as SDL last asked for it, and as the window is shown (the
  // window manager's word where it has one).
  bool AskedFullScreen() const;
  bool ShownFullScreen() const;
  // Full screen, or a window at the largest whole scale that leaves room
  // for the window manager's frame; nothing when the window is so already.
  void SetFullScreen(bool fullScreen);

  // A window position (SDL's mouse coordinates) as a picture pixel, held
  // inside the picture; (x, y) are left as they are while no window is open.
  void MapToPicture(int windowX, int windowY, int16_t& x, int16_t& y) const;
  PointerReading WithButtons(int16_t buttons) const;
  void UploadFrame(const Display& display);
  // Milliseconds until the next frame of `display` may be shown: 0 when it
  // may be shown now, -1 when there is nothing new to show.
  int HeldFrameDelayMs(const Display& display) const;

  bool displayFailed_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  std::array<uint32_t, kPaletteSize> paletteArgb_{};
  uint32_t wakeEventType_ = 0;

  // The frame pacing.
  Clock::duration refreshPeriod_{};
  Clock::time_point lastPresent_{};
  bool presentedOnce_ = false;
  uint64_t presentedVersion_ = 0;
  bool repaintNeeded_ = true;

  // The pointer and the keys.
  InputBuffer input_{InputBuffer::kDesktopButtonChanges};
  bool sawButtonEvent_ = false;

  bool quitRequested_ = false;
  std::atomic<bool> quitFromAnotherThread_{false};

  // Wake may come from the audio thread while the window opens or closes: the
  // mutex keeps a push from meeting a half-shut SDL, the flag keeps a flood of
  // wakes down to one pending event.
  std::mutex wakeMutex_;
  bool wakeReady_ = false;
  std::atomic<bool> wakePending_{false};
};

}  // namespace zivolo
