// Zivolo on a web page: the same program, in a worker of the page, with the
// page's canvas, pointer and audio context as its platform. Its only file is
// "song.txt" in its current folder, which the page keeps in its storage.
#include <emscripten/em_asm.h>
#include <emscripten/emscripten.h>
#include <emscripten/threading.h>

#include <cmath>
#include <cstdint>

#include "music/MusicPlayer.h"
#include "platform/PagePlacement.h"
#include "platform/web/WebAudio.h"
#include "platform/web/WebPlatform.h"
#include "shell/Program.h"

// Where the picture goes on a canvas of a given size, for the page's script
// to draw it where the program maps the pointer: the platform's own rule
// (platform/PagePlacement.h), called from the page's thread only. The words:
// x, y, width, height, the whole scale, 1 when scaled down smoothly.
extern "C" EMSCRIPTEN_KEEPALIVE const int32_t* zivoloPagePlacement(int canvasWidth,
                                                                   int canvasHeight) {
  static int32_t words[6];
  const zivolo::PagePlacement placement = zivolo::PlaceOnPage(canvasWidth, canvasHeight);
  words[0] = placement.x;
  words[1] = placement.y;
  words[2] = placement.width;
  words[3] = placement.height;
  words[4] = placement.wholeScale;
  words[5] = placement.smooth ? 1 : 0;
  return words;
}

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
  program.Run();
  // The page keeps writing the pointer into the platform's shared words,
  // and its worklet its read position into the sound's ring, until the
  // page is closed; and a thread of the page that ends has its stack and
  // data freed by the page's own thread. Destroyed or ended here, either
  // would be memory handed back and then written over: it froze the page
  // after about one QUIT in six. So the sound stops, but nothing is
  // destroyed and this thread sleeps for good.
  audio.Stop();
  static uint32_t never = 0;
  for (;;) emscripten_futex_wait(&never, 0, INFINITY);
}
