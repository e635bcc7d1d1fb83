// A song as RTTTL: the notes as they are written (their lengths and the
// tempo), not the gaps the articulation puts between them. What RTTTL cannot
// say is written as near as it allows, and a notice says what: a second
// tempo (RTTTL has one, so later lengths are scaled to it), lengths RTTTL
// lacks (thirds, double dots), octave 0 (RTTTL's lowest is octave 3, which
// is octave 1 here), legato and staccato.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>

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

  const int beats = written.empty() ? state.tempo : written.front().tempo;
  std::vector<RtttlNote> notes;
  int scaled = 0;
  int approximated = 0;
  int raised = 0;
  int articulated = 0;
  for (const WrittenNote& w : written) {
    RtttlNote note;
    note.rest = w.rest;
    if (w.tempo != beats) ++scaled;
    if (!NearestDuration(Wholes(w.length, w.dots) * beats / w.tempo, note.duration, note.dotted) &&
        w.tempo == beats) {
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
