// The song language in numbers: what a music string may say, how a song is
// laid out in entries and slots, the clock it is played by, and the most a
// song file may hold. Every part of the program that reads, writes, checks
// or plays songs takes these limits from here, so a limit is changed here
// and nowhere else.
//
// What it promises:
// - A music string's "O" takes an octave in kMinOctave..kMaxOctave, "L" and
//   a note's own length a length in kMinLength..kMaxLength (1 a whole note,
//   64 a sixty-fourth), "T" a tempo in kMinTempo..kMaxTempo, "N" a note
//   number in kMinNoteNumber..kMaxNoteNumber (0 a rest, 1 octave 0's C;
//   kNotesPerOctave notes to an octave).
//   The player refuses anything outside them; a song plays at kSongTempo
//   until one of its entries sets a tempo.
// - A song entry is kEntryLength characters: a length field and a note
//   field. The song table has the slots 0..kLastSlot; the song is the run
//   of entries from kFirstSlot up to the first empty slot, so a song holds
//   at most kLastSlot entries.
// - The player tick is kClocksPerTick periods of the kClockHz timer clock
//   (kPlayerTicksPerSecond, about 582.6 a second); a tone's pitch is that
//   clock divided by a whole divisor.
// - A song file is read up to kMaxSongFileBytes bytes and no further.
//
// Header only, constants only: any layer may include it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zivolo {

inline constexpr int kMinOctave = 0;
inline constexpr int kMaxOctave = 6;
inline constexpr int kMinLength = 1;   // a whole note
inline constexpr int kMaxLength = 64;  // a sixty-fourth
inline constexpr int kMinTempo = 32;
inline constexpr int kMaxTempo = 255;
// What a song, and the player before any "T", plays at.
inline constexpr int kSongTempo = 120;
inline constexpr int kMinNoteNumber = 0;  // a rest
inline constexpr int kMaxNoteNumber = 84;
// An octave's notes, C to B: note number n is note (n - 1) mod 12 of octave
// (n - 1) div 12.
inline constexpr int kNotesPerOctave = 12;

inline constexpr std::size_t kEntryLength = 7;
inline constexpr int16_t kFirstSlot = 1;
inline constexpr int16_t kLastSlot = 1000;

// The PC's timer: its input clock, which sets the speaker's pitch through a
// divisor, and the player tick, one period of its 2048-clock channel.
inline constexpr uint32_t kClockHz = 1193180;
inline constexpr uint32_t kClocksPerTick = 2048;
inline constexpr double kPlayerTicksPerSecond =
    static_cast<double>(kClockHz) / static_cast<double>(kClocksPerTick);

// The most a load of a song file reads. No file the program writes is
// longer than 7004 bytes (1000 entries of 7 characters, two quotes, CR LF);
// a file edited by hand may add leading blanks, line breaks or bytes of
// value 0, and a song made elsewhere may be far longer than 1000 entries.
// The bound counts the pieces left out of a song of up to about 148,000
// entries, and is still read and counted in a millisecond or two.
inline constexpr std::size_t kMaxSongFileBytes = 1024 * 1024;

}  // namespace zivolo
