// The web page side of the program, for a program that runs in a worker of
// the page: the canvas shows the framebuffer, the page's pointer and keys
// arrive through shared memory, and the wait sleeps on a shared word.
//
// What it promises, as the desktop window does:
// - Pointer positions are picture pixels, 0..639 x 0..479, mapped from the
//   canvas by the desktop's rule (largest whole scale, centred, positions
//   over the border held at the edge).
// - Every press and release of the left and right buttons while the pointer
//   is shown is delivered, in order, one per ReadPointer, with the position it
//   happened at; changes while it is hidden are dropped when it is shown
//   again, and the button state is read afresh then and is the first
//   reading (InputBuffer keeps these rules for both).
// - A frame goes to the page only when the framebuffer changed, and never
//   while the page has yet to draw the one before, so frames follow the
//   page's display refresh; a frame held back is sent by a later call or by
//   WaitForActivity.
// - Every key press on the page is kept for TakeKey, up to a keyboard
//   buffer's 15.
// - WaitForActivity sleeps on the shared word, so an idle program costs
//   nothing; Wake ends it from any thread without blocking.
//
// The page's script (web/zivolo-page.js) is the other half of this class.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/InputBuffer.h"
#include "platform/Platform.h"
#include "platform/web/WebPage.h"

namespace zivolo {

class WebPlatform : public Platform {
 public:
  WebPlatform();
  WebPlatform(const WebPlatform&) = delete;
  WebPlatform& operator=(const WebPlatform&) = delete;

  bool SetDisplayMode() override;
  void RestoreDisplayMode() override;
  void PresentIfChanged(const Display& display) override;

  void ShowPointer() override;
  void HidePointer() override;
  PointerReading ReadPointer() override;

  bool TakeKey() override;
  // Closing the tab ends the page with the program in it; nothing is left
  // to tell.
  bool QuitRequested() override { return false; }

  // A command the page asks for (one of web::kPageCommands), once each. It
  // runs between the user's presses: the program's hiding and showing of
  // the pointer around it changes nothing, so a press made meanwhile is
  // taken after it, as if the command had not run.
  std::string TakeCommand() override;

  void WaitForActivity(const Display& display) override;
  void Wake() override;

 private:
  // Takes the page's new button events; returns how many there were.
  int DrainEvents();
  void TakeCurrentPosition();
  // Moves the page's new key presses into the key buffer.
  void TakeKeyPresses();
  bool FramePending(const Display& display) const;
  bool FrameInFlight() const;
  bool CommandAsked() const;
  void SendFrame(const Display& display);
  void SetCursorShown(bool shown);

  web::PageMailbox mailbox_;
  std::vector<uint32_t> frame_;  // RGBA, as the page's canvas takes it
  std::array<uint32_t, kPaletteSize> paletteRgba_{};
  bool open_ = false;

  bool presentedOnce_ = false;
  uint64_t presentedVersion_ = 0;
  uint32_t framesSent_ = 0;

  InputBuffer input_{InputBuffer::kPageButtonChanges};
  uint32_t keysSeen_ = 0;
  uint32_t wakesSeen_ = 0;
  bool pageCommandRuns_ = false;
};

}  // namespace zivolo
