// Zivolo on a web page: the same program, in a worker of the page, with the
// page's canvas, pointer and audio context as its platform. Its file is
// "song.txt" in its current folder, which the page keeps in its storage;
// what the page offers (a link, an opened file) it writes beside it, for the
// program's LOAD OFFERED SONG.
#include <emscripten/em_asm.h>
#include <emscripten/emscripten.h>
#include <emscripten/threading.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "music/MusicPlayer.h"
#include "platform/PagePlacement.h"
#include "platform/web/PageAnswer.h"
#include "platform/web/SharedWords.h"
#include "platform/web/WebAudio.h"
#include "platform/web/WebPage.h"
#include "platform/web/WebPlatform.h"
#include "shell/Program.h"
#include "song/SongList.h"
#include "songfile/SongFile.h"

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

// The page's calls into the program, on the page's own thread: the rules
// the page keeps to, and a song file checked as the offered load takes it.
// The page hands its input over in memory it asks for here, and gets back
// an answer (platform/web/PageAnswer.h) to read and hand back. The
// conversions of MIDI files and ring tones are a module of their own
// (web_convert.cpp), which the page loads when it first needs one.
namespace {

using zivolo::web::Answer;

// The most of a MIDI file the page converts: the program's memory does not
// grow (INITIAL_MEMORY in web/CMakeLists.txt), and the file, its events and
// the song made of it must fit there beside the program.
constexpr std::size_t kPageMaxMidiBytes = std::size_t{4} << 20;

}  // namespace

// What the page must know of the program's rules, in SharedWords' form, so
// it keeps no copy of them: the song file's bound, the most of a MIDI file
// it converts, the files its song comes from, the extensions of the formats
// it converts, and the error numbers its file system reports a store's
// failure with.
extern "C" EMSCRIPTEN_KEEPALIVE const char* zivoloPageFacts() {
  static const std::string text = [] {
    zivolo::web::SharedWords facts;
    facts.Add("maxSongBytes", zivolo::kMaxSongFileBytes);
    facts.Add("maxMidiBytes", kPageMaxMidiBytes);
    facts.AddText("songFile", zivolo::kSongFileName);
    facts.AddText("offeredFile", zivolo::kOfferedSongFileName);
    facts.AddText("offeredCommand", zivolo::Program::kLoadOfferedSong);
    facts.AddText("songExtensions", ".txt");
    facts.AddText("midiExtensions", ".mid,.midi");
    facts.AddText("rtttlExtensions", ".rtttl,.rtx");
    facts.AddText("abcExtensions", ".abc");
    facts.Add("errorAccess", EACCES);
    facts.Add("errorNoSpace", ENOSPC);
    return std::string(facts.Text());
  }();
  return text.c_str();
}

extern "C" {
EMSCRIPTEN_KEEPALIVE void* zivoloTake(int bytes) {
  return std::malloc(static_cast<std::size_t>(std::max(bytes, 1)));
}
EMSCRIPTEN_KEEPALIVE void zivoloGive(void* memory) {
  std::free(memory);
}

// `file` loaded as the program's offered load takes it (into a clean song,
// all or nothing): the error, the notice of what it left out, and the song
// as EXPORT SONG would then write it. The page asks before it offers a song,
// so it tells the program's own reason and never makes the screen wait for
// a file that does not load.
EMSCRIPTEN_KEEPALIVE char* zivoloCheckSong(const char* file) {
  zivolo::SongList song;
  const zivolo::FileResult loaded = zivolo::LoadOfferedSong(song, file);
  if (!loaded.ok) return Answer(loaded.error, {}, "");
  std::vector<std::string> notices;
  if (!loaded.notice.empty()) notices.push_back(loaded.notice);
  return Answer("", notices, zivolo::SongFileBytes(song));
}
}

// The page asks for the offered load by the program's own caption.
static_assert(std::find(zivolo::web::kPageCommands.begin(), zivolo::web::kPageCommands.end(),
                        zivolo::Program::kLoadOfferedSong) != zivolo::web::kPageCommands.end());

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
