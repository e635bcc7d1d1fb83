// The song zivolo-render works on, from its input: a song file read as LOAD
// SONG reads it, or a MIDI file, an RTTTL ring tone or a tune of an ABC book
// made into a song (convert/Conversion.h), from a file or from standard input
// ("-").
//
// The input is taken in two steps, so that the output can be checked and
// opened between them and a refusal of either comes before any work:
// ReadSongSource reads the input (bounded) and looks at what its bytes are;
// MakeSong then reads the song out of them (the conversion, with its
// notices).
//
// What the bytes are decides before the name does. A sound file (WAV or RF64,
// FLAC, Ogg, MP3), zivolo-render's own tone table, UTF-16 or UTF-32 text and
// anything else that is not text (a byte of value 0, or a control character
// that text does not hold) is refused as a song or ring tone, in one line
// that names what it is; a file zivolo-render writes given as SONG is almost
// always a command typed the wrong way round, so the line says which goes
// first. A MIDI file is read as MIDI whatever its name, saying so; a file
// named as MIDI that is not one is refused. Standard input, which has no name,
// is told apart by its content alone: MIDI, a ring tone, or else a song
// (unless --from says). A MIDI or RTTTL input is read only up to its format's
// bound (OutputFormat.h), a song up to the song file's (SongFile.h), so a
// huge input is refused or cut without being read into memory. LOAD SONG in
// the program keeps its own rule: this looking is zivolo-render's alone.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "render/RenderOptions.h"
#include "song/SongList.h"

namespace zivolo {

// How standard input is named in messages.
inline constexpr const char* kStandardInputLabel = "standard input";

// What an input's first bytes show it to be, with the bytes that show it.
enum class InputContent {
  kText,
  kMidi,
  kUtf16,
  kUtf32,
  kWav,
  kFlac,
  kOgg,
  kMp3,
  kToneTable,
  kBinary,
};

// What `head`, an input's first bytes (as many as were read, up to its
// bound), holds.
InputContent ContentOf(std::string_view head);
// Text that has the head of a ring tone ("name:d=4,o=5,b=125:..."); every
// other text is taken for a song.
bool LooksLikeRtttl(std::string_view text);

// The input, read and looked at, before it is made into a song.
struct SongSource {
  std::string error;         // for stderr; empty when the input may be read as `format`
  bool interrupted = false;  // a stop signal came while the input was awaited
  InputFormat format = InputFormat::kSong;
  std::string label;  // the input as messages name it
  // A song file's own path is read again by the song file's reader; all
  // else is read here, and kept.
  bool bytesRead = false;
  std::string bytes;
  std::vector<std::string> notices;  // for stderr, after the output is open
};

// `inFd` is standard input's descriptor, read when SONG is "-". A read that
// waits (a terminal, a pipe) ends when `interrupted`, if given, says so.
SongSource ReadSongSource(const RenderOptions& options, int inFd,
                          const std::function<bool()>& interrupted = {});

struct SongInput {
  std::string error;  // for stderr; empty when the song was read
  SongList song;
  std::vector<std::string> notices;  // for stderr: what a conversion left out or approximated
  std::vector<std::string> tunes;    // for --list: an ABC book's tunes, a line each
};

SongInput MakeSong(const SongSource& source, const RenderOptions& options);

}  // namespace zivolo
