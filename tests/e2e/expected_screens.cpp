// expected_screens SONG_FILE OUT_DIR STEP...
//
// Runs the program's core on a scripted platform (clicks placed from the hit
// table, the player tick driven only while the program waits for it) and
// writes the pictures it shows, for the end-to-end tests to compare
// screenshots of the real window with. The steps, in order:
//
//   CAPTION      a press and release on the control with that caption
//   snap:NAME    the picture now, written to OUT_DIR/NAME.ppm
//   copy:SOURCE  SOURCE copied over SONG_FILE (the file edited from outside)
//   remove       SONG_FILE removed
//
// SONG_FILE is the program's "song.txt", named by its file name alone: the
// program runs in its folder. Playback is not run in time: the
// picture after "START SONG" shows the song, with the playback marker where
// the first steps left it.
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>

#include "music/MusicPlayer.h"
#include "music/NoteQueue.h"
#include "music/ToneOutput.h"
#include "platform/Snapshot.h"
#include "shell/Program.h"
#include "support/FakePlatform.h"

namespace {

constexpr int kUsageError = 2;
constexpr int kStepFailed = 1;
constexpr int kMaxPassesPerClick = 100000;
constexpr std::string_view kSnap = "snap:";
constexpr std::string_view kCopy = "copy:";
constexpr std::string_view kRemove = "remove";

class SilentOutput : public zivolo::ToneOutput {
 public:
  void SpeakerOn() override {}
  void SetFrequency(uint16_t) override {}
  void SpeakerOff() override {}
};

class ScriptedRun {
 public:
  explicit ScriptedRun(const std::filesystem::path& songFile)
      : program_(platform_, queue_, player_, songFile) {
    program_.NameTheFolderWhenTheSongFileCannotBeOpened();  // as the desktop does
    // A foreground wait lets the tick run, as real time would.
    queue_.SetWaitHook([this] { queue_.Tick(); });
  }

  // Start-up and the first poll passes, which show the pointer: a press
  // scripted before that would count as one made while it was hidden.
  bool StartUp() { return program_.StartUp() && Settle(); }

  bool Click(std::string_view caption) {
    const zivolo::HitTable& table = program_.hitTable;
    for (int i = table.hitCount; i >= 1; --i) {
      if (table.caption[i] != caption) continue;
      // Inside the control's reacting area, below any key lying over it.
      const auto x = static_cast<int16_t>(table.left[i] + table.width[i] / 2 + 1);
      const auto y = static_cast<int16_t>(table.top[i] + table.height[i] - 2);
      platform_.Press(x, y);
      platform_.Release(x, y);
      return Settle();
    }
    std::cerr << "expected_screens: no control \"" << caption << "\"\n";
    return false;
  }

  bool Snap(const std::filesystem::path& path) const {
    return zivolo::WritePpm(program_.display, path);
  }

 private:
  // Poll passes until the program would sleep with nothing left to read.
  bool Settle() {
    for (int pass = 0; pass < kMaxPassesPerClick; ++pass) {
      const auto result = program_.Step();
      if (result == zivolo::Program::StepResult::kQuit) return true;
      if (result == zivolo::Program::StepResult::kIdle && !platform_.ReadingsPending()) return true;
    }
    std::cerr << "expected_screens: the program never settled\n";
    return false;
  }

  zivolo::testing::FakePlatform platform_;
  SilentOutput output_;
  zivolo::NoteQueue queue_{output_};
  zivolo::MusicPlayer player_{queue_};
  zivolo::Program program_;
};

bool RunStep(std::string_view step, ScriptedRun& run, const std::filesystem::path& songFile,
             const std::filesystem::path& outDir) {
  std::error_code error;
  if (step.starts_with(kSnap)) {
    const std::filesystem::path path = outDir / (std::string(step.substr(kSnap.size())) + ".ppm");
    if (run.Snap(path)) return true;
    std::cerr << "expected_screens: cannot write " << path << "\n";
    return false;
  }
  if (step.starts_with(kCopy)) {
    const std::filesystem::path source{std::string(step.substr(kCopy.size()))};
    if (std::filesystem::copy_file(source, songFile,
                                   std::filesystem::copy_options::overwrite_existing, error)) {
      return true;
    }
    std::cerr << "expected_screens: cannot copy " << source << ": " << error.message() << "\n";
    return false;
  }
  if (step == kRemove) {
    std::filesystem::remove(songFile, error);
    return !error;
  }
  return run.Click(step);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: expected_screens SONG_FILE OUT_DIR STEP...\n";
    return kUsageError;
  }
  const std::filesystem::path songFile = std::filesystem::absolute(argv[1]);
  const std::filesystem::path outDir = std::filesystem::absolute(argv[2]);
  // The program names its file as the real one does ("song.txt: ..." in a
  // failure's line), so it runs in the file's folder.
  std::error_code error;
  std::filesystem::current_path(songFile.parent_path(), error);
  if (error) {
    std::cerr << "expected_screens: cannot enter " << songFile.parent_path() << "\n";
    return kStepFailed;
  }
  ScriptedRun run(songFile.filename());
  if (!run.StartUp()) return kStepFailed;
  for (int i = 3; i < argc; ++i) {
    if (!RunStep(argv[i], run, songFile, outDir)) return kStepFailed;
  }
  return 0;
}
