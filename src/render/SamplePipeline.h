// A sound file's sink: hands the speaker's levels to a SoundFileWriter on a
// thread of its own, so that rounding and writing the samples overlap with
// making them. The render thread fills blocks, the writer thread rounds each
// (to 16 bits with ToPcm16, the device's own rounding, so the samples are
// the same) or passes it on as it is (24 bits, float), and writes it. A
// pipeline of more than 16 bits asks the speaker for the wide band limit.
//
// A few blocks are in flight at most; a full pipeline makes the render wait.
// Once the writer has failed, Failed() says so, later blocks are dropped, and
// the writer's Status() says why after Finish().
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "music/SoundSink.h"
#include "render/SoundFileWriter.h"

namespace zivolo {

class SamplePipeline final : public SoundSink {
 public:
  SamplePipeline(SoundFileWriter& writer, bool roundTo16Bits);
  // Finishes, if Finish was not called.
  ~SamplePipeline();
  SamplePipeline(const SamplePipeline&) = delete;
  SamplePipeline& operator=(const SamplePipeline&) = delete;

  void Levels(std::span<const double> levels) override;
  // Writes what is left and waits for the writer thread to end.
  void Finish();
  bool Failed() const { return failed_.load(std::memory_order_acquire); }

 private:
  static constexpr std::size_t kBlockFrames = 65536;
  static constexpr std::size_t kBlocksInFlight = 4;

  void Run();
  void WriteBlock(const std::vector<double>& block);

  SoundFileWriter& writer_;
  bool roundTo16Bits_ = true;
  std::vector<double> filling_;
  std::vector<int16_t> samples_;  // the writer thread's
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<double>> full_;
  std::vector<std::vector<double>> spare_;
  bool finishing_ = false;
  std::atomic<bool> failed_{false};
  std::thread thread_;
};

}  // namespace zivolo
