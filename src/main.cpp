// Zivolo: a composer for single-voice music on an emulated PC speaker. It
// takes no arguments; its only file is "song.txt" in the current folder.
#include "music/MusicPlayer.h"
#include "platform/HangupWatch.h"
#include "platform/sdl/SdlAudio.h"
#include "platform/sdl/SdlPlatform.h"
#include "shell/Program.h"

int main() {
  zivolo::SdlPlatform platform;
  // Before any other thread starts, so that none of them takes the signal.
  const zivolo::HangupWatch hangup([&platform] { platform.RequestQuit(); });
  zivolo::SdlAudio audio;
  zivolo::NoteQueue& queue = audio.Queue();
  // The tick wakes the main loop when it takes a note, so playback is fed
  // the moment the queue runs low while the loop sleeps.
  queue.SetChangeListener([](void* context) { static_cast<zivolo::Platform*>(context)->Wake(); },
                          &platform);
  zivolo::MusicPlayer player(queue);
  zivolo::Program program(platform, queue, player);
  return program.Run();
}
