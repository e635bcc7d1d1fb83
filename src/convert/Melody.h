// A melody as every reader hands it over, and the one planner that writes it
// as a song.
//
// How a reader uses it: read the file into a Melody (one voice: notes and
// rests in the order they start, in seconds of the file's own clock, with
// the file's tempo map in quarter notes a minute), keep its own notices of
// what it left out, and return SongFromMelody(melody, notices). The planner
// chooses the written lengths, the tempo entries and the articulation; a
// reader says nothing about entries.
//
// What the planner promises:
//   - every note is written, at its pitch (moved by whole octaves into the
//     song's 0..6, with a notice), up to the song's 1000 entries;
//   - every note starts within kOnsetBoundTicks (8 player ticks, 14 ms) of
//     its time on the melody's clock, with the fewest tempo entries that
//     keep that; where no plan does, the nearest it finds, and the notice
//     says how near;
//   - a note longer than the longest length is held to its full length as
//     tied entries in legato ("ML", the pieces, "MN" before the last);
//   - no two notes merge: a note followed at once by another of its pitch
//     keeps a gap, in staccato where the normal gap would round to nothing;
//   - where a note is shorter than the player's shortest, the whole melody is
//     played slower, as fast as the player can, and a notice says by how much.
//
// Written lengths come from the tempo map: a note of a quarter note's time
// at the tempo in force is written as a quarter note (scaled by a power of
// two where the tempo is outside the song's good range, the same for the
// whole melody). A length the map gives exactly (1/1 to 1/64, thirds,
// dotted) is written as it is. That is what the RTTTL writer's exact inverse
// needs: a ring tone's durations come back as themselves, and with
// firstTempoNearest the first note is played at the whole tempo nearest the
// melody's ideal one, so b= can be read back from the song's first tempo;
// or the whole melody at one tempo near it, where that keeps every onset
// within the bound and no melody at a nearer b= is played so (then b= is
// found among the few whose clock holds the song).
#pragma once

#include <string>
#include <vector>

#include "convert/Conversion.h"
#include "music/SongLanguage.h"

namespace zivolo {

inline constexpr int kMelodyRest = -1;  // the key of a rest the melody writes itself
// MIDI keys of the song's octaves: C of octave 0 (65 Hz), and middle C, the
// song's o2C (262 Hz).
inline constexpr int kMidiKeyOfOctaveZeroC = 36;
inline constexpr int kMidiKeyOfMiddleC = kMidiKeyOfOctaveZeroC + 2 * kNotesPerOctave;

struct MelodyNote {
  double startSeconds = 0;
  double lengthSeconds = 0;
  int key = kMidiKeyOfMiddleC;  // a MIDI note number, or kMelodyRest
};

// From `startSeconds` on, the melody runs at `quartersPerMinute`.
struct MelodyTempo {
  double startSeconds = 0;
  double quartersPerMinute = 120;
};

struct Melody {
  // In the order they start; a note that runs into the next is cut there. A
  // gap between one note's end and the next start is a rest.
  std::vector<MelodyNote> notes;
  // In the order they start; none: 120 a minute throughout.
  std::vector<MelodyTempo> tempos;
  // Where the melody ends when that is after its last note (a closing rest).
  double endSeconds = 0;
  // Whose clock the notices speak of: "the ring tone's", "the file's".
  std::string clockOwner = "the melody's";
  // The first note at the whole tempo nearest the ideal, even where another
  // would save a tempo entry, unless one tempo keeps the whole melody: what
  // a writer needs that reads the melody's tempo back from the song (RTTTL's
  // b=).
  bool firstTempoNearest = false;
  // Notes after these that the reader only counted (a song holds 1000
  // entries): said in the notice of what was left out.
  int notesLeftOut = 0;
};

// The song of `melody`, its own notices after `notices`.
ConvertedSong SongFromMelody(const Melody& melody, std::vector<std::string> notices);

// How the planner begins a melody: the tempo it plays the first note at and
// the factor of its written lengths (song whole notes = the melody's times
// it), in the plan it tries first. Cheap: for a writer that needs to know
// which melody reads back to a song before it asks for the song.
struct MelodyStart {
  int firstTempo = 120;
  double lengthFactor = 1;
};
MelodyStart StartOf(const Melody& melody);

// How far from the melody's clock a planned onset may be, in player ticks.
inline constexpr double kOnsetBoundTicks = 8;

}  // namespace zivolo
