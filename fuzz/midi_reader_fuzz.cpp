// Feeds arbitrary bytes to the MIDI reader, with and without a chosen track
// and channel, and checks what every answer promises: an error and no
// entries, or at most 1000 valid 7-character entries (for the whole file
// also RTTTL made of them that reads back); and every voice the file offers
// to choose from has notes to find.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>

#include "convert/Conversion.h"
#include "music/MusicPlayer.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

// An error and no entries, or at most 1000 valid entries; with `rtttl`,
// also RTTTL written from the song reads back (once an input: the writer
// has its own fuzz target, and each voice's song is one more of the same
// kind).
void Check(const zivolo::ConvertedSong& song, bool rtttl = false) {
  if (!song.error.empty()) {
    Require(song.entries.empty());
    return;
  }
  Require(!song.entries.empty() && song.entries.size() <= 1000);
  for (const std::string& entry : song.entries) {
    Require(entry.size() == 7);
    Require(zivolo::CheckMusicString(entry).ok);
  }
  if (!rtttl) return;
  // RTTTL written from the song reads back, unless the song's 1000 entries
  // are so nearly all rests that the ring tone's pauses, split as the
  // reader splits them, leave no room for its notes.
  const zivolo::RtttlText text = zivolo::RtttlFromSong(song.entries, "fuzz");
  const std::string back = zivolo::SongFromRtttl(text.text).error;
  Require(back.empty() || back.find("come after more pauses") != std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  const zivolo::ConvertedSong whole = zivolo::SongFromMidi(bytes);
  Check(whole, /*rtttl=*/true);
  // The last byte picks a track and a channel, so the choices are read too.
  if (size > 0) {
    const int pick = data[size - 1];
    Check(zivolo::SongFromMidi(bytes.first(size - 1),
                               zivolo::MidiVoiceChoice{pick % 4, pick / 16 + 1}));
  }
  // The voices offered are voices with notes: choosing one finds them.
  const zivolo::MidiVoices voices = zivolo::MidiVoicesOf(bytes);
  Require(voices.error.empty() || voices.error == whole.error);
  const auto offered = [&](const zivolo::MidiVoiceChoice& choice) {
    const zivolo::ConvertedSong song = zivolo::SongFromMidi(bytes, choice);
    Check(song);
    Require(song.error.find("has no notes") == std::string::npos);
  };
  for (std::size_t i = 0; i < voices.tracks.size() && i < 2; ++i) {
    Require(voices.tracks[i].notes > 0);
    offered(zivolo::MidiVoiceChoice{voices.tracks[i].number, std::nullopt});
  }
  for (std::size_t i = 0; i < voices.channels.size() && i < 2; ++i) {
    Require(voices.channels[i].notes > 0);
    offered(zivolo::MidiVoiceChoice{std::nullopt, voices.channels[i].number});
  }
  return 0;
}
