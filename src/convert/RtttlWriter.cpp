// A song as RTTTL: the notes as they are written (their lengths and the
// tempo), not the gaps the articulation puts between them. The tempo is said
// as RTTTL means it, quarter notes a minute of real time, which the song's T
// is not (T120 plays 116.5): a song made from a ring tone gives back that
// ring tone's b=, the tempo entries that kept its time included. What RTTTL
// cannot say is written as near as it allows, and a notice says what: a
// second tempo (RTTTL has one, so those lengths are scaled to it), lengths
// RTTTL lacks (thirds, double dots), octave 0 (RTTTL's lowest is octave 3,
// which is octave 1 here), legato and staccato.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <optional>

#include "convert/Conversion.h"
#include "convert/Rtttl.h"
#include "convert/SongBuilder.h"
#include "music/MusicPlayer.h"

namespace zivolo {

namespace {

constexpr std::array<const char*, 12> kRtttlNames = {"c",  "c#", "d",  "d#", "e",  "f",
                                                     "f#", "g",  "g#", "a",  "a#", "b"};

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

// The RTTTL duration nearest to `wholes` (by ratio); true when exact.
bool NearestDuration(double wholes, int& duration, bool& dotted) {
  double best = std::numeric_limits<double>::infinity();
  for (const int d : kRtttlDurations) {
    for (const bool dot : {false, true}) {
      const double candidate = (dot ? 1.5 : 1.0) / d;
      const double distance = std::abs(std::log(candidate / wholes));
      if (distance < best - 1e-12) {
        best = distance;
        duration = d;
        dotted = dot;
      }
    }
  }
  return best < 1e-9;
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

// Quarter notes a minute that `notes` keep, in their written lengths.
double BeatsKept(std::span<const WrittenNote> notes) {
  double quarters = 0;
  double ticks = 0;
  for (const WrittenNote& w : notes) {
    quarters += 4 * Wholes(w.length, w.dots);
    ticks += w.ticks;
  }
  return ticks > 0 ? quarters * 60 * kPlayerTicksPerSecond / ticks : 0;
}

// The notes as RTTTL with every length times `times` over `over`; empty
// when a length or an octave is then not one RTTTL has.
std::optional<std::vector<RtttlNote>> ScaledNotes(std::span<const WrittenNote> written, int times,
                                                  int over) {
  std::vector<RtttlNote> notes;
  for (const WrittenNote& w : written) {
    if (w.dots > 1 || (w.length * over) % times != 0) return std::nullopt;
    RtttlNote note;
    note.rest = w.rest;
    note.duration = w.length * over / times;
    note.dotted = w.dots == 1;
    if (!IsRtttlDuration(note.duration)) return std::nullopt;
    if (!w.rest) {
      note.semitone = w.semitone;
      note.octave = w.octave + kRtttlOctaveOffset;
      if (note.octave < kLowestRtttlOctave || note.octave > kHighestRtttlOctave)
        return std::nullopt;
    }
    notes.push_back(note);
  }
  return notes;
}

// The ring tone that reads back to exactly `entries`, when they are what
// reading one made. Its lengths are the song's times a power of two, and its
// b= is one whose own clock starts every note within the reader's widest
// bound of where the song starts it: the b= nearest the song's time first.
struct RingTone {
  std::vector<RtttlNote> notes;
  int beats;
};
std::optional<RingTone> RingToneOf(std::span<const std::string> entries,
                                   std::span<const WrittenNote> written) {
  constexpr long kMostTries = 400;
  if (written.empty()) return std::nullopt;
  const double bound = 4 * kOnsetBoundTicks;
  std::vector<double> songEnds;  // where the song ends each note, in ticks
  double songTicks = 0;
  for (const WrittenNote& w : written) songEnds.push_back(songTicks += w.ticks);
  // Lengths k times the song's are a ring tone k times as fast, lengths 1 / k
  // of them one k times as slow; the song's own lengths first.
  std::vector<std::pair<int, int>> scales = {{1, 1}};
  for (int k = 2; k <= kShortestLength; k *= 2) {
    scales.emplace_back(k, 1);
    scales.emplace_back(1, k);
  }
  for (const auto& [times, over] : scales) {
    const std::optional<std::vector<RtttlNote>> notes = ScaledNotes(written, times, over);
    if (!notes) continue;
    // The ring tone's clock at b=1, in ticks: at b it is this over b.
    std::vector<double> ownEnds;
    double own = 0;
    for (const RtttlNote& note : *notes) {
      ownEnds.push_back(own += RtttlTicks(note, 1));
    }
    const auto keepsTime = [&](int beats) {
      for (std::size_t i = 0; i < ownEnds.size(); ++i) {
        if (std::abs(ownEnds[i] / beats - songEnds[i]) > bound) return false;
      }
      return true;
    };
    // Every b= whose clock keeps to the song, outwards from the one its
    // length says; of those that read back to the song, the one reading
    // would rather have made it: whose tempo, for these lengths, is nearest
    // the song's tempos, then whose clock the song keeps nearest.
    std::optional<RingTone> best;
    std::pair<double, double> bestFit;
    const long middle = std::lround(own / songTicks);
    for (const int direction : {1, -1}) {
      for (long beats = direction > 0 ? middle : middle - 1;
           beats >= 1 && beats <= kHighestRtttlBeats && std::abs(beats - middle) <= kMostTries;
           beats += direction) {
        if (!keepsTime(static_cast<int>(beats))) {
          if (beats != middle) break;
          continue;
        }
        const ConvertedSong song = SongOfRtttlNotes(*notes, static_cast<int>(beats), {});
        if (!std::equal(song.entries.begin(), song.entries.end(), entries.begin(), entries.end())) {
          continue;
        }
        const double ideal = TempoOfBeats(static_cast<double>(beats)) * over / times;
        std::pair<double, double> fit{0, 0};
        for (std::size_t i = 0; i < ownEnds.size(); ++i) {
          fit.first += std::abs(written[i].tempo - ideal);
          fit.second += std::abs(ownEnds[i] / static_cast<double>(beats) - songEnds[i]);
        }
        if (!best || fit < bestFit) {
          best = RingTone{*notes, static_cast<int>(beats)};
          bestFit = fit;
        }
      }
    }
    if (best) return best;
  }
  return std::nullopt;
}

// A name RTTTL can carry: no ':' or ',' and nothing unprintable.
std::string CleanName(std::string_view name) {
  std::string clean;
  for (const char c : name) {
    if (c != ':' && c != ',' && c >= 0x20 && c < 0x7f) clean += c;
  }
  return clean;
}

}  // namespace

RtttlText RtttlFromSong(std::span<const std::string> entries, std::string_view name) {
  std::vector<std::string> notices;
  std::vector<WrittenNote> written;
  MusicState state;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const PlayResult result = ReadMusicString(
        entries[i], state, [&written](const WrittenNote& note) { written.push_back(note); });
    if (!result.ok) {
      notices.push_back("entry " + std::to_string(i + 1) + " is not a valid music string (" +
                        result.reason + "): what follows its fault is left out");
    }
  }

