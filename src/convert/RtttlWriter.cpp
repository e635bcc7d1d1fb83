// A song as RTTTL that the common ring-tone readers take: durations 1 to 32
// (a d= among them), octaves 4 to 7, a name of at most 10 letters, digits
// or blanks. The notes are written as they are written in the song (their
// lengths and tempo), not the gaps the articulation puts between them; a
// note tied in legato is one note.
//
// A song made from a ring tone gives back that ring tone: the reader plays
// its first note at the whole tempo nearest b=, so the song's first tempo
// and its lengths say b= and the durations, and the ring tone that reads
// back to exactly the song's entries is found among a handful of tries. The
// reader plays a ring tone at one tempo throughout where that keeps its
// time, so a song at one tempo is given back by the b= whose clock holds it,
// where one does: b= is a whole number and the player rounds each length on
// its own, so a longer song drifts off every b= (T120's 116.5 quarters a
// minute are 14 ms behind b=117's after 3.5 s) and is written at the b= of
// the speed it keeps.
// Otherwise b= is said as RTTTL means it, quarter notes a minute of real
// time, which the song's T is not (T120 plays 116.5), and what RTTTL cannot
// say is written as near as it allows, with a notice: a second tempo (RTTTL
// has one, so those lengths are scaled to it), lengths RTTTL lacks (thirds,
// double dots, sixty-fourths where b= cannot be halved), octaves outside 4..7
// (the song is moved by whole octaves), legato and staccato.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

#include "convert/Conversion.h"
#include "convert/Melody.h"
#include "convert/Rtttl.h"
#include "convert/SongBuilder.h"
#include "music/MusicPlayer.h"

