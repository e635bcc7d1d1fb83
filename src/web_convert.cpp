// The page's conversions, a module of their own that the page loads the
// first time it converts (web/page-convert.js), so the first picture waits
// for none of it: ring tones and MIDI files become song files and a song
// file becomes a ring tone, an ABC tune a song file, by the same conversion and song-file code as
// zivolo-render's. Each call runs on the page's thread in this module's own
// memory and hands back an answer of platform/web/PageAnswer.h.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "convert/Conversion.h"
#include "platform/web/PageAnswer.h"
#include "song/SongList.h"
#include "songfile/SongFile.h"

using zivolo::web::Answer;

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
  if (!song.error.empty()) return Answer(song.error, song.notices, "");
  return Answer("", song.notices, zivolo::SongFileBytes(zivolo::SongList::Holding(song.entries)));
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
  return Answer(voices.error, lines, "");
}

// The tune numbered `tune` (0: the book's first) of the ABC book `bytes`,
// its first voice, as a song file's bytes.
EMSCRIPTEN_KEEPALIVE char* zivoloSongFromAbc(const uint8_t* bytes, int length, int tune) {
  zivolo::AbcTuneChoice choice;
  if (tune != 0) choice.tune = tune;
  const zivolo::ConvertedSong song = zivolo::SongFromAbc(
      {reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(std::max(length, 0))},
      choice);
  if (!song.error.empty()) return Answer(song.error, song.notices, "");
  return Answer("", song.notices, zivolo::SongFileBytes(zivolo::SongList::Holding(song.entries)));
}

// The tunes of an ABC book to choose from, one a line in the notices'
// place: the number of its X: line and its title, between a tab (a title
// has no control characters).
EMSCRIPTEN_KEEPALIVE char* zivoloAbcTunes(const uint8_t* bytes, int length) {
  const zivolo::AbcTunes book = zivolo::AbcTunesOf(
      {reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(std::max(length, 0))});
  std::vector<std::string> lines;
  for (const zivolo::AbcTune& tune : book.tunes) {
    lines.push_back(std::to_string(tune.number) + "\t" + tune.title);
  }
  return Answer(book.error, lines, "");
}

// The song file `bytes` (the page's song.txt), loaded as LOAD SONG loads
// it, as RTTTL: it is written as this module's own song.txt first, so the
// load's rules and words are the program's.
EMSCRIPTEN_KEEPALIVE char* zivoloRtttlOfSong(const uint8_t* bytes, int length) {
  {
    std::ofstream file(zivolo::kSongFileName, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes), std::max(length, 0));
  }
  zivolo::SongList song;
  const zivolo::FileResult loaded = zivolo::LoadSong(song, zivolo::kSongFileName);
  if (!loaded.ok) return Answer(loaded.error, {}, "");
  std::vector<std::string> notices;
  if (!loaded.notice.empty()) notices.push_back(loaded.notice);
  // As zivolo-render refuses it: a ring tone of no notes plays nothing.
  if (song.SongLength() == 0) {
    return Answer(zivolo::ShownName(zivolo::kSongFileName) + ": the song has no entries", {}, "");
  }
  const std::span<const std::string> entries = song.Entries();
  zivolo::RtttlText rtttl = zivolo::RtttlFromSong(entries, "song");
  notices.insert(notices.end(), rtttl.notices.begin(), rtttl.notices.end());
  return Answer("", notices, rtttl.text);
}
}
