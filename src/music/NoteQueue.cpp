#include "music/NoteQueue.h"

#include <utility>

namespace zivolo {

namespace {

// The state word, shared by the program's flow and the tick:
//   bits  0..5   entries in the ring (0..38)
//   bits  6..11  waitingNotes (0..38): counted entries in the ring
//   bits 12..17  index of the head entry (0..37)
//   bit  18      ticksLeft >= 2 (so the busy test is one read)
//   bits 19..20  OutputState
//   bits 21..31  the not-busy epoch: moved on by every step that takes the
//                queue from busy to not busy (it wraps, harmlessly: a waiter
//                would have to sleep through 2048 such steps, minutes of music)
// The producer only ever adds to the size and count fields and the tick only
// ever subtracts from them, so the two meet through fetch_add and
// compare-exchange on this one word and nothing else needs a lock.
constexpr uint32_t kSizeShift = 0;
constexpr uint32_t kWaitingShift = 6;
constexpr uint32_t kHeadShift = 12;
constexpr uint32_t kLongTicksShift = 18;
constexpr uint32_t kOutputShift = 19;
constexpr uint32_t kEpochShift = 21;
constexpr uint32_t kFieldMask = 0x3F;
constexpr uint32_t kOutputMask = 0x3;

constexpr uint32_t kOneEntry = 1u << kSizeShift;
constexpr uint32_t kOneWaiting = 1u << kWaitingShift;
constexpr uint32_t kLongTicksBit = 1u << kLongTicksShift;
constexpr uint32_t kOneEpoch = 1u << kEpochShift;

constexpr uint32_t SizeOf(uint32_t word) {
  return (word >> kSizeShift) & kFieldMask;
}
constexpr uint32_t WaitingOf(uint32_t word) {
  return (word >> kWaitingShift) & kFieldMask;
}
constexpr uint32_t HeadOf(uint32_t word) {
  return (word >> kHeadShift) & kFieldMask;
}
constexpr bool LongTicks(uint32_t word) {
  return (word & kLongTicksBit) != 0;
}
constexpr uint32_t EpochOf(uint32_t word) {
  return word >> kEpochShift;
}

constexpr uint32_t Compose(uint32_t size, uint32_t waiting, uint32_t head, bool longTicks,
                           uint32_t output, uint32_t epoch) {
  return (size << kSizeShift) | (waiting << kWaitingShift) | (head << kHeadShift) |
         (longTicks ? kLongTicksBit : 0) | (output << kOutputShift) | (epoch << kEpochShift);
}

// Entries are packed into one 64-bit word: ticks, frequency, kind.
constexpr uint64_t Pack(const QueueEntry& entry) {
  return uint64_t{entry.ticks} | (uint64_t{entry.frequency} << 16) |
         (uint64_t{entry.kind == EntryKind::kGap ? 1u : 0u} << 32);
}

constexpr QueueEntry Unpack(uint64_t packed) {
  return QueueEntry{((packed >> 32) & 1) != 0 ? EntryKind::kGap : EntryKind::kCounted,
                    static_cast<uint16_t>(packed & 0xFFFF),
                    static_cast<uint16_t>((packed >> 16) & 0xFFFF)};
}

}  // namespace

NoteQueue::NoteQueue(ToneOutput& output) : output_(output) {}

NoteQueue::OutputState NoteQueue::OutputOf(StateWord word) {
  return static_cast<OutputState>((word >> kOutputShift) & kOutputMask);
}

NoteQueue::StateWord NoteQueue::WithOutput(StateWord word, OutputState state) {
  return (word & ~(kOutputMask << kOutputShift)) | (static_cast<uint32_t>(state) << kOutputShift);
}

bool NoteQueue::IsRunning(StateWord word) {
  const OutputState state = OutputOf(word);
  return state == OutputState::kStartRequested || state == OutputState::kRunning;
}

bool NoteQueue::IsBusy(StateWord word) {
  return WaitingOf(word) >= 2 || LongTicks(word);
}

NoteQueue::StateWord NoteQueue::NoteLeavingBusy(StateWord before, StateWord after) {
  return IsBusy(before) && !IsBusy(after) ? after + kOneEpoch : after;
}

void NoteQueue::Add(const QueueEntry& entry) {
  StateWord word = state_.load(std::memory_order_acquire);
  // Ticking one at a time, this wait would end in the first tick that takes
  // an entry. Only this thread adds, so once the tick has taken one the ring
  // stays below full until this add: seeing room later, after a burst of
  // ticks, is the same moment's result.
  while (SizeOf(word) == kQueueCapacity) {
    if (WaitsEnded()) return;
    if (!IsRunning(word)) {
      StartOutput();
    } else {
      WaitForChange(word);
    }
    word = state_.load(std::memory_order_acquire);
  }
  // Taking moves the head on by one and the size down by one, so head + size
  // (the free slot) stays put whatever the tick does meanwhile.
  const uint32_t slot = (HeadOf(word) + SizeOf(word)) % kQueueCapacity;
  entries_[slot].store(Pack(entry), std::memory_order_relaxed);
  // Size and count go up together, in the step that publishes the entry.
  const uint32_t added = kOneEntry + (entry.kind == EntryKind::kCounted ? kOneWaiting : 0);
  state_.fetch_add(added, std::memory_order_release);
}

void NoteQueue::StartOutput() {
  StateWord word = state_.load(std::memory_order_acquire);
  // A tick that found the queue empty can only stop the output with a
  // compare-exchange against the empty word; an entry added before this call
  // makes that fail, so seeing kRunning here means the tick will take it.
  while (!IsRunning(word)) {
    if (state_.compare_exchange_weak(word, WithOutput(word, OutputState::kStartRequested),
                                     std::memory_order_acq_rel, std::memory_order_acquire)) {
      // Whatever keeps time may be asleep (a closed sound device, a resting
      // timer): the listener is how it hears that there is music again.
      TellListener();
      return;
    }
  }
}

bool NoteQueue::Busy() const {
  return IsBusy(state_.load(std::memory_order_acquire));
}

void NoteQueue::WaitWhileBusy() {
  StateWord word = state_.load(std::memory_order_acquire);
  // Ticking one at a time, this wait would end in the first tick that leaves
  // the queue not busy. The audio callback runs several ticks back to back,
  // and the queue may be busy again before this thread looks; the epoch
  // tells it that the moment came and went, and the wait ends as it would
  // have then.
  const uint32_t epoch = EpochOf(word);
  while (IsBusy(word) && EpochOf(word) == epoch && !WaitsEnded()) {
    if (!IsRunning(word)) {
      // Queued but never started: nothing would ever drain it.
      StartOutput();
    } else {
      WaitForChange(word);
    }
    word = state_.load(std::memory_order_acquire);
  }
}

void NoteQueue::EndWaits() {
  waitsEnded_.store(true, std::memory_order_release);
  changed_.Raise();
}

void NoteQueue::StopAtProgramEnd() {
  StateWord word = state_.load(std::memory_order_acquire);
  for (;;) {
    // Only the tick talks to the output, so it switches the speaker off (if
    // it ever switched it on) in its next run.
    const OutputState next = OutputOf(word) == OutputState::kStopped ? OutputState::kStopped
                                                                     : OutputState::kStopRequested;
    const StateWord dropped = NoteLeavingBusy(
        word, Compose(0, 0, HeadOf(word), false, static_cast<uint32_t>(next), EpochOf(word)));
    if (state_.compare_exchange_weak(word, dropped, std::memory_order_acq_rel,
                                     std::memory_order_acquire)) {
      return;
    }
  }
}

uint16_t NoteQueue::WaitingNotes() const {
  return static_cast<uint16_t>(WaitingOf(state_.load(std::memory_order_acquire)));
}

uint16_t NoteQueue::TicksLeft() const {
  // Outside kRunning nothing sounds, even if the tick has not yet cleared its
  // own counter after a drop.
  if (OutputOf(state_.load(std::memory_order_acquire)) != OutputState::kRunning) {
    return 0;
  }
  return ticksLeft_.load(std::memory_order_relaxed);
}

bool NoteQueue::Running() const {
  return IsRunning(state_.load(std::memory_order_acquire));
}

void NoteQueue::Tick() {
  StateWord word = state_.load(std::memory_order_acquire);
  bool counted = false;  // this tick's ticksLeft step is done
  for (;;) {
    switch (OutputOf(word)) {
      case OutputState::kStopped:
        return;
      case OutputState::kStopRequested:
        if (TryStop(word)) {
          return;
        }
        continue;
      case OutputState::kStartRequested:
        if (!TryStart(word)) {
          continue;
        }
        counted = true;  // nothing was sounding: take the first entry now
        break;
      case OutputState::kRunning:
        break;
    }
    if (!counted) {
      counted = true;
      if (CountDown(word)) {
        return;
      }
    }
    if (SizeOf(word) == 0 ? TryStop(word) : TryTake(word)) {
      return;
    }
  }
}

bool NoteQueue::TryStart(StateWord& word) {
  const StateWord running =
      NoteLeavingBusy(word, WithOutput(word & ~kLongTicksBit, OutputState::kRunning));
  if (!state_.compare_exchange_weak(word, running, std::memory_order_acq_rel,
                                    std::memory_order_acquire)) {
    return false;
  }
  word = running;
  ticksLeft_.store(0, std::memory_order_relaxed);
  // A start that follows a drop at once finds the speaker still on.
  if (!speakerOn_) {
    speakerOn_ = true;
    output_.SpeakerOn();
  }
  Notify(false);
  return true;
}

bool NoteQueue::CountDown(StateWord& word) {
  uint16_t left = ticksLeft_.load(std::memory_order_relaxed);
  if (left == 0) {
    return false;
  }
  --left;
  ticksLeft_.store(left, std::memory_order_relaxed);
  if (left == 1) {
    // The program may have added entries meanwhile, so this commits by
    // compare-exchange too, to mark the epoch against the word it changes.
    StateWord shorter = NoteLeavingBusy(word, word & ~kLongTicksBit);
    while (!state_.compare_exchange_weak(word, shorter, std::memory_order_acq_rel,
                                         std::memory_order_acquire)) {
      shorter = NoteLeavingBusy(word, word & ~kLongTicksBit);
    }
    word = shorter;
    Notify(false);
  }
  return left > 0;
}

bool NoteQueue::TryStop(StateWord& word) {
  // The running tick stops only on an empty ring; a stop asked for at program
  // end keeps whatever was added after the drop, for a later start.
  const StateWord stopped =
      NoteLeavingBusy(word, WithOutput(word & ~kLongTicksBit, OutputState::kStopped));
  if (!state_.compare_exchange_weak(word, stopped, std::memory_order_acq_rel,
                                    std::memory_order_acquire)) {
    return false;
  }
  ticksLeft_.store(0, std::memory_order_relaxed);
  if (speakerOn_) {
    speakerOn_ = false;
    output_.SpeakerOff();
  }
  Notify(true);
  return true;
}

bool NoteQueue::TryTake(StateWord& word) {
  const uint32_t head = HeadOf(word);
  const QueueEntry entry = Unpack(entries_[head].load(std::memory_order_relaxed));
  const bool isCounted = entry.kind == EntryKind::kCounted;
  const StateWord taken =
      NoteLeavingBusy(word, Compose(SizeOf(word) - 1, WaitingOf(word) - (isCounted ? 1 : 0),
                                    (head + 1) % kQueueCapacity, entry.ticks >= 2,
                                    static_cast<uint32_t>(OutputOf(word)), EpochOf(word)));
  if (!state_.compare_exchange_weak(word, taken, std::memory_order_acq_rel,
                                    std::memory_order_acquire)) {
    return false;
  }
  ticksLeft_.store(entry.ticks, std::memory_order_relaxed);
  output_.SetFrequency(entry.frequency);
  Notify(isCounted);
  return true;
}

void NoteQueue::Notify(bool tellListener) {
  // Wakes the kernel only for the first change after a wait began.
  changed_.Raise();
  if (tellListener) {
    TellListener();
  }
}

void NoteQueue::TellListener() {
  if (auto* listener = listener_.load(std::memory_order_acquire)) {
    listener(listenerContext_.load(std::memory_order_relaxed));
  }
}

void NoteQueue::WaitForChange(StateWord seen) {
  if (waitHook_) {
    waitHook_();
    return;
  }
  // Every change the waits look for (an entry taken, ticksLeft below 2, a
  // start or a stop) changes this word and then raises `changed_`, so the
  // wait cannot miss it; a raise left over from an earlier change only makes
  // the caller look again.
  while (state_.load(std::memory_order_acquire) == seen && !WaitsEnded()) {
    if (!waitCheck_) {
      changed_.Wait();
    } else if (!changed_.WaitFor(kWaitCheckPeriod)) {
      waitCheck_();
    }
  }
}

void NoteQueue::SetWaitCheck(std::function<void()> check) {
  waitCheck_ = std::move(check);
}

void NoteQueue::SetWaitHook(std::function<void()> waitOnce) {
  waitHook_ = std::move(waitOnce);
}

void NoteQueue::SetChangeListener(void (*listener)(void* context), void* context) {
  listenerContext_.store(context, std::memory_order_relaxed);
  listener_.store(listener, std::memory_order_release);
}

}  // namespace zivolo
