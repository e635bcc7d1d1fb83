// Zivolo: a composer for single-voice music on an emulated PC speaker. It
// takes no arguments but --help and --version; its only file is "song.txt"
// in the current folder.
#include <csignal>
#include <cstdlib>
#include <iostream>

#include "music/MusicPlayer.h"
#include "music/StandardDescriptors.h"
#include "platform/HangupWatch.h"
#include "platform/sdl/SdlAudio.h"
#include "platform/sdl/SdlLogOutput.h"
#include "platform/sdl/SdlPlatform.h"
#include "shell/CommandLine.h"
#include "shell/Program.h"
#include "shell/StderrLog.h"

int main(int argc, char** argv) {
  // Before anything opens a file or a connection: a closed standard
  // descriptor would be taken by it (the display's socket, say). Without
  // /dev/null, nothing the program writes could be told from its files.
  if (!zivolo::OccupyClosedStandardDescriptors()) return 1;
  // A terminal or log reader that went away must not end the program and its
  // unsaved song: a write to it fails instead, and a line for stderr is lost.
  std::signal(SIGPIPE, SIG_IGN);
  if (const auto status = zivolo::HandleCommandLine(argc, argv, std::cout, std::cerr))
    return *status;
  zivolo::SdlPlatform platform;
  // Before any other thread starts, so that none of them takes the signal.
  const zivolo::HangupWatch hangup([&platform] { platform.RequestQuit(); });
  // The program's lines for stderr (a failed LOAD SONG, an invalid entry)
  // from here on wait in a queue of their own when stderr blocks, so a full
  // pipe or a stopped terminal never holds up a click or the ending.
  zivolo::StderrLog log(std::cerr);
  // The display before the sound: without one, the program's own line and
  // its fatal report (from Run, which finds the display already looked for)
  // are all the terminal shows.
  platform.SetDisplayMode();
  // SDL's own log lines too (the sound drivers', on their threads); from
  // here on, as the display's start sends what it writes to the system log.
  zivolo::SendSdlLogToStandardErrorStream();
  // The sound's service thread wakes the main loop whenever the tick takes a
  // note or the output stops, so playback is fed the moment the queue runs
  // low while the loop sleeps.
  zivolo::SdlAudio audio([&platform] { platform.Wake(); });
  zivolo::NoteQueue& queue = audio.Queue();
  zivolo::MusicPlayer player(queue);
  zivolo::Program program(platform, queue, player);
  program.NameTheFolderWhenTheSongFileCannotBeOpened();
  const int status = program.Run();
  // A hung sound server may hold the device thread inside SDL: the program
  // has ended all the same, and the process goes without waiting for it.
  if (!audio.Stop(zivolo::SdlAudio::kStopBound)) {
    log.Drain(zivolo::StderrLog::kDrainBound);
    std::_Exit(status);
  }
  return status;
}
