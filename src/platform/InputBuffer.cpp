/*
 * Input callers update state_ and, while the pointer is shown, also queue a copy of each button
 * change; Read drains that queue before it falls back to state_.
 */
#include "platform/InputBuffer.h"

#include <algorithm>

namespace zivolo {

void InputBuffer::Reset(PointerReading state) {
  shown_ = false;
  state_ = state;
  changes_.clear();
  keys_ = 0;
}

void InputBuffer::Show(PointerReading stateNow) {
  changes_.clear();
  state_ = stateNow;
  shown_ = true;
  // Queued as a copy, so a Moved that arrives before the next Read cannot alter this first
  // reading.
  changes_.push_back(state_);
}

void InputBuffer::Hide() {
  shown_ = false;
  changes_.clear();
}

void InputBuffer::ButtonChanged(PointerReading state) {
  state_ = state;
  if (!shown_) return;
  if (changes_.size() >= maxButtonChanges_) changes_.pop_front();
  changes_.push_back(state_);
}

void InputBuffer::Moved(int16_t x, int16_t y) {
  state_.x = x;
  state_.y = y;
}

PointerReading InputBuffer::Read() {
  if (changes_.empty()) return state_;
  const PointerReading change = changes_.front();
  changes_.pop_front();
  return change;
}

void InputBuffer::KeyPressed(size_t count) {
  // Capping count first keeps the sum from wrapping: 10 keys held plus 20 new becomes 10 + 15,
  // then 15.
  keys_ = std::min(keys_ + std::min(count, kKeyBufferSize), kKeyBufferSize);
}

bool InputBuffer::TakeKey() {
  if (keys_ == 0) return false;
  --keys_;
  return true;
}

}  // namespace zivolo
