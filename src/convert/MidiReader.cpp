#include "convert/Conversion.h"

namespace zivolo {

ConvertedSong SongFromMidi(std::span<const std::uint8_t>, const MidiVoiceChoice&) {
  return ConvertedSong{"MIDI: reading MIDI files is not built yet", {}, {}};
}

}  // namespace zivolo
