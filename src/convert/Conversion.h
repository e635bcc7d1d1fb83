// Melodies in and out: ring tones in RTTTL, Standard MIDI Files and ABC
// tunes become songs, and songs become RTTTL for the buzzers that play it.
//
// A song made here is written as the program writes its own entries: one
// note or rest per 7-character entry, a length field then a note field
// ("L8 o2C ", "L16P16 ", "L4 o2C."), with a tempo entry first where the
// tempo is not 120 ("T180   "); octaves 0..6 and lengths 1..64 in the same
// two fields. A dotted sharp, which needs five characters as "o2C+.", is
// written with its note number instead ("L4 N26."). A song holds at most
// 1000 entries; a longer melody is cut there and a notice says how many
// notes were left out.
//
// RTTTL octave k is octave k - 2 of the songs (A of RTTTL octave 4 and of
// octave 2 here is 440 Hz). Nothing here touches a file: the caller reads
// the input (bounded) and writes the output.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zivolo {

struct ConvertedSong {
  std::string error;                 // empty when it worked; then no entries
  std::vector<std::string> entries;  // 7-character entries, at most 1000
  std::vector<std::string> notices;  // lines to print: what was approximated or left out
};

// Which voice of a MIDI file becomes the song; empty fields choose the
// highest sounding note of every track and channel but the percussion
// channel 10. Tracks count the file's track chunks from 1, channels 1..16.
struct MidiVoiceChoice {
  std::optional<int> track;
  std::optional<int> channel;
};

ConvertedSong SongFromRtttl(std::string_view text);
ConvertedSong SongFromMidi(std::span<const std::uint8_t> bytes, const MidiVoiceChoice& choice = {});

// The voices of a MIDI file there are to choose from: each track and each
// channel that has notes, with as many notes as choosing it takes (a track's
// without the percussion channel's, as the choice of a track leaves them out).
struct MidiVoice {
  int number = 0;  // a track from 1, a channel 1..16
  int notes = 0;
  std::string name;  // a track's name in the file (blanks for its control characters), or empty
};

struct MidiVoices {
  std::string error;  // empty when the file reads; otherwise SongFromMidi's error
  std::vector<MidiVoice> tracks;
  std::vector<MidiVoice> channels;
};

MidiVoices MidiVoicesOf(std::span<const std::uint8_t> bytes);

// Which tune of an ABC book becomes the song, and which of its voices:
// empty fields choose the first tune and its first voice. A tune is chosen
// by the number of its X: line, a voice by the id of its V: field.
struct AbcTuneChoice {
  std::optional<int> tune;
  std::optional<std::string> voice;
};

// A tune of an ABC book (a text of tunes, each opening with its X: line):
// the song of its notes in playing order, repeats and endings unfolded.
ConvertedSong SongFromAbc(std::string_view text, const AbcTuneChoice& choice = {});

// The tunes of a book there are to choose from.
struct AbcTune {
  int number = 0;                   // of its X: line
  std::string title;                // its first T: field (control bytes as blanks), or empty
  std::vector<std::string> voices;  // the ids of its V: fields; empty for one voice
};

struct AbcTunes {
  std::string error;  // empty when the text holds a tune
  std::vector<AbcTune> tunes;
};

AbcTunes AbcTunesOf(std::string_view text);

struct RtttlText {
  std::string text;                  // one line, no line end
  std::vector<std::string> notices;  // what RTTTL could not say exactly
};

// The written notes of `entries` (slots 1, 2, ... of a song) as RTTTL named
// `name`: their lengths and tempo, not the articulation's gaps; a note tied
// in legato is one note. What the common readers take: durations 1..32,
// octaves 4..7 (the song moved by whole octaves, with a notice, unless
// `keepOctaves`: then octaves 3 and 8 too, for the readers that play them),
// a name of at most 10 letters, digits and blanks.
RtttlText RtttlFromSong(std::span<const std::string> entries, std::string_view name,
                        bool keepOctaves = false);

}  // namespace zivolo