namespace zivolo {

namespace {

constexpr std::array<const char*, 12> kRtttlNames = {"c",  "c#", "d",  "d#", "e",  "f",
                                                     "f#", "g",  "g#", "a",  "a#", "b"};
// What the strict readers take.
constexpr std::array<int, 6> kWrittenDurations = {1, 2, 4, 8, 16, 32};
constexpr int kLowestWrittenOctave = 4;
constexpr int kHighestWrittenOctave = 7;
constexpr std::size_t kLongestName = 10;
constexpr const char* kUnnamed = "Zivolo";
constexpr double kExact = 1e-9;
// Lengths of the song are times a power of two of the ring tone's, from
// 1/64 to 64 times.
constexpr int kMostScale = 6;

// The written length of a note in whole notes.
double Wholes(int length, std::size_t dots) {
  double value = 1.0 / length;
  double added = value;
  for (std::size_t i = 0; i < dots; ++i) {
    added /= 2;
    value += added;
  }
  return value;
}

// A note or rest of the song as RTTTL sees it: a note tied in legato over
// several entries is one.
struct SongNote {
  bool rest = false;
  int semitone = 0;
  int octave = 0;
  double wholes = 0;
  int tempo = 120;
  uint32_t ticks = 0;
  bool articulated = false;  // a legato or staccato note that is not a tie
};

std::vector<SongNote> SongNotes(std::span<const WrittenNote> written) {
  std::vector<SongNote> notes;
  bool tying = false;  // the note before is held into this one
  for (const WrittenNote& w : written) {
    const bool tie = !w.rest && w.articulation == Articulation::kLegato;
    if (tying && !w.rest && !notes.empty() && notes.back().semitone == w.semitone &&
        notes.back().octave == w.octave) {
      SongNote& held = notes.back();
      held.wholes += Wholes(w.length, w.dots);
      held.ticks += w.ticks;
      held.articulated = false;
    } else {
      SongNote note;
      note.rest = w.rest;
      note.semitone = w.semitone;
      note.octave = w.octave;
      note.wholes = Wholes(w.length, w.dots);
      note.tempo = w.tempo;
      note.ticks = w.ticks;
      note.articulated = !w.rest && w.articulation != Articulation::kNormal;
      notes.push_back(note);
    }
    tying = tie;
  }
  // A staccato note played so for its gap is a note of its own; a legato
  // note at the end of the song is one all the same.
  return notes;
}

// The RTTTL duration (1..32, one dot or none) of `wholes`, when it is one.
std::optional<std::pair<int, bool>> ExactDuration(double wholes) {
  for (const int d : kWrittenDurations) {
    for (const bool dot : {false, true}) {
      if (std::abs((dot ? 1.5 : 1.0) / d - wholes) <= kExact * wholes) return std::pair{d, dot};
    }
  }
  return std::nullopt;
}

// The RTTTL duration nearest to `wholes` (by ratio).
std::pair<int, bool> NearestDuration(double wholes) {
  double best = std::numeric_limits<double>::infinity();
  std::pair<int, bool> nearest{4, false};
  for (const int d : kWrittenDurations) {
    for (const bool dot : {false, true}) {
      const double distance = std::abs(std::log((dot ? 1.5 : 1.0) / d / wholes));
      if (distance < best - 1e-12) {
        best = distance;
        nearest = {d, dot};
      }
    }
  }
  return nearest;
}

std::string NoteText(const RtttlNote& note, int defaultDuration, int defaultOctave) {
  std::string text;
  if (note.duration != defaultDuration) text += std::to_string(note.duration);
  text += note.rest ? "p" : kRtttlNames[static_cast<std::size_t>(note.semitone)];
  // The dot before the octave, where every player reads it.
  if (note.dotted) text += '.';
  if (!note.rest && note.octave != defaultOctave) text += std::to_string(note.octave);
  return text;
}

std::string NotesText(const std::vector<RtttlNote>& notes, int defaultDuration, int defaultOctave) {
  std::string text;
  for (const RtttlNote& note : notes) {
    if (!text.empty()) text += ',';
    text += NoteText(note, defaultDuration, defaultOctave);
  }
  return text;
}

// The song's notes as RTTTL with every length over `factor` (song whole
// notes are the ring tone's times it); empty where a length is then not one
// RTTTL has.
std::optional<std::vector<RtttlNote>> ScaledNotes(const std::vector<SongNote>& song,
                                                  double factor) {
  std::vector<RtttlNote> notes;
  for (const SongNote& s : song) {
    const std::optional<std::pair<int, bool>> duration = ExactDuration(s.wholes / factor);
    if (!duration) return std::nullopt;
    RtttlNote note;
    note.rest = s.rest;
    note.duration = duration->first;
    note.dotted = duration->second;
    if (!s.rest) {
      note.semitone = s.semitone;
      note.octave = s.octave + kRtttlOctaveOffset;
      if (note.octave < kLowestRtttlOctave || note.octave > kHighestRtttlOctave) {
        return std::nullopt;
      }
    }
    notes.push_back(note);
  }
  return notes;
}

// The ring tone that reads back to exactly `entries`, when they are what
// reading one made: the reader's first tempo is the whole tempo nearest the
// ring tone's b=, so for each scale of the lengths one or two b= are tried.
// Ring tones at b=25 in quarters and at b=50 in halves are the same song;
// the one given back is the one whose b= the song's tempos hold.
struct RingTone {
  std::vector<RtttlNote> notes;
  int beats;
};
std::optional<RingTone> RingToneAt(std::span<const std::string> entries,
                                   const std::vector<SongNote>& song, double factor,
                                   int firstTempo);
std::vector<SongNote> JoinedRests(const std::vector<SongNote>& song);
std::optional<std::vector<SongNote>> GroupedRests(const std::vector<SongNote>& song, double factor);

std::optional<RingTone> RingToneOf(std::span<const std::string> entries,
                                   const std::vector<SongNote>& song) {
  if (song.empty()) return std::nullopt;
  const int firstTempo = song.front().tempo;
  // The ring tone's own durations first, then slower ring tones in shorter
  // lengths, then faster ones: the reader keeps the durations of every b=
  // whose tempo the song has, and scales only the others.
  // The reader writes a long pause as several rests: runs of rests are
  // tried as the fewest pauses first, then as the fewest pauses of RTTTL's
  // lengths (at a slow b= each of several pauses is cut into many rests,
  // across tempo entries), then one pause a rest.
  const std::vector<SongNote> joined = JoinedRests(song);
  for (int i = 0; i <= 2 * kMostScale; ++i) {
    const int k = i <= kMostScale ? i : kMostScale - i;
    const double factor = std::ldexp(1.0, k);
    const std::optional<std::vector<SongNote>> grouped = GroupedRests(song, factor);
    std::vector<const std::vector<SongNote>*> forms = {&joined};
    if (grouped && grouped->size() != joined.size() && grouped->size() != song.size()) {
      forms.push_back(&*grouped);
    }
    if (joined.size() != song.size()) forms.push_back(&song);
    for (const std::vector<SongNote>* form : forms) {
      if (std::optional<RingTone> found = RingToneAt(entries, *form, factor, firstTempo)) {
        return found;
      }
    }
  }
  return std::nullopt;
}

// Whether a ring tone of `song`'s lengths over `factor` at b=`beats` starts
// every note and rest of it, and ends, within the reader's bound of where
// the song does: what reading a song at one tempo back takes.
bool ClockHolds(const std::vector<SongNote>& song, double factor, double beats) {
  const double ticksPerWhole = 240.0 / beats * kPlayerTicksPerSecond / factor;
  double wholes = 0;
  double ticks = 0;
  for (const SongNote& n : song) {
    wholes += n.wholes;
    ticks += n.ticks;
    // A tick over the bound: the reader decides, this only spares it the
    // ring tones that cannot read back.
    if (std::abs(ticks - wholes * ticksPerWhole) > kOnsetBoundTicks + 1) return false;
  }
  return true;
}

// The ring tone of `song` at `factor` that reads back to `entries`, if one does.
std::optional<RingTone> RingToneAt(std::span<const std::string> entries,
                                   const std::vector<SongNote>& song, double factor,
                                   int firstTempo) {
  const std::optional<std::vector<RtttlNote>> notes = ScaledNotes(song, factor);
  if (!notes) return std::nullopt;
  const double own = BeatsOfTempo(firstTempo / factor);
  const long middle = std::lround(own);
  // The reader plays the first note at the tempo nearest b= wherever that
  // keeps the bound: the b= next to the song's first tempo's own are tried.
  // A song at one tempo it may play throughout at a tempo near b= (as far as
  // the tempos its plans try reach) where that keeps the bound: of those
  // b=, the ones whose clock holds the song are tried too, nearest first.
  const std::vector<long> next = {middle, middle - 1, middle + 1};
  std::vector<long> tried = next;
  const bool oneTempo = std::all_of(song.begin(), song.end(),
                                    [&](const SongNote& n) { return n.tempo == firstTempo; });
  if (oneTempo && factor >= 1) {
    constexpr double kReach = 0.05;
    constexpr long kLeastReach = 4;
    const long reach = std::max(kLeastReach, std::lround(own * kReach));
    std::vector<long> near;
    for (long b = std::max(1L, middle - reach); b <= middle + reach; ++b) {
      if (std::find(next.begin(), next.end(), b) == next.end() &&
          ClockHolds(song, factor, static_cast<double>(b))) {
        near.push_back(b);
      }
    }
    std::stable_sort(near.begin(), near.end(), [own](long x, long y) {
      return std::abs(static_cast<double>(x) - own) < std::abs(static_cast<double>(y) - own);
    });
    tried.insert(tried.end(), near.begin(), near.end());
  }
  // Where no plan keeps the bound with the first note at the tempo nearest
  // b= (a long pause at a slow b=), the reader begins at another tempo, as
  // far off as its plans' tempos reach: those b= are tried last, so that
  // a ring tone begun at its own tempo is found first.
  constexpr double kFirstTempoReach = 0.25;
  constexpr int kLeastFirstTempoReach = 3;
  const auto reads = [&](long beats) {
    const ConvertedSong back = SongOfRtttlNotes(*notes, static_cast<int>(beats), {});
    return std::equal(back.entries.begin(), back.entries.end(), entries.begin(), entries.end());
  };
  std::vector<long> begunElsewhere;
  for (std::size_t i = 0; i < tried.size(); ++i) {
    const long beats = tried[i];
    if (beats < 1 || beats > kHighestRtttlBeats) continue;
    // Only a ring tone the reader begins as the song begins can read back
    // to it: asked first, cheaply (one whose clock holds the song may be
    // begun at another tempo).
    const MelodyStart start = StartOf(MelodyOfRtttlNotes(*notes, static_cast<int>(beats)));
    if (start.lengthFactor != factor) continue;
    if (i < next.size() && start.firstTempo != firstTempo &&
        !(oneTempo && ClockHolds(song, factor, static_cast<double>(beats)))) {
      const int reach =
          std::max(kLeastFirstTempoReach,
                   static_cast<int>(std::lround(start.firstTempo * kFirstTempoReach)));
      if (std::abs(start.firstTempo - firstTempo) <= reach) begunElsewhere.push_back(beats);
      continue;
    }
    if (reads(beats)) return RingTone{*notes, static_cast<int>(beats)};
  }
  for (const long beats : begunElsewhere) {
    if (reads(beats)) return RingTone{*notes, static_cast<int>(beats)};
  }
  return std::nullopt;
}

// Consecutive rests as one rest each run, where their time is one length.
std::vector<SongNote> JoinedRests(const std::vector<SongNote>& song) {
  std::vector<SongNote> joined;
  for (const SongNote& n : song) {
    if (n.rest && !joined.empty() && joined.back().rest) {
      joined.back().wholes += n.wholes;
      joined.back().ticks += n.ticks;
    } else {
      joined.push_back(n);
    }
  }
  return joined;
}

// Each run of rests as the fewest pauses that RTTTL's lengths over `factor`
// say, earlier pauses the longer: the reader cuts one pause into rests
// longest first, so a pause never holds a rest longer than the one before
// it. Empty where some run is no such pauses.
std::optional<std::vector<SongNote>> GroupedRests(const std::vector<SongNote>& song,
                                                  double factor) {
  std::vector<SongNote> grouped;
  for (std::size_t at = 0; at < song.size();) {
    if (!song[at].rest) {
      grouped.push_back(song[at++]);
      continue;
    }
    std::size_t end = at;
    while (end < song.size() && song[end].rest) ++end;
    // fewest[i]: the fewest pauses from rest i to the run's end, and where
    // the first of them ends.
    constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    std::vector<std::size_t> fewest(end - at + 1, kNone);
    std::vector<std::size_t> until(end - at + 1, 0);
    fewest[end - at] = 0;
    for (std::size_t i = end; i-- > at;) {
      double wholes = 0;
      for (std::size_t j = i; j < end; ++j) {
        if (j > i && song[j].wholes > song[j - 1].wholes * (1 + kExact)) break;
        wholes += song[j].wholes;
        // No pause is longer than a dotted whole.
        if (wholes / factor > 1.5 * (1 + kExact)) break;
        const std::size_t rest = fewest[j + 1 - at];
        if (rest == kNone || !ExactDuration(wholes / factor)) continue;
        if (fewest[i - at] == kNone || rest + 1 <= fewest[i - at]) {
          fewest[i - at] = rest + 1;
          until[i - at] = j + 1;
        }
      }
    }
    if (fewest[0] == kNone) return std::nullopt;
    for (std::size_t i = at; i < end; i = until[i - at]) {
      SongNote pause = song[i];
      pause.wholes = 0;
      pause.ticks = 0;
      for (std::size_t j = i; j < until[i - at]; ++j) {
        pause.wholes += song[j].wholes;
        pause.ticks += song[j].ticks;
      }
      grouped.push_back(pause);
    }
    at = end;
  }
  return grouped;
}

// Quarter notes a minute that `notes` keep, in their written lengths.
double BeatsKept(const std::vector<SongNote>& notes) {
  double quarters = 0;
  double ticks = 0;
  for (const SongNote& n : notes) {
    quarters += 4 * n.wholes;
    ticks += n.ticks;
  }
  return ticks > 0 ? quarters * 60 * kPlayerTicksPerSecond / ticks : 0;
}

// A name the strict readers take: letters, digits and blanks, at most 10.
std::string CleanName(std::string_view name) {
  std::string clean;
  for (const char c : name) {
    const bool kept =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ';
    if (kept && clean.size() < kLongestName) clean += c;
  }
  while (!clean.empty() && clean.back() == ' ') clean.pop_back();
  const std::size_t first = clean.find_first_not_of(' ');
  return first == std::string::npos ? kUnnamed : clean.substr(first);
}

// The song as near as one tempo and RTTTL's lengths say it.
std::vector<RtttlNote> NearestRingTone(const std::vector<SongNote>& song, int firstTempo,
                                       bool keepOctaves, int& beats,
                                       std::vector<std::string>& notices) {
  // The song's first tempo, with the tempos near it that keep time, is the
  // ring tone's b=, at the speed its notes keep; notes at a tempo further
  // off are scaled to it.
  const int spread = std::max(6, static_cast<int>(std::lround(firstTempo * 0.08)));
  const auto near = [&](const SongNote& n) { return std::abs(n.tempo - firstTempo) <= spread; };
  std::vector<SongNote> nearNotes;
  std::copy_if(song.begin(), song.end(), std::back_inserter(nearNotes), near);
  const double kept = BeatsKept(nearNotes);
  double exactBeats = kept > 0 ? kept : BeatsOfTempo(firstTempo);
  // The lengths at that b=, and sixty-fourths (or shorter) as thirty-seconds
  // of a ring tone at half the b=, as long as the longest note allows.
  std::vector<double> wholes;
  double shortest = std::numeric_limits<double>::infinity();
  double longest = 0;
  for (const SongNote& n : song) {
    const double w = near(n) ? n.wholes : n.wholes * exactBeats / BeatsOfTempo(n.tempo);
    wholes.push_back(w);
    shortest = std::min(shortest, w);
    longest = std::max(longest, w);
  }
  while (shortest < 1.0 / 32 * (1 - 1e-6) && longest * 2 <= 1.5 * (1 + 1e-6) &&
         exactBeats / 2 >= 1) {
    for (double& w : wholes) w *= 2;
    shortest *= 2;
    longest *= 2;
    exactBeats /= 2;
  }
  beats = static_cast<int>(std::clamp(std::lround(exactBeats), 1L, long{kHighestRtttlBeats}));
  int scaled = 0;
  int approximated = 0;
  int articulated = 0;
  int raised = 0;
  std::vector<RtttlNote> notes;
  for (std::size_t i = 0; i < song.size(); ++i) {
    const SongNote& s = song[i];
    RtttlNote note;
    note.rest = s.rest;
    const std::optional<std::pair<int, bool>> exact = ExactDuration(wholes[i]);
    const std::pair<int, bool> duration = exact ? *exact : NearestDuration(wholes[i]);
    note.duration = duration.first;
    note.dotted = duration.second;
    if (!near(s)) {
      ++scaled;
    } else if (!exact) {
      ++approximated;
    }
    if (!s.rest) {
      note.semitone = s.semitone;
      note.octave = s.octave + kRtttlOctaveOffset;
      if (keepOctaves && note.octave < kLowestRtttlOctave) {
        note.octave = kLowestRtttlOctave;
        ++raised;
      }
      if (s.articulated) ++articulated;
    }
    notes.push_back(note);
  }
  if (scaled > 0) {
    notices.push_back("RTTTL has one tempo: " + Count(scaled, "note or rest", "notes and rests") +
                      " at another tempo written at b=" + std::to_string(beats) +
                      " with the nearest lengths");
  }
  CountNotice(notices, approximated, "note or rest", "notes and rests",
              " of a length RTTTL lacks written at the nearest one");
  CountNotice(notices, raised, "note", "notes",
              " of octave 0, below RTTTL's octaves, written an octave higher");
  CountNotice(notices, articulated, "legato or staccato note", "legato or staccato notes",
              " written as normal notes: RTTTL has no articulation");
  return notes;
}

// Octaves 4..7: the song moved by whole octaves into them, and notes that
// still fall outside taken to the nearest.
void KeepOctaves(std::vector<RtttlNote>& notes, std::vector<std::string>& notices) {
  int low = std::numeric_limits<int>::max();
  int high = std::numeric_limits<int>::min();
  for (const RtttlNote& n : notes) {
    if (n.rest) continue;
    low = std::min(low, n.octave);
    high = std::max(high, n.octave);
  }
  if (low > high || (low >= kLowestWrittenOctave && high <= kHighestWrittenOctave)) return;
  int move = 0;
  if (high - low <= kHighestWrittenOctave - kLowestWrittenOctave) {
    move = low < kLowestWrittenOctave ? kLowestWrittenOctave - low : kHighestWrittenOctave - high;
  } else {
    // Wider than RTTTL's octaves: centred, the ends folded in.
    move = (kLowestWrittenOctave + kHighestWrittenOctave) / 2 - (low + high) / 2;
  }
  int folded = 0;
  for (RtttlNote& n : notes) {
    if (n.rest) continue;
    n.octave += move;
    const int kept = std::clamp(n.octave, kLowestWrittenOctave, kHighestWrittenOctave);
    if (kept != n.octave) ++folded;
    n.octave = kept;
  }
  if (move != 0) {
    notices.push_back("the song is written " + Count(std::abs(move), "octave", "octaves") +
                      (move > 0 ? " higher" : " lower") +
                      ", in RTTTL's octaves 4..7 that every reader takes");
  }
  CountNotice(notices, folded, "note", "notes",
              " still outside the octaves 4..7 written in the nearest");
}

// The notes of a song's entries, and, where given, the settings they leave
// and a notice of each entry that is not a valid music string.
std::vector<SongNote> SongNotesOf(std::span<const std::string> entries, MusicState* left = nullptr,
                                  std::vector<std::string>* notices = nullptr) {
  std::vector<WrittenNote> written;
  MusicState state;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const PlayResult result = ReadMusicString(
        entries[i], state, [&written](const WrittenNote& note) { written.push_back(note); });
    if (!result.ok && notices) {
      notices->push_back("entry " + std::to_string(i + 1) + " is not a valid music string (" +
                         result.reason + "): what follows its fault is left out");
    }
  }
  if (left) *left = state;
  return SongNotes(written);
}

}  // namespace

