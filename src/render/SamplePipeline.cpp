/*
 * Passes levels from the calling thread to one writer thread through a queue of blocks. Levels
 * fills a block and queues it, Run takes blocks from the front, so they are written in order, and
 * used buffers come back through spare_. The mutex guards full_, spare_ and finishing_; filling_
 * belongs to the caller and samples_ to the writer thread.
 */
#include "render/SamplePipeline.h"

#include <utility>

namespace zivolo {

SamplePipeline::SamplePipeline(SoundFileWriter& writer, bool roundTo16Bits)
    : SoundSink(roundTo16Bits ? SoundDetail::kSixteenBit : SoundDetail::kWide),
      writer_(writer),
      roundTo16Bits_(roundTo16Bits) {
  filling_.reserve(kBlockFrames);
  // Started last, when the members Run uses have been constructed.
  thread_ = std::thread([this] { Run(); });
}

SamplePipeline::~SamplePipeline() {
  Finish();
}

// With filling_ empty, 130000 levels queue one block of 65536 and leave 64464 in filling_.
void SamplePipeline::Levels(std::span<const double> levels) {
  while (!levels.empty()) {
    const std::size_t room = kBlockFrames - filling_.size();
    const std::size_t taken = std::min(room, levels.size());
    filling_.insert(filling_.end(), levels.begin(), levels.begin() + static_cast<long>(taken));
    levels = levels.subspan(taken);
    if (filling_.size() == kBlockFrames) {
      std::vector<double> next;
      {
        std::unique_lock lock(mutex_);
        // Waits while four blocks are queued; the one being written is no longer counted.
        changed_.wait(lock, [this] { return full_.size() < kBlocksInFlight; });
        full_.push_back(std::move(filling_));
        if (!spare_.empty()) {
          next = std::move(spare_.back());
          spare_.pop_back();
        }
      }
      changed_.notify_all();
      next.clear();
      next.reserve(kBlockFrames);
      filling_ = std::move(next);
    }
  }
}

void SamplePipeline::Finish() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    if (!filling_.empty()) full_.push_back(std::move(filling_));
    filling_.clear();
    finishing_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void SamplePipeline::Run() {
  for (;;) {
    std::vector<double> block;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return !full_.empty() || finishing_; });
      // Empty here means finishing_ is set, so blocks still queued at Finish are written first.
      if (full_.empty()) return;
      block = std::move(full_.front());
      full_.pop_front();
    }
    changed_.notify_all();
    // After a failure blocks are still taken off the queue, or Levels would wait for room forever.
    if (!Failed()) WriteBlock(block);
    std::lock_guard lock(mutex_);
    spare_.push_back(std::move(block));
  }
}

void SamplePipeline::WriteBlock(const std::vector<double>& block) {
  bool ok = true;
  if (roundTo16Bits_) {
    samples_.resize(block.size());
    ToPcm16(block, samples_.data());
    ok = writer_.Write(std::span<const int16_t>(samples_));
  } else {
    ok = writer_.Write(std::span<const double>(block));
  }
  if (!ok) failed_.store(true, std::memory_order_release);
}

}  // namespace zivolo
