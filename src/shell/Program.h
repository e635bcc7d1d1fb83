// The program shell: start-up, the main loop with its click detection, and
// the dispatch of a clicked caption to its command.
//
// All of the program's state lives here or in the objects this owns, created
// at start-up and kept for the run, so a test builds a fresh program on a fake
// platform in one line and drives it pass by pass with Step().
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "mouse/Mouse.h"
#include "platform/Display.h"
#include "screen/HitTable.h"
#include "screen/SongGrid.h"
#include "shell/FailureLine.h"
#include "song/InvalidEntryReports.h"
#include "song/PlaybackSequencer.h"
#include "song/SongList.h"
#include "songfile/SongFile.h"

namespace zivolo {

class MusicPlayer;
class NoteQueue;
class Platform;

// The song the platform offers the program (the web page's link, opened
// file, ring tone or a song brought back), beside song.txt: loaded by the
// command kLoadOfferedSong, so song.txt stays what EXPORT SONG wrote.
inline constexpr const char* kOfferedSongFileName = "offered-song.txt";

class Program {
 public:
  // A command no control has, which only the platform asks for
  // (Platform::TakeCommand): CLEAR SONG then LOAD SONG of the offered song,
  // all or nothing: a file that does not load changes nothing.
  static constexpr std::string_view kLoadOfferedSong = "LOAD OFFERED SONG";

  // `songFile` is "song.txt" in the current folder; tests pass another path.
  Program(Platform& platform, NoteQueue& queue, MusicPlayer& player,
          std::filesystem::path songFile = kSongFileName);

  // Start-up, then the main loop until "QUIT" or the window is closed.
  // Returns the exit status.
  int Run();

  // A LOAD SONG that cannot open the song file names it by its whole path,
  // so the line says which folder it was looked for in (the desktop's menu
  // starts programs in the home folder, or in /). The page has no folders
  // to name, and keeps the file's own name.
  void NameTheFolderWhenTheSongFileCannotBeOpened() { nameFolder_ = true; }

  // Start-up alone; false when the display cannot be set up (the fatal
  // report has then gone to stderr).
  bool StartUp();

  enum class StepResult { kIdle, kActive, kQuit };
  // One poll pass of the main loop, and the command of a press that hit a
  // control. kIdle: nothing changed, the loop may sleep until the next event.
  StepResult Step();

  Display display;
  HitTable hitTable;
  Mouse mouse;
  SongList song;
  InvalidEntryReports invalidEntries;
  PlaybackSequencer playback;
  std::string clickedCaption;
  int16_t clickLatch = 0;

 private:
  struct PassResult {
    bool hit = false;
    bool changed = false;
  };
  PassResult PollPass();
  // The playback step of a poll pass: the grid's markers, one key, then the
  // sequencer's step. True when it changed something.
  bool PlaybackStep();
  void DrawGrid(GridDraw mode);
  // Runs the chain of commands for `clickedCaption`; false after "QUIT".
  bool Dispatch();

  void ChooseLength();
  void StartSong();
  void StopPlayback();
  void StepBack();
  void StepForward();
  void LoadSongFile();
  void LoadOfferedSong();
  void PlayFromCursor();
  void ExportSongFile();
  void ClearSong();
  void EraseAndStepBack();
  void EraseAtCursor();
  void EnterNote();
  // "<<" and ">>": playback off, the cursor stepped, the entry there played.
  void StepAndPlay(void (SongList::*step)());
  // A file command failed: one line on stderr, and one on the screen until
  // the next click.
  void ReportFailure(std::string_view command, const std::string& error);

  int Quit();
  int ReportFatal(const std::string& message, uint32_t address);

  Platform& platform_;
  NoteQueue& queue_;
  MusicPlayer& player_;
  std::filesystem::path songFile_;
  bool pointerShown_ = false;
  bool nameFolder_ = false;
  FailureLine failureLine_;
};

}  // namespace zivolo
