/*
 * Turns notes, rests and tempo changes into fixed-width text entries and collects them up to the
 * song's limit. The free functions only format text; the builder passes each entry through Add,
 * which has ReadMusicString read it against the running settings, so durations come from the
 * player's reading and not from arithmetic here. Trial readings use a separate state and leave the
 * song alone. Finish comes last, as it moves the entries out.
 */
#include "convert/SongBuilder.h"

#include <algorithm>
#include <array>

namespace zivolo {

namespace {

// Every name is two characters wide, so a natural note keeps a trailing space that NoteEntry can
// turn into a dot.
constexpr std::array<const char*, 12> kNoteNames = {"C ", "C+", "D ", "D+", "E ", "F ",
                                                    "F+", "G ", "G+", "A ", "A+", "B "};

// Built by appending: GCC 12 at -O3 warns (-Wrestrict) on the temporaries
// of "L" + std::to_string(n).
std::string Padded(std::string text, std::size_t width) {
  // Pads only: text already longer than the width is kept whole, not cut.
  text.resize(std::max(text.size(), width), ' ');
  return text;
}

std::string Joined(char letter, int number, const char* after = "") {
  std::string text(1, letter);
  text.append(std::to_string(number));
  text.append(after);
  return text;
}

std::string LengthField(int length) {
  return Padded(Joined('L', length), 3);
}

}  // namespace

std::string TempoEntry(int tempo) {
  return Padded(Joined('T', tempo), kEntryLength);
}

// Semitone 1, octave 2, length 8, dotted gives "L8 " and then "N26.", from 2 * 12 + 1 + 1. The
// semitone indexes the name table unchecked, so it must be 0..11.
std::string NoteEntry(int semitone, int octave, int length, bool dotted) {
  std::string note = Joined('o', octave, kNoteNames[static_cast<std::size_t>(semitone)]);
  if (dotted) {
    if (note.back() == ' ') {
      note.back() = '.';
    } else {
      // "o2C+." would take five characters; the note number says it in four.
      note = Padded(Joined('N', octave * kNotesPerOctave + semitone + 1, "."), 4);
    }
  }
  std::string entry = LengthField(length);
  entry.append(note);
  return entry;
}

std::string RestEntry(int length, bool dotted) {
  std::string entry = LengthField(length);
  entry.append(Padded(Joined('P', length, dotted ? "." : ""), 4));
  return entry;
}

bool HoldsANote(const std::vector<std::string>& entries) {
  // A note's entry has its octave or number after the length field.
  return std::any_of(entries.begin(), entries.end(), [](const std::string& e) {
    // The size test comes first so that e[3] is never read past a short entry; a rest has 'P'
    // there and does not match.
    return e.size() > 3 && e[0] == 'L' && (e[3] == 'o' || e[3] == 'N');
  });
}

std::string Count(int n, const char* singular, const char* plural) {
  return std::to_string(n) + " " + (n == 1 ? singular : plural);
}

void CountNotice(std::vector<std::string>& notices, int count, const char* singular,
                 const char* plural, const char* what) {
  if (count > 0) notices.push_back(Count(count, singular, plural) + what);
}

void SongBuilder::Tempo(int tempo) {
  if (tempo != state_.tempo) Add(TempoEntry(tempo), false);
}

void SongBuilder::Note(int semitone, int octave, int length, bool dotted) {
  Add(NoteEntry(semitone, octave, length, dotted), true);
}

void SongBuilder::Rest(int length, bool dotted) {
  Add(RestEntry(length, dotted), false);
}

WrittenNote ReadAtTempo(const std::string& entry, int tempo) {
  MusicState state;
  state.tempo = tempo;
  WrittenNote read;
  ReadMusicString(entry, state, [&read](const WrittenNote& note) { read = note; });
  return read;
}

WrittenNote SongBuilder::Read(const std::string& entry) const {
  // Reads against a copy, so asking for a duration leaves the tempo and other settings in effect
  // unchanged.
  MusicState state = state_;
  WrittenNote read;
  ReadMusicString(entry, state, [&read](const WrittenNote& note) { read = note; });
  return read;
}

WrittenNote SongBuilder::NoteTicks(int length, bool dotted) const {
  // Pitch is arbitrary here; only the length and dot matter to the caller.
  return Read(NoteEntry(0, kLowestOctave, length, dotted));
}

uint32_t SongBuilder::RestTicks(int length, bool dotted) const {
  return Read(RestEntry(length, dotted)).ticks;
}

void SongBuilder::Add(std::string entry, bool isNote) {
  if (Full()) {
    // A tempo or articulation entry that does not fit changes nothing kept.
    if (entry[0] == 'T' || entry[0] == 'M') return;
    ++(isNote ? notesLeftOut_ : restsLeftOut_);
    return;
  }
  // Read once, as the player would from the settings so far, which it
  // leaves as the entry leaves them.
  uint32_t ticks = 0;
  // An entry that reports no note, such as a tempo change, leaves ticks at 0 and the position
  // where it was.
  ReadMusicString(entry, state_, [&ticks](const WrittenNote& note) { ticks = note.ticks; });
  positionTicks_ += ticks;
  if (isNote) ++notesWritten_;
  entries_.push_back(std::move(entry));
}

ConvertedSong SongBuilder::Finish(std::vector<std::string> notices) && {
  if (notesLeftOut_ > 0 || restsLeftOut_ > 0) {
    std::string leftOut = Count(notesLeftOut_, "note", "notes");
    if (restsLeftOut_ > 0) leftOut += " and " + Count(restsLeftOut_, "rest", "rests");
    // The verb follows the sum: 1 note and 2 rests make 3, so "were".
    notices.push_back("a song holds " + std::to_string(kSongEntries) + " entries: the last " +
                      leftOut + (notesLeftOut_ + restsLeftOut_ == 1 ? " was" : " were") +
                      " left out");
  }
  return ConvertedSong{{}, std::move(entries_), std::move(notices)};
}

}  // namespace zivolo
