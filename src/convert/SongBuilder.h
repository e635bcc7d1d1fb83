// Writes a melody as song entries the way the program writes its own: one
// note or rest per 7-character entry, a tempo entry where the tempo changes,
// no more than a song holds. It knows, from the music player's own reading,
// how long each entry lasts in ticks, so an importer can place every note
// against the time it should start and carry the rounding on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/Conversion.h"
#include "music/MusicPlayer.h"
#include "music/SongLanguage.h"
#include "song/SongList.h"

namespace zivolo {

// The song language's limits (music/SongLanguage.h), by the names the
// importers give them.
inline constexpr int kLowestTempo = kMinTempo;
inline constexpr int kHighestTempo = kMaxTempo;
inline constexpr int kLowestOctave = kMinOctave;
inline constexpr int kHighestOctave = kMaxOctave;
inline constexpr int kLongestLength = kMinLength;
inline constexpr int kShortestLength = kMaxLength;
inline constexpr std::size_t kSongEntries = kLastSlot;

// A quarter note at tempo T lasts 36000 / T ticks, so the song's tempo is not
// quarter notes a minute of real time: T120 plays 116.5 of them. These turn
// one into the other.
constexpr double TempoOfBeats(double quartersPerMinute) {
  return quartersPerMinute * 600.0 / kPlayerTicksPerSecond;
}
constexpr double BeatsOfTempo(double tempo) {
  return tempo * kPlayerTicksPerSecond / 600.0;
}

class SongBuilder {
 public:
  // A tempo entry when `tempo` (32..255) is not the one in effect.
  void Tempo(int tempo);
  // A note (semitone 0..11, octave 0..6) or a rest of length 1..64, with no
  // dot or one.
  void Note(int semitone, int octave, int length, bool dotted);
  void Rest(int length, bool dotted);
  // The same, the entry made already.
  void Note(std::string entry) { Add(std::move(entry), true); }
  // A further piece of the note before, tied to it: not a note of its own.
  void Piece(std::string entry) { Add(std::move(entry), false); }
  // An entry of settings alone ("ML     "): like a tempo entry, left out
  // when the song is full.
  void Setting(std::string entry) { Add(std::move(entry), false); }
  void Rest(std::string entry) { Add(std::move(entry), false); }
  // A note or rest that is left out however much room there is.
  void LeaveOut(bool isNote) { ++(isNote ? notesLeftOut_ : restsLeftOut_); }

  // What a note or rest of that length would last in ticks at the tempo in
  // effect, its articulation gap included, and how long of that it sounds.
  WrittenNote NoteTicks(int length, bool dotted) const;
  uint32_t RestTicks(int length, bool dotted) const;
  // Ticks of everything written so far.
  uint64_t Position() const { return positionTicks_; }
  int CurrentTempo() const { return state_.tempo; }
  bool Full() const { return entries_.size() >= kSongEntries; }
  int NotesWritten() const { return notesWritten_; }
  std::size_t Entries() const { return entries_.size(); }
  std::size_t LeftOut() const { return static_cast<std::size_t>(notesLeftOut_ + restsLeftOut_); }

  // The song, with a notice of what did not fit after `notices`.
  ConvertedSong Finish(std::vector<std::string> notices) &&;

 private:
  WrittenNote Read(const std::string& entry) const;
  void Add(std::string entry, bool isNote);

  std::vector<std::string> entries_;
  MusicState state_;
  uint64_t positionTicks_ = 0;
  int notesWritten_ = 0;
  int notesLeftOut_ = 0;
  int restsLeftOut_ = 0;
};

// How long `entry` lasts when read at `tempo`, as the player reads it.
WrittenNote ReadAtTempo(const std::string& entry, int tempo);

// Whether any of the entries made here is a note.
bool HoldsANote(const std::vector<std::string>& entries);

// The entry texts themselves.
std::string TempoEntry(int tempo);
std::string NoteEntry(int semitone, int octave, int length, bool dotted);
std::string RestEntry(int length, bool dotted);

// "3 notes" / "1 note".
std::string Count(int n, const char* singular, const char* plural);
// A notice of `count` things and what became of them, when there are any.
void CountNotice(std::vector<std::string>& notices, int count, const char* singular,
                 const char* plural, const char* what);

}  // namespace zivolo
