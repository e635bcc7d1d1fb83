// Zivolo on a web page: the same program, in a worker of the page, with the
// page's canvas, pointer and audio context as its platform. Its only file is
// "song.txt" in its current folder, which the page keeps in its storage.
#include <emscripten/em_asm.h>
#include <emscripten/emscripten.h>
#include <emscripten/threading.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "convert/Conversion.h"
#include "music/MusicPlayer.h"
#include "platform/PagePlacement.h"
#include "platform/web/WebAudio.h"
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

// Songs in and out for the page, on the page's own thread: ring tones and
// MIDI files become song.txt, song.txt becomes a ring tone, by the same
// conversion and song-file writer as zivolo-render's. The page hands its
// input over in memory it asks for here, and gets back one text to read and
// hand back: the number of notices, the error (empty when it worked), the
// notices, one a line, and then the output as it is (song.txt's bytes or the
// RTTTL line).
namespace {

char* ConversionAnswer(const std::string& error, const std::vector<std::string>& notices,
                       const std::string& output) {
  std::string text = std::to_string(notices.size()) + "\n" + error + "\n";
  for (const std::string& notice : notices) text += notice + "\n";
  text += output;
  char* answer = static_cast<char*>(std::malloc(text.size() + 1));
  if (answer != nullptr) std::memcpy(answer, text.c_str(), text.size() + 1);
  return answer;
}

}  // namespace

extern "C" {
EMSCRIPTEN_KEEPALIVE void* zivoloTake(int bytes) {
  return std::malloc(static_cast<std::size_t>(std::max(bytes, 1)));
}
EMSCRIPTEN_KEEPALIVE void zivoloGive(void* memory) {
  std::free(memory);
}

// `kind` 1: a Standard MIDI File, its voice `track` or `channel` where
// either is not 0 (both 0: the highest voice); otherwise RTTTL text.
EMSCRIPTEN_KEEPALIVE char* zivoloSongFrom(const uint8_t* bytes, int length, int kind, int track,
                                          int channel) {
  const std::span<const uint8_t> input(bytes, static_cast<std::size_t>(std::max(length, 0)));
  zivolo::MidiVoiceChoice voice;
  if (track != 0) voice.track = track;
  if (channel != 0) voice.channel = channel;
  const zivolo::ConvertedSong song =
      kind == 1
          ? zivolo::SongFromMidi(input, voice)
          : zivolo::SongFromRtttl({reinterpret_cast<const char*>(input.data()), input.size()});
  if (!song.error.empty()) return ConversionAnswer(song.error, song.notices, "");
  return ConversionAnswer("", song.notices,
                          zivolo::SongFileBytes(zivolo::SongList::Holding(song.entries)));
}

// The voices of a MIDI file to choose from, one a line in the notices'
// place: "track" or "channel", its number, its notes and a track's name,
// between tabs (a name has no control characters).
EMSCRIPTEN_KEEPALIVE char* zivoloMidiVoices(const uint8_t* bytes, int length) {
  const zivolo::MidiVoices voices =
      zivolo::MidiVoicesOf({bytes, static_cast<std::size_t>(std::max(length, 0))});
  std::vector<std::string> lines;
  for (const auto& [kind, list] :
       {std::pair{"track", &voices.tracks}, std::pair{"channel", &voices.channels}}) {
    for (const zivolo::MidiVoice& voice : *list) {
      lines.push_back(std::string(kind) + "\t" + std::to_string(voice.number) + "\t" +
                      std::to_string(voice.notes) + "\t" + voice.name);
    }
  }
  return ConversionAnswer(voices.error, lines, "");
}

// The program's song.txt, loaded as LOAD SONG loads it, as RTTTL.
EMSCRIPTEN_KEEPALIVE char* zivoloRtttlOfSong() {
  zivolo::SongList song;
  const zivolo::FileResult loaded = zivolo::LoadSong(song, zivolo::kSongFileName);
  if (!loaded.ok) return ConversionAnswer(loaded.error, {}, "");
  std::vector<std::string> notices;
  if (!loaded.notice.empty()) notices.push_back(loaded.notice);
  const std::span<const std::string> entries = song.Entries();
  zivolo::RtttlText rtttl = zivolo::RtttlFromSong(entries, "song");
  notices.insert(notices.end(), rtttl.notices.begin(), rtttl.notices.end());
  return ConversionAnswer("", notices, rtttl.text);
}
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
