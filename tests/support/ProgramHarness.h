// A whole program on the fake platform, with the player tick driven by hand
// and every tick's sound recorded, so a test clicks and listens.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "music/MusicPlayer.h"
#include "music/NoteQueue.h"
#include "screen/HitTable.h"
#include "shell/Program.h"
#include "support/FakePlatform.h"

namespace zivolo::testing {

// What the speaker does, as the tick drives it.
class RecordingOutput : public ToneOutput {
 public:
  void SpeakerOn() override { on = true; }
  void SetFrequency(uint16_t hz) override { frequency = hz; }
  void SpeakerOff() override {
    on = false;
    frequency = 0;
  }
  bool on = false;
  uint16_t frequency = 0;
};

// A run of ticks at one frequency (0 = silence).
struct Sound {
  uint16_t frequency = 0;
  int ticks = 0;
  friend bool operator==(const Sound&, const Sound&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const Sound& sound) {
  return out << sound.frequency << "Hz x" << sound.ticks;
}

class ProgramHarness {
 public:
  ProgramHarness() : program(platform, queue, player, folder.path / "song.txt") {
    // Whenever the program waits for the tick, time passes by one tick.
    queue.SetWaitHook([this] { Tick(); });
  }

  void StartUp() { ASSERT_TRUE(program.StartUp()); }

  // One player tick, with what the speaker sounds after it.
  void Tick() {
    queue.Tick();
    heard.push_back(queue.Running() && output.on ? output.frequency : 0);
  }
  void Ticks(int count) {
    for (int i = 0; i < count; ++i) Tick();
  }

  // Runs poll passes until the program would sleep; fails if it never does.
  Program::StepResult Settle() {
    for (int pass = 0; pass < 10000; ++pass) {
      const Program::StepResult result = program.Step();
      // An idle pass sleeps only until the next event: queued readings wake it.
      if (result == Program::StepResult::kIdle && platform.ReadingsPending()) continue;
      if (result != Program::StepResult::kActive) return result;
    }
    ADD_FAILURE() << "the main loop never became idle";
    return Program::StepResult::kActive;
  }

  // A point that the control of `caption` reacts to: its horizontal middle,
  // near its bottom (below the black keys for a white key).
  PointerReading PointOf(std::string_view caption) const {
    const HitTable& table = program.hitTable;
    for (int i = 1; i <= table.hitCount; ++i) {
      if (table.caption[i] == caption) {
        return {0, static_cast<int16_t>(table.left[i] + table.width[i] / 2),
                static_cast<int16_t>(table.top[i] + table.height[i] - 4)};
      }
    }
    ADD_FAILURE() << "no control \"" << caption << "\"";
    return {};
  }

  Program::StepResult Click(std::string_view caption) {
    const PointerReading at = PointOf(caption);
    platform.Press(at.x, at.y);
    platform.Release(at.x, at.y);
    return Settle();
  }

  // The recorded sound as runs, from tick `from` on; trailing silence dropped.
  std::vector<Sound> Heard(std::size_t from = 0) const {
    std::vector<Sound> runs;
    for (std::size_t i = from; i < heard.size(); ++i) {
      if (runs.empty() || runs.back().frequency != heard[i]) {
        runs.push_back({heard[i], 0});
      }
      ++runs.back().ticks;
    }
    while (!runs.empty() && runs.back().frequency == 0) runs.pop_back();
    return runs;
  }

  // A private folder for "song.txt", removed with the harness.
  struct TempFolder {
    TempFolder() {
      std::string name = (std::filesystem::temp_directory_path() / "zivolo-test-XXXXXX").string();
      if (mkdtemp(name.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
      path = name;
    }
    ~TempFolder() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
  };

  TempFolder folder;
  FakePlatform platform;
  RecordingOutput output;
  NoteQueue queue{output};
  MusicPlayer player{queue};
  Program program;
  std::vector<uint16_t> heard;
};

}  // namespace zivolo::testing
