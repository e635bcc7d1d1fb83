#include "platform/web/WebPlatform.h"

#include <emscripten/em_asm.h>
#include <emscripten/threading.h>

#include <climits>
#include <cmath>

#include "platform/PagePlacement.h"

namespace zivolo {

namespace {

constexpr int16_t kKnownButtons = 0x3;  // left and right

uint32_t Rgba(const Rgb& colour) {
  return uint32_t{colour.r} | (uint32_t{colour.g} << 8) | (uint32_t{colour.b} << 16) |
         (uint32_t{0xFF} << 24);
}

int High(int32_t packed) {
  return static_cast<int>(static_cast<uint32_t>(packed) >> 16);
}
int Low(int32_t packed) {
  return static_cast<int>(static_cast<uint32_t>(packed) & 0xFFFF);
}

}  // namespace

WebPlatform::WebPlatform() : frame_(static_cast<size_t>(kScreenWidth) * kScreenHeight) {
  for (int i = 0; i < kPaletteSize; ++i) paletteRgba_[i] = Rgba(kDefaultPalette[i]);
}

bool WebPlatform::SetDisplayMode() {
  // The page learns where the shared words and the frame live, and the
  // words' layout; it answers false when it has no canvas to draw on.
  const web::SharedWords layout = web::PageLayout();
  const int attached = MAIN_THREAD_EM_ASM_INT(
      { return Module["zivoloAttach"] ? Module["zivoloAttach"]($0, $1, UTF8ToString($2)) : 0; },
      &mailbox_, frame_.data(), layout.Text());
  open_ = attached != 0;
  presentedOnce_ = false;
  return open_;
}

void WebPlatform::RestoreDisplayMode() {
  if (!open_) return;
  open_ = false;
  MAIN_THREAD_ASYNC_EM_ASM({ Module["zivoloEnded"](); });
}

bool WebPlatform::FramePending(const Display& display) const {
  return !presentedOnce_ || display.Version() != presentedVersion_;
}

bool WebPlatform::FrameInFlight() const {
  return mailbox_.framesShown.load(std::memory_order_acquire) != framesSent_;
}

void WebPlatform::PresentIfChanged(const Display& display) {
  if (!open_ || !FramePending(display) || FrameInFlight()) return;
  SendFrame(display);
}

void WebPlatform::SendFrame(const Display& display) {
  const Display::Framebuffer& pixels = display.Pixels();
  for (size_t i = 0; i < frame_.size(); ++i) {
    frame_[i] = paletteRgba_[pixels[i] & (kPaletteSize - 1)];
  }
  ++framesSent_;
  presentedVersion_ = display.Version();
  presentedOnce_ = true;
  // The page copies the frame at once and counts it shown once drawn, so
  // the buffer is free again when framesShown catches up.
  MAIN_THREAD_ASYNC_EM_ASM({ Module["zivoloPresent"](); });
}

void WebPlatform::SetCursorShown(bool shown) {
  MAIN_THREAD_ASYNC_EM_ASM({ Module["zivoloCursor"]($0); }, shown ? 1 : 0);
}

void WebPlatform::TakeCurrentPosition() {
  const int32_t position = mailbox_.position.load(std::memory_order_acquire);
  const int32_t size = mailbox_.outputSize.load(std::memory_order_acquire);
  if (size == 0) return;
  const PagePoint point =
      PagePointToPicture(PlaceOnPage(High(size), Low(size)), High(position), Low(position));
  input_.Moved(point.x, point.y);
}

int WebPlatform::DrainEvents() {
  uint32_t read = mailbox_.eventsRead.load(std::memory_order_relaxed);
  const uint32_t written = mailbox_.eventsWritten.load(std::memory_order_acquire);
  int taken = 0;
  for (; read != written; ++read, ++taken) {
    const web::ButtonEvent& event = mailbox_.events[read % web::kEventCapacity];
    const PagePoint point = PagePointToPicture(
        PlaceOnPage(event.outputWidth.load(std::memory_order_relaxed),
                    event.outputHeight.load(std::memory_order_relaxed)),
        event.x.load(std::memory_order_relaxed), event.y.load(std::memory_order_relaxed));
    const auto buttons =
        static_cast<int16_t>(event.buttons.load(std::memory_order_relaxed) & kKnownButtons);
    input_.ButtonChanged(PointerReading{buttons, point.x, point.y});
  }
  mailbox_.eventsRead.store(read, std::memory_order_release);
  return taken;
}

void WebPlatform::TakeKeyPresses() {
  const uint32_t pressed = mailbox_.keysPressed.load(std::memory_order_acquire);
  input_.KeyPressed(pressed - keysSeen_);
  keysSeen_ = pressed;
}

void WebPlatform::ShowPointer() {
  if (pageCommandRuns_) {
    pageCommandRuns_ = false;
    return;
  }
  if (!open_) return;
  // Whatever the buttons did while the pointer was hidden is forgotten; only
  // their state now counts, so a button still held stays down.
  DrainEvents();
  TakeCurrentPosition();
  PointerReading now = input_.State();
  now.buttons =
      static_cast<int16_t>(mailbox_.buttons.load(std::memory_order_acquire) & kKnownButtons);
  input_.Show(now);
  SetCursorShown(true);
}

void WebPlatform::HidePointer() {
  // A command the page asked for is no click: the user's presses during it
  // are kept for after it, and the pointer stays as it is.
  if (pageCommandRuns_) return;
  input_.Hide();
  if (open_) SetCursorShown(false);
}

PointerReading WebPlatform::ReadPointer() {
  if (!input_.ButtonChangesPending() && open_) DrainEvents();
  if (!input_.ButtonChangesPending()) TakeCurrentPosition();
  return input_.Read();
}

bool WebPlatform::TakeKey() {
  TakeKeyPresses();
  return input_.TakeKey();
}

void WebPlatform::WaitForActivity(const Display& display) {
  if (!open_) return;
  for (;;) {
    const uint32_t seen = mailbox_.activity.load(std::memory_order_acquire);
    const uint32_t wakes = mailbox_.wakes.load(std::memory_order_acquire);
    const bool woken = wakes != wakesSeen_;
    wakesSeen_ = wakes;
    TakeKeyPresses();
    if (DrainEvents() > 0 || input_.ButtonChangesPending() || woken || input_.KeysPending() ||
        CommandAsked()) {
      break;
    }
    // A frame held back goes out as soon as the page has drawn the last one;
    // that, too, bumps the word this sleeps on.
    PresentIfChanged(display);
    emscripten_futex_wait(&mailbox_.activity, seen, INFINITY);
  }
  PresentIfChanged(display);
}

bool WebPlatform::CommandAsked() const {
  return mailbox_.commandsAsked.load(std::memory_order_acquire) !=
         mailbox_.commandsTaken.load(std::memory_order_relaxed);
}

std::string WebPlatform::TakeCommand() {
  if (!open_ || !CommandAsked()) return {};
  const uint32_t taken = mailbox_.commandsTaken.load(std::memory_order_relaxed);
  const int32_t index =
      mailbox_.commands[taken % web::kCommandCapacity].load(std::memory_order_relaxed);
  mailbox_.commandsTaken.store(taken + 1, std::memory_order_release);
  if (index < 0 || static_cast<size_t>(index) >= web::kPageCommands.size()) return {};
  // The page hears of the command before it runs, so it knows the files the
  // command writes as its own.
  MAIN_THREAD_EM_ASM({ Module["zivoloCommand"]($0); }, index);
  pageCommandRuns_ = true;
  return std::string(web::kPageCommands[static_cast<size_t>(index)]);
}

void WebPlatform::Wake() {
  mailbox_.wakes.fetch_add(1, std::memory_order_release);
  mailbox_.activity.fetch_add(1, std::memory_order_release);
  emscripten_futex_wake(&mailbox_.activity, INT_MAX);
}

}  // namespace zivolo