  std::vector<RtttlNote> notes;
  int beats = 0;
  if (std::optional<RingTone> ringTone =
          notices.empty() ? RingToneOf(entries, written) : std::nullopt) {
    notes = std::move(ringTone->notes);
    beats = ringTone->beats;
  } else {
    // The song's first tempo, with the tempos near it that keep time, is the
    // ring tone's b=, at the speed its notes keep; notes at a tempo further
    // off are scaled to it.
    const int first = written.empty() ? state.tempo : written.front().tempo;
    const int spread = std::max(6, static_cast<int>(std::lround(first * 0.08)));
    const auto near = [&](const WrittenNote& w) { return std::abs(w.tempo - first) <= spread; };
    std::vector<WrittenNote> nearNotes;
    std::copy_if(written.begin(), written.end(), std::back_inserter(nearNotes), near);
    const double kept = BeatsKept(nearNotes);
    beats = static_cast<int>(std::max(1L, std::lround(kept > 0 ? kept : BeatsOfTempo(first))));
    int scaled = 0;
    int approximated = 0;
    int raised = 0;
    int articulated = 0;
    for (const WrittenNote& w : written) {
      RtttlNote note;
      note.rest = w.rest;
      const double wholes = near(w) ? Wholes(w.length, w.dots)
                                    : Wholes(w.length, w.dots) * beats / BeatsOfTempo(w.tempo);
      const bool exact = NearestDuration(wholes, note.duration, note.dotted);
      if (!near(w)) {
        ++scaled;
      } else if (!exact) {
        ++approximated;
      }
      if (!w.rest) {
        note.semitone = w.semitone;
        note.octave = w.octave + kRtttlOctaveOffset;
        if (note.octave < kLowestRtttlOctave) {
          note.octave = kLowestRtttlOctave;
          ++raised;
        }
        if (w.articulation != Articulation::kNormal) ++articulated;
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
  }

  // The defaults that make the string shortest; on a tie the usual d=4, o=5.
  int bestDuration = 4;
  int bestOctave = 5;
  std::size_t shortest = NotesText(notes, bestDuration, bestOctave).size() + 1;
  for (const int d : kRtttlDurations) {
    for (int o = kLowestRtttlOctave; o <= kHighestRtttlOctave; ++o) {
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
