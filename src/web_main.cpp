// Zivolo on a web page: the same program, in a worker of the page, with the
// page's canvas, pointer and audio context as its platform. Its only file is
// "song.txt" in its current folder, which the page keeps in its storage.
#include <emscripten/em_asm.h>

#include "music/MusicPlayer.h"
#include "platform/web/WebAudio.h"
#include "platform/web/WebPlatform.h"
#include "shell/Program.h"

int main() {
  // The page made its audio context before the program started, so the
  // engine runs at the rate the context plays.
  const int sampleRateHz = MAIN_THREAD_EM_ASM_INT({ return Module["zivoloSampleRate"]; });
  zivolo::WebPlatform platform;
  zivolo::WebAudio audio(sampleRateHz);
  zivolo::NoteQueue& queue = audio.Queue();
  // The tick wakes the main loop when it takes a note, so playback is fed
  // the moment the queue runs low while the loop sleeps.
  queue.SetChangeListener([](void* context) { static_cast<zivolo::Platform*>(context)->Wake(); },
                          &platform);
  zivolo::MusicPlayer player(queue);
  zivolo::Program program(platform, queue, player);
  return program.Run();
}
