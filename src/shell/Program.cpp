#include "shell/Program.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string_view>
#include <thread>
#include <utility>

#include "music/MusicPlayer.h"
#include "music/NoteQueue.h"
#include "platform/FatalError.h"
#include "platform/Platform.h"
#include "screen/SongGrid.h"
#include "screen/StartScreen.h"
#include "songfile/SongFile.h"

namespace zivolo {

namespace {

constexpr const char* kModuleName = "ZIVOLO  ";  // the report's eight-character field
// Where the display set-up fails, as the fatal report shows it.
constexpr uint32_t kSetDisplayModeAddress = 0x0F3A0012;
constexpr auto kFatalReportPause = std::chrono::milliseconds(500);
// The cursor's wrap at "<<" and ">>" keeps it inside the cells of the grid.
static_assert(kGridCells == kGridSlots);

std::string FatalReportLine(const std::string& message, uint32_t address) {
  char location[10];
  std::snprintf(location, sizeof location, "%04X:%04X", static_cast<unsigned>(address >> 16),
                static_cast<unsigned>(address & 0xFFFF));
  return message + " in " + "module " + kModuleName + " at address " + location;
}

// `result` of loading `file`, with the file named by its whole path where
// it could not be opened: what else is said of a file that opens names it as
// the user knows it.
FileResult NamingTheFolder(FileResult result, const std::filesystem::path& file) {
  const std::string named = ShownName(file) + ": ";
  if (result.ok || !file.is_relative() || !result.error.starts_with(named)) return result;
  if (::faccessat(AT_FDCWD, file.c_str(), R_OK, AT_EACCESS) == 0) return result;
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::current_path(error);
  if (error) return result;
  result.error = ShownName(folder / file) + ": " + result.error.substr(named.size());
  return result;
}

}  // namespace

Program::Program(Platform& platform, NoteQueue& queue, MusicPlayer& player,
                 std::filesystem::path songFile)
    : mouse(platform),
      playback(song, player, &invalidEntries),
      platform_(platform),
      queue_(queue),
      player_(player),
      songFile_(std::move(songFile)) {
  // Every text the program plays is a song entry or a preview of a control's
  // own (always valid): entries are told of once each, naming their slot,
  // rather than on every play.
  player_.SetDiagnosticsStream(nullptr);
  // A command that waits for the music (a preview behind a long note, a full
  // queue) still hears a window close or a signal: the wait looks every
  // NoteQueue::kWaitCheckPeriod, and the program ends as it does at rest
  // (what was clicked during the wait stays lost; the ending is no click).
  queue_.SetWaitCheck([this] {
    if (platform_.QuitRequested()) queue_.EndWaits();
  });
}

int Program::Run() {
  try {
    if (!StartUp()) return 1;
    for (;;) {
      const StepResult result = Step();
      if (result == StepResult::kQuit) return 0;
      platform_.PresentIfChanged(display);
      if (result == StepResult::kIdle) platform_.WaitForActivity(display);
    }
  } catch (const FatalError& error) {
    return ReportFatal(error.what(), error.Address());
  }
}

bool Program::StartUp() {
  if (!platform_.SetDisplayMode()) {
    // There is no screen to show the report on: it goes to stderr, and the
    // run ends as the failure it is.
    std::cerr << FatalReportLine("Illegal function call", kSetDisplayModeAddress) << '\n';
    return false;
  }
  display.SetDisplayMode();
  hitTable = HitTable{};
  mouse.Call(mouse::kShowPointer, 1);  // the first call prepares the pointer access
  mouse.Call(mouse::kHidePointer);
  pointerShown_ = false;
  song = SongList{};
  DrawStartScreen(song.songList, song.cursorPos, hitTable, display);
  return true;
}

Program::StepResult Program::Step() {
  if (platform_.QuitRequested()) {
    Quit();
    return StepResult::kQuit;
  }
  if (!pointerShown_) {
    mouse.Call(mouse::kShowPointer);
    pointerShown_ = true;
  }
  const PassResult pass = PollPass();
  if (!pass.hit) {
    clickedCaption = platform_.TakeCommand();
    if (clickedCaption.empty()) return pass.changed ? StepResult::kActive : StepResult::kIdle;
    mouse.Call(mouse::kHidePointer);  // as a click on the control hides it
  }

  pointerShown_ = false;  // the pass hid it
  if (!Dispatch()) {
    Quit();
    return StepResult::kQuit;
  }
  // Polling resumes with the pointer shown before the command's picture is
  // presented, so a press that follows that picture is never taken for one
  // made during the command.
  mouse.Call(mouse::kShowPointer);
  pointerShown_ = true;
  return StepResult::kActive;
}

Program::PassResult Program::PollPass() {
  PassResult result;
  if (playback.Running()) result.changed = PlaybackStep();

  mouse.Call(mouse::kReadPointer);
  const auto x = static_cast<int16_t>(mouse.state.mouseX - 1);
  const auto y = static_cast<int16_t>(mouse.state.mouseY - 1);

  if (clickLatch == 1 && mouse.state.leftPressed == mouse::kUp) {
    clickLatch = 0;
    result.changed = true;
  } else if (clickLatch == 0 && mouse.state.leftPressed == mouse::kDown) {
    clickLatch = 1;
    result.changed = true;
    // A failure is told until the next click, wherever it lands.
    failureLine_.Clear(display);
    const int index = hitTable.Find(x, y);
    if (index >= 0) {
      mouse.Call(mouse::kHidePointer);
      clickedCaption = hitTable.caption[index];
      result.hit = true;
    }
  }
  return result;
}

bool Program::PlaybackStep() {
  // The markers show the cursor as the previous step left it.
  DrawGrid(GridDraw::kMarkersOnly);
  // No key has a function; while playback runs the keyboard is emptied one
  // key per pass.
  const bool tookKey = platform_.TakeKey();
  const PlaybackStepReport step = playback.PlayStep();
  return tookKey || step.Changed();
}

void Program::DrawGrid(GridDraw mode) {
  DrawSongGrid(mode, song.songList, song.cursorPos, display);
}

bool Program::Dispatch() {
  struct Command {
    std::string_view caption;
    void (Program::*run)();
  };
  // The chain is tested in this order and does not stop at a match; every
  // command empties `clickedCaption`, so no later test fires. "QUIT" comes
  // first and ends everything.
  static constexpr std::array<Command, 16> kNamedCommands{{
      {"L1 ", &Program::ChooseLength},
      {"L2 ", &Program::ChooseLength},
      {"L4 ", &Program::ChooseLength},
      {"L8 ", &Program::ChooseLength},
      {"L16", &Program::ChooseLength},
      {"START SONG", &Program::StartSong},
      {"STOP", &Program::StopPlayback},
      {"<<", &Program::StepBack},
      {">>", &Program::StepForward},
      {"LOAD SONG", &Program::LoadSongFile},
      {"PLAY", &Program::PlayFromCursor},
      {"EXPORT SONG", &Program::ExportSongFile},
      {"CLEAR SONG", &Program::ClearSong},
      {"BACK", &Program::EraseAndStepBack},
      {"CLEAR", &Program::EraseAtCursor},
      {kLoadOfferedSong, &Program::LoadOfferedSong},
  }};
  if (clickedCaption == "QUIT") return false;
  for (const Command& command : kNamedCommands) {
    if (clickedCaption == command.caption) (this->*command.run)();
  }
  // Every caption still here is a piano key or a rest button.
  if (!clickedCaption.empty()) EnterNote();
  return true;
}

void Program::ChooseLength() {
  song.currentLength = clickedCaption;
  clickedCaption.clear();
}

void Program::StartSong() {
  playback.StartSong();
  clickedCaption.clear();
}

void Program::StopPlayback() {
  playback.Stop();
  clickedCaption.clear();
}

void Program::StepBack() {
  StepAndPlay(&SongList::StepBack);
}

void Program::StepForward() {
  StepAndPlay(&SongList::StepForward);
}

void Program::StepAndPlay(void (SongList::*step)()) {
  playback.Stop();
  (song.*step)();
  // Played in whatever mode the player was left in.
  if (!song.EntryAtCursor().empty()) {
    invalidEntries.Report(song.cursorPos, song.EntryAtCursor(), player_.play(song.EntryAtCursor()));
  }
  DrawGrid(GridDraw::kFull);
  clickedCaption.clear();
}

void Program::LoadSongFile() {
  FileResult result = LoadSong(song, songFile_);
  if (nameFolder_) result = NamingTheFolder(std::move(result), songFile_);
  if (result.ok) invalidEntries.Forget();  // a new song: its entries are told of afresh
  clickedCaption.clear();
  DrawGrid(GridDraw::kFull);
  // A load that left part of a long song out says so too.
  if (!result.Line().empty()) ReportFailure("LOAD SONG", result.Line());
}

void Program::LoadOfferedSong() {
  const FileResult result =
      zivolo::LoadOfferedSong(song, songFile_.parent_path() / kOfferedSongFileName);
  clickedCaption.clear();
  if (!result.ok) {
    ReportFailure("LOAD SONG", result.error);
    return;
  }
  invalidEntries.Forget();
  DrawGrid(GridDraw::kFull);
  if (!result.notice.empty()) ReportFailure("LOAD SONG", result.notice);
}

void Program::PlayFromCursor() {
  playback.Play();
  clickedCaption.clear();
}

void Program::ExportSongFile() {
  const FileResult result = ExportSong(song, songFile_);
  if (!result.ok) ReportFailure("EXPORT SONG", result.error);
  // Exported, but the file it replaced could not be kept: stderr says why,
  // and the screen shows no failure, as there was none.
  if (result.ok && !result.notice.empty())
    std::cerr << "zivolo: EXPORT SONG: " << result.notice << '\n';
  clickedCaption.clear();
}

void Program::ReportFailure(std::string_view command, const std::string& error) {
  const std::string line = std::string(command) + ": " + error;
  std::cerr << "zivolo: " << line << '\n';
  failureLine_.Show(line, display);
}

void Program::ClearSong() {
  song.ClearSong();
  invalidEntries.Forget();
  clickedCaption.clear();
  DrawGrid(GridDraw::kFull);
}

void Program::EraseAndStepBack() {
  song.EmptyAndStepBack();
  clickedCaption.clear();
  DrawGrid(GridDraw::kFull);
}

void Program::EraseAtCursor() {
  song.EmptyAtCursor();
  clickedCaption.clear();
  DrawGrid(GridDraw::kFull);
}

void Program::EnterNote() {
  // The preview is a sixteenth whatever the chosen length.
  player_.play("L16");
  player_.play("mf");
  player_.play(clickedCaption);
  song.PutEntry(clickedCaption);
  DrawGrid(GridDraw::kFull);
  clickedCaption.clear();
}

int Program::Quit() {
  queue_.StopAtProgramEnd();
  platform_.RestoreDisplayMode();
  return 0;
}

int Program::ReportFatal(const std::string& message, uint32_t address) {
  display.PrintText("", true);
  display.PrintText(FatalReportLine(message, address), true);
  queue_.StopAtProgramEnd();
  display.PrintText("", true);
  display.PrintText("Hit any key to return to system");
  platform_.PresentIfChanged(display);
  std::this_thread::sleep_for(kFatalReportPause);
  while (platform_.TakeKey()) {  // keys typed before the report count for nothing
  }
  while (!platform_.TakeKey() && !platform_.QuitRequested()) {
    platform_.PresentIfChanged(display);
    platform_.WaitForActivity(display);
  }
  display.PrintText("", true);
  platform_.RestoreDisplayMode();
  return 0;
}

}  // namespace zivolo
