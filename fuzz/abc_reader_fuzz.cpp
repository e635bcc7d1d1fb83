// Feeds arbitrary text to the ABC reader as a book, its first tune and the
// tunes and voices it lists, and checks what every answer promises: an error
// and no entries, or at most 1000 valid entries; a list of the tunes
// exactly when the text holds one, each of them choosable by its number.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "convert/Conversion.h"
#include "music/MusicPlayer.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

void CheckSong(const zivolo::ConvertedSong& song) {
  if (!song.error.empty()) {
    Require(song.entries.empty());
    Require(song.error.rfind("ABC: ", 0) == 0);
    return;
  }
  Require(!song.entries.empty() && song.entries.size() <= 1000);
  for (const std::string& entry : song.entries) {
    Require(entry.size() == 7 && zivolo::CheckMusicString(entry).ok);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const zivolo::ConvertedSong first = zivolo::SongFromAbc(text);
  CheckSong(first);
  const zivolo::AbcTunes tunes = zivolo::AbcTunesOf(text);
  Require(tunes.error.empty() == !tunes.tunes.empty());
  // A few of the tunes and voices it offers, each found by its name.
  // A number that two tunes share chooses the first of them.
  for (std::size_t t = 0; t < tunes.tunes.size() && t < 3; ++t) {
    const zivolo::AbcTune& tune = tunes.tunes[t];
    bool firstOfItsNumber = true;
    for (std::size_t before = 0; before < t; ++before) {
      if (tunes.tunes[before].number == tune.number) firstOfItsNumber = false;
    }
    if (!firstOfItsNumber) continue;
    if (tune.number > 0) {
      const zivolo::ConvertedSong chosen = zivolo::SongFromAbc(text, {tune.number, std::nullopt});
      CheckSong(chosen);
      Require(chosen.error.find("no tune X:") == std::string::npos);
    }
    for (std::size_t v = 0; v < tune.voices.size() && v < 2; ++v) {
      const zivolo::ConvertedSong voice = zivolo::SongFromAbc(
          text, {tune.number > 0 ? std::optional(tune.number) : std::nullopt, tune.voices[v]});
      CheckSong(voice);
      Require(voice.error.find("has no voice") == std::string::npos || tune.number <= 0);
    }
  }
  return 0;
}