RtttlText RtttlFromSong(std::span<const std::string> entries, std::string_view name,
                        bool keepOctaves) {
  std::vector<std::string> notices;
  MusicState state;
  const std::vector<SongNote> song = SongNotesOf(entries, &state, &notices);

  std::vector<RtttlNote> notes;
  int beats = 0;
  if (std::optional<RingTone> ringTone =
          notices.empty() ? RingToneOf(entries, song) : std::nullopt) {
    notes = std::move(ringTone->notes);
    beats = ringTone->beats;
  } else {
    notes = NearestRingTone(song, song.empty() ? state.tempo : song.front().tempo, keepOctaves,
                            beats, notices);
    // Pauses next to each other may read as the same song as fewer, longer
    // ones (a long pause is read as many rests either way): the ring tone
    // the exact inverse finds for that song is written instead, so that the
    // RTTTL written is the one its own reading is written back as.
    const auto pause = [](const RtttlNote& a, const RtttlNote& b) { return a.rest && b.rest; };
    if (notices.empty() && std::adjacent_find(notes.begin(), notes.end(), pause) != notes.end()) {
      const ConvertedSong read = SongOfRtttlNotes(notes, beats, {});
      if (std::optional<RingTone> again = RingToneOf(read.entries, SongNotesOf(read.entries))) {
        notes = std::move(again->notes);
        beats = again->beats;
      }
    }
  }
  if (!keepOctaves) KeepOctaves(notes, notices);

  // The defaults that make the string shortest; on a tie the usual d=4, o=5.
  int bestDuration = 4;
  int bestOctave = 5;
  std::size_t shortest = NotesText(notes, bestDuration, bestOctave).size() + 1;
  for (const int d : kWrittenDurations) {
    for (int o = kLowestWrittenOctave; o <= kHighestWrittenOctave; ++o) {
      const std::size_t size = NotesText(notes, d, o).size() + std::to_string(d).size();
      if (size < shortest) {
        shortest = size;
        bestDuration = d;
        bestOctave = o;
      }
    }
  }
  RtttlText out;
  out.text = CleanName(name) + ":d=" + std::to_string(bestDuration) +
             ",o=" + std::to_string(bestOctave) + ",b=" + std::to_string(beats) + ":" +
             NotesText(notes, bestDuration, bestOctave);
  out.notices = std::move(notices);
  return out;
}

}  // namespace zivolo
