// Feeds arbitrary text to the RTTTL reader and, cut into 7-character
// entries, to the RTTTL writer, and checks what every answer promises: an
// error and no entries, or at most 1000 valid entries; and RTTTL written from
// any song reads back without an error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "convert/Conversion.h"
#include "music/MusicPlayer.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const zivolo::ConvertedSong song = zivolo::SongFromRtttl(text);
  if (!song.error.empty()) {
    Require(song.entries.empty());
  } else {
    Require(!song.entries.empty() && song.entries.size() <= 1000);
    for (const std::string& entry : song.entries) {
      Require(entry.size() == 7 && zivolo::CheckMusicString(entry).ok);
    }
    // RTTTL written from the song reads back, and writes the same RTTTL again.
    const zivolo::RtttlText back = zivolo::RtttlFromSong(song.entries, "fuzz");
    const zivolo::ConvertedSong again = zivolo::SongFromRtttl(back.text);
    Require(again.error.empty());
    if (back.notices.empty())
      Require(zivolo::RtttlFromSong(again.entries, "fuzz").text == back.text);
  }

  std::vector<std::string> entries;
  for (std::size_t at = 0; at < size && entries.size() < 1000; at += 7) {
    entries.emplace_back(text.substr(at, 7));
  }
  const zivolo::RtttlText written = zivolo::RtttlFromSong(entries, text.substr(0, 12));
  const zivolo::ConvertedSong read = zivolo::SongFromRtttl(written.text);
  // A song with no notes gives RTTTL with none, which reads as "no notes".
  Require(read.error.empty() || read.error == "RTTTL: the ring tone has no notes");
  return 0;
}
