// The song zivolo-render works on, from its input: a song file read as LOAD
// SONG reads it, or a MIDI file or an RTTTL ring tone made into a song
// (convert/Conversion.h), or a tune of an ABC book. A MIDI or RTTTL file is read only up to its
// format's bound (OutputFormat.h), so a huge file is refused without being
// read into memory.
#pragma once

#include <string>
#include <vector>

#include "render/RenderOptions.h"

namespace zivolo {

struct SongInput {
  std::string error;  // for stderr; empty when the song was read
  std::vector<std::string> entries;
  std::vector<std::string> notices;  // for stderr: what a conversion left out or approximated
  std::vector<std::string> tunes;    // for --list: an ABC book's tunes, a line each
};

SongInput ReadSongInput(const RenderOptions& options);

}  // namespace zivolo
