// The one tempo planner: a melody's notes as song entries whose onsets keep
// the melody's own clock.
//
// The player's lengths are whole ticks of whole units (a quarter at T lasts
// floor(24000 / T) units of 1.5 ticks), so no one tempo plays a melody's
// time: each length is off by its own rounding, which adds up note by note.
// Every note is therefore written at one of the whole tempos near the ideal
// one, chosen so that each ends, and the next begins, within the bound of
// where the melody's clock has it, with the fewest tempo entries. Where a
// note starts depends only on the ticks written before it, so the plans are
// searched by the tick each piece ends on: for every tempo and every end
// within the bound, the best way to get there.
//
// One tempo step moves a piece of d ticks by about d / T ticks, so the
// melody is written at a tempo of 100 or more (its lengths scaled by a power
// of two) and no single piece is longer than a step within the bound allows:
// a longer note is tied in legato. Then some tempo always lands every piece
// within the bound.
#include "convert/Melody.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>

#include "convert/SongBuilder.h"
#include "music/MusicPlayer.h"

namespace zivolo {

namespace {

// Below this tempo one step moves a whole note by more than the bound
// allows, so slower melodies are written twice as fast in halved lengths.
constexpr double kLowestGoodTempo = 100;
// A single piece at tempo T: one tempo step moves it by wholes * 144000 / T^2
// ticks. The plans try pieces as long as a dotted whole first (fewest
// entries), then shorter ones where no plan keeps the bound: with steps of
// at most 16 ticks some tempo always lands a piece within the bound's 17.
constexpr std::array<double, 4> kMostTicksAStep = {1e9, 24, 16, 8};
constexpr double kSongTicksPerWhole = 144000;  // at T1: a quarter at T is 36000 / T ticks
// The player's shortest distinct note: a sixty-fourth at T255 lasts 5 units,
// 7 ticks in legato.
constexpr double kShortestNoteTicks = 7;
constexpr double kShortestWholes = 1.0 / 64;
// A length the clock gives to within this share is that length exactly.
constexpr double kExact = 1e-6;
// Within this share the nearest single length stands for a note's time;
// the planner's tempos make up the difference.
constexpr double kNearEnough = 0.08;
// A note sounding this share of the time to the next onset fills it: the
// player's own gap makes the rest (a render's file sounds 7/8 of a note).
constexpr double kFillsItsTime = 0.85;

// The ways the plans may widen when the tight one cannot be kept: how far
// the tempos may move from the ideal, and the bound.
struct Attempt {
  double spread;  // a share of the ideal tempo, at least kLeastSpread whole tempos
  double bound;   // ticks
  bool firstFixed;
};
constexpr int kLeastSpread = 3;
constexpr std::array<Attempt, 6> kAttempts = {{
    {0.04, kOnsetBoundTicks, true},
    {0.04, kOnsetBoundTicks, false},
    {0.12, kOnsetBoundTicks, false},
    // The shortest lengths at the fastest tempos lose most of a unit to
    // the player's rounding (a sixty-fourth at T255 lasts 6 ticks for 8.8):
    // they keep time only among tempos far apart.
    {0.25, kOnsetBoundTicks, false},
    {0.25, 2 * kOnsetBoundTicks, false},
    {0.25, 4 * kOnsetBoundTicks, false},
}};
constexpr int kSlowerTries = 3;
// Steps of the plans' search for one melody, at most, a constant and so
// many a note: a song of 1000 notes kept at the first try takes about
// 200000, one that needs far-apart tempos about 3 million.
constexpr std::size_t kPlanningWork = 100'000;
constexpr std::size_t kPlanningWorkANote = 4'000;
constexpr double kSlowerStep = 1.1;

struct Length {
  int n;
  bool dotted;
  double wholes;
};

// Every length a song writes: the powers of two and the thirds (triplets),
// plain and dotted, simplest first so that an exact match takes the plain
// form.
const std::vector<Length>& SongLengths() {
  static const std::vector<Length> lengths = [] {
    std::vector<Length> all;
    for (const bool dotted : {false, true}) {
      for (const int n : {1, 2, 4, 8, 16, 32, 64})
        all.push_back({n, dotted, (dotted ? 1.5 : 1.0) / n});
    }
    for (const bool dotted : {false, true}) {
      for (const int n : {3, 6, 12, 24, 48}) all.push_back({n, dotted, (dotted ? 1.5 : 1.0) / n});
    }
    return all;
  }();
  return lengths;
}

std::optional<Length> ExactLength(double wholes, double longest) {
  for (const Length& l : SongLengths()) {
    if (l.wholes <= longest * (1 + kExact) && std::abs(l.wholes - wholes) <= kExact * wholes) {
      return l;
    }
  }
  return std::nullopt;
}

Length NearestLength(double wholes, double longest) {
  Length best = SongLengths().back();
  double distance = std::numeric_limits<double>::infinity();
  for (const Length& l : SongLengths()) {
    if (l.wholes > longest * (1 + kExact)) continue;
    const double d = std::max(l.wholes / wholes, wholes / l.wholes);  // as |log| orders them
    if (d < distance - 1e-12) {
      distance = d;
      best = l;
    }
  }
  return best;
}

// `wholes` of a whole note as pieces of at most `longest`: one length where
// one says it, else the longest that fit and what is left.
std::vector<Length> PiecesOf(double wholes, double longest) {
  std::vector<Length> pieces;
  // More than a song holds is cut anyway.
  const std::size_t kMostPieces = kSongEntries;
  // A long time: the longest pieces at once, all but the last few.
  std::optional<Length> big;
  for (const Length& l : SongLengths()) {
    if (l.wholes <= longest * (1 + kExact) && (!big || l.wholes > big->wholes)) big = l;
  }
  if (big && wholes > 3 * big->wholes) {
    const auto many = std::min<std::size_t>(
        kMostPieces, static_cast<std::size_t>(std::floor(wholes / big->wholes)) - 2);
    pieces.assign(many, *big);
    wholes -= static_cast<double>(many) * big->wholes;
  }
  while (wholes > kShortestWholes / 2 && pieces.size() < kMostPieces) {
    if (const std::optional<Length> exact = ExactLength(wholes, longest)) {
      pieces.push_back(*exact);
      return pieces;
    }
    const Length nearest = NearestLength(wholes, longest);
    if (std::abs(nearest.wholes - wholes) <= kNearEnough * wholes) {
      pieces.push_back(nearest);
      return pieces;
    }
    // The longest that fits within the time left.
    std::optional<Length> fit;
    for (const Length& l : SongLengths()) {
      if (l.wholes <= longest * (1 + kExact) && l.wholes <= wholes * (1 + kExact) &&
          (!fit || l.wholes > fit->wholes)) {
        fit = l;
      }
    }
    if (!fit) break;
    pieces.push_back(*fit);
    wholes -= fit->wholes;
  }
  if (pieces.empty()) pieces.push_back(SongLengths()[6]);  // a sixty-fourth at least
  return pieces;
}

// The length whose normal tone is `sounding`, when there is one: the
// player sounds 7/8 of a note's units, rounded down, so a short note sounds
// a little less (a sixty-fourth at T120 sounds 15 of its 18 ticks).
constexpr double kPlayedShare = 7.0 / 8;
constexpr double kPlayedTolerance = 0.06;  // lengths of the song are 12.5 % apart or more
constexpr double kPlayedBelow = 0.01;
std::optional<Length> PlayedLength(double sounding, double most) {
  const double wholes = sounding / kPlayedShare;
  for (const Length& l : SongLengths()) {
    // The file's quarter may be the player's note with its gap (299 ticks
    // at T120) rather than its rest (300): a little either side.
    if (l.wholes <= most * (1 + kExact) && l.wholes >= wholes * (1 - kPlayedBelow) &&
        l.wholes <= wholes * (1 + kPlayedTolerance)) {
      return l;
    }
  }
  return std::nullopt;
}

// The tempo map as quarter notes over seconds.
class QuarterClock {
 public:
  explicit QuarterClock(const std::vector<MelodyTempo>& tempos) {
    segments_.push_back(Segment{0, 0, 120});
    for (const MelodyTempo& t : tempos) {
      if (!std::isfinite(t.startSeconds) || !std::isfinite(t.quartersPerMinute) ||
          t.quartersPerMinute <= 0) {
        continue;
      }
      const double at = std::max(t.startSeconds, segments_.back().seconds);
      const double quarters = Quarters(at);
      if (at == segments_.back().seconds) {
        segments_.back() = Segment{at, quarters, t.quartersPerMinute};
      } else {
        segments_.push_back(Segment{at, quarters, t.quartersPerMinute});
      }
    }
  }
  double Quarters(double seconds) const {
    const Segment& s = At(seconds);
    return s.quarters + (seconds - s.seconds) * s.perMinute / 60;
  }
  double PerMinute(double seconds) const { return At(seconds).perMinute; }

 private:
  struct Segment {
    double seconds;
    double quarters;
    double perMinute;
  };
  const Segment& At(double seconds) const {
    auto after = std::upper_bound(segments_.begin(), segments_.end(), seconds,
                                  [](double s, const Segment& seg) { return s < seg.seconds; });
    return after == segments_.begin() ? segments_.front() : *(after - 1);
  }
  std::vector<Segment> segments_;
};

// One slot of the melody: a note (or a rest) from its onset to the next.
struct Slot {
  int key = kMelodyRest;
  double start = 0;       // seconds
  double end = 0;         // seconds: the next onset
  double noteWholes = 0;  // of the melody's whole notes: the note, then a rest
  double restWholes = 0;
  bool keepGap = false;  // the next slot starts at once with the same key
};

// What a piece of a slot is written as.
enum class Kind : uint8_t { kRest, kTied, kLast, kLastKeepingGap };

struct Piece {
  Kind kind;
  Length length;
  int key;
  std::size_t slot;  // the melody's slot it belongs to
  bool firstOfSlot;
  double end;    // where the melody's clock ends it, in player ticks
  double ideal;  // the song tempo that plays it at the melody's speed
  // The same entry so many times at one tempo: the bulk of a long rest or
  // held note, whose end the pieces after it (`freeWholes` of them) bring
  // within the bound.
  int repeat = 1;
  double freeWholes = 0;
};

// Of a run of whole-note pieces this long or longer, all but the last two
// are planned as one, at one tempo.
constexpr std::size_t kLeastBulk = 4;
constexpr std::size_t kFreePieces = 2;
constexpr double kBulkSpread = 0.04;

// Ticks of the written pieces, as the player reads them.
class Ticks {
 public:
  // -1 where no articulation leaves `kind` the gap it must keep.
  int Of(const Piece& p, int tempo) {
    const std::size_t index = ((static_cast<std::size_t>(p.length.n) * 2 + p.length.dotted) * 4 +
                               static_cast<std::size_t>(p.kind)) *
                                  256 +
                              static_cast<std::size_t>(tempo);
    // The same for every melody: kept for the process.
    thread_local std::vector<int> cache(65 * 2 * 4 * 256, -2);
    int& ticks = cache[index];
    if (ticks == -2) ticks = Read(p, tempo);
    return ticks < 0 ? ticks : ticks * p.repeat;
  }
  // The articulation the last piece of a note keeping its gap is played in.
  static Articulation GapArticulation(const Piece& p, int tempo) {
    return Written(p, tempo, Articulation::kNormal).soundTicks <
                   Written(p, tempo, Articulation::kNormal).ticks
               ? Articulation::kNormal
               : Articulation::kStaccato;
  }

 private:
  static WrittenNote Written(const Piece& p, int tempo, Articulation articulation) {
    MusicState state;
    state.tempo = tempo;
    state.articulation = articulation;
    WrittenNote read;
    const std::string entry = p.kind == Kind::kRest ? RestEntry(p.length.n, p.length.dotted)
                                                    : NoteEntry(0, 0, p.length.n, p.length.dotted);
    ReadMusicString(entry, state, [&read](const WrittenNote& note) { read = note; });
    return read;
  }
  static int Read(const Piece& p, int tempo) {
    switch (p.kind) {
      case Kind::kRest:
      case Kind::kLast:
        return static_cast<int>(Written(p, tempo, Articulation::kNormal).ticks);
      case Kind::kTied:
        return static_cast<int>(Written(p, tempo, Articulation::kLegato).ticks);
      case Kind::kLastKeepingGap:
        for (const Articulation a : {Articulation::kNormal, Articulation::kStaccato}) {
          const WrittenNote w = Written(p, tempo, a);
          if (w.soundTicks < w.ticks) return static_cast<int>(w.ticks);
        }
        return -1;
    }
    return -1;
  }
};

// The whole tempos a piece may be played at: `count` of them from `lowest`.
struct TempoRange {
  int lowest = 0;
  int count = 0;
};
TempoRange TemposNear(double ideal, double spread) {
  const int middle = std::clamp(static_cast<int>(std::lround(ideal)), kLowestTempo, kHighestTempo);
  const int reach = std::max(kLeastSpread, static_cast<int>(std::lround(ideal * spread)));
  const int lowest = std::max(kLowestTempo, middle - reach);
  return TempoRange{lowest, std::min(kHighestTempo, middle + reach) - lowest + 1};
}

// A tempo for every piece, each ending within `attempt.bound` of its own
// end, with the fewest tempo changes; of those the nearest the ideal tempos,
// then the nearest the melody's time. Empty when none keeps the bound.
//
// The search runs once for every plan the readers try, so it keeps its
// tables in a few flat buffers, reused from piece to piece, and for each
// tempo visits only the ends of the piece before from which it lands in
// the window.
//
// With `only`, every piece is played at that one tempo.
std::optional<std::vector<int>> PlanTempos(const std::vector<Piece>& pieces, const Attempt& attempt,
                                           Ticks& ticks, std::size_t& budget,
                                           std::optional<int> only = std::nullopt) {
  // A way is open, found for piece `i`, where its `piece` is i: the tables
  // are not cleared between pieces, what an earlier piece left is closed.
  struct Way {
    int64_t piece = -1;
    int changes = 0;
    double distance = 0;
    double error = 0;
    // Better than `other` among the ways of one piece (`other` may be closed).
    bool Better(const Way& other) const {
      if (other.piece != piece) return true;
      if (changes != other.changes) return changes < other.changes;
      if (distance != other.distance) return distance < other.distance;
      return error < other.error;
    }
  };
  struct Step {
    TempoRange tempos;
    int64_t first = 0;
    std::size_t width = 0;
    std::size_t from = 0;  // where its table of the tempo before each way begins in `from`
  };
  // Kept from search to search on the thread: the plans of a melody, and
  // the melodies after it, allocate only as their widest step and longest
  // melody. Each search numbers its pieces after the last one's, so what
  // an earlier search left is closed too.
  thread_local std::vector<Step> steps;
  // Per step, tempo and end: the tempo of the piece before (read only
  // where a way was found).
  thread_local std::vector<uint8_t> from;
  thread_local std::vector<Way> previous;
  thread_local std::vector<Way> current;
  thread_local std::vector<Way> best;
  thread_local std::vector<uint8_t> bestTempo;
  thread_local int64_t searched = 0;  // pieces numbered so far
  const int64_t firstPiece = searched + 1;
  searched += static_cast<int64_t>(pieces.size()) + 1;
  if (steps.size() < pieces.size()) steps.resize(pieces.size());
  std::size_t fromUsed = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const Piece& piece = pieces[i];
    Step& step = steps[i];
    step.tempos = TemposNear(piece.ideal, attempt.spread);
    if (i == 0 && attempt.firstFixed) {
      step.tempos = TempoRange{
          std::clamp(static_cast<int>(std::lround(piece.ideal)), kLowestTempo, kHighestTempo), 1};
    }
    if (only) step.tempos = TempoRange{*only, 1};
    // A bulk may end as far off as the free pieces after it can make up.
    // (Counted at a narrow spread: wider, the window grows faster than it
    // helps.)
    const double slack = attempt.bound + piece.freeWholes * kSongTicksPerWhole / piece.ideal *
                                             std::min(attempt.spread, kBulkSpread);
    step.first = static_cast<int64_t>(std::ceil(piece.end - slack));
    const auto last = static_cast<int64_t>(std::floor(piece.end + slack));
    if (last < step.first) return std::nullopt;
    step.width = static_cast<std::size_t>(last - step.first + 1);
    const auto count = static_cast<std::size_t>(step.tempos.count);
    const int64_t here = firstPiece + static_cast<int64_t>(i);
    if (current.size() < count * step.width) current.resize(count * step.width);
    step.from = fromUsed;
    fromUsed += count * step.width;
    if (from.size() < fromUsed) from.resize(std::max(fromUsed, 2 * from.size()));
    // The best way to each end of the piece before, whatever its tempo.
    const Step* before = i > 0 ? &steps[i - 1] : nullptr;
    if (before) {
      best.assign(before->width, Way{});
      bestTempo.assign(before->width, 0);
      for (std::size_t t = 0; t < static_cast<std::size_t>(before->tempos.count); ++t) {
        const Way* ways = &previous[t * before->width];
        for (std::size_t at = 0; at < before->width; ++at) {
          if (ways[at].piece == here - 1 && ways[at].Better(best[at])) {
            best[at] = ways[at];
            bestTempo[at] = static_cast<uint8_t>(before->tempos.lowest + static_cast<int>(t));
          }
        }
      }
    }
    bool any = false;
    // The work of every plan of one melody is bounded: what no plan keeps
    // within it gets the nearest tempos.
    const std::size_t work = count * (before ? before->width : 1);
    if (work > budget) {
      budget = 0;
      return std::nullopt;
    }
    budget -= work;
    const int64_t beforeFirst = before ? before->first : 0;
    const auto beforeWidth = static_cast<int64_t>(before ? before->width : 1);
    for (std::size_t t = 0; t < count; ++t) {
      const int tempo = step.tempos.lowest + static_cast<int>(t);
      const int length = ticks.Of(piece, tempo);
      if (length < 0) continue;
      // The ends before from which this tempo lands within the window.
      const int64_t lowest = std::max<int64_t>(0, step.first - beforeFirst - length);
      const int64_t highest = std::min<int64_t>(beforeWidth - 1, last - beforeFirst - length);
      // The same tempo before, if the piece before could take it.
      const Way* same = nullptr;
      if (before && tempo >= before->tempos.lowest &&
          tempo < before->tempos.lowest + before->tempos.count) {
        same = &previous[static_cast<std::size_t>(tempo - before->tempos.lowest) * before->width];
      }
      for (int64_t at = lowest; at <= highest; ++at) {
        const int64_t end = beforeFirst + at + length;
        const auto u = static_cast<std::size_t>(at);
        Way way;
        uint8_t came = 0;
        if (before) {
          if (same) way = same[u];
          came = static_cast<uint8_t>(tempo);
          const Way& changed = best[u];
          if (changed.piece == here - 1) {
            // One change more than the best way to this end.
            if (way.piece != here - 1 || changed.changes + 1 < way.changes ||
                (changed.changes + 1 == way.changes &&
                 (changed.distance != way.distance ? changed.distance < way.distance
                                                   : changed.error < way.error))) {
              way = changed;
              ++way.changes;
              came = bestTempo[u];
            }
          }
          if (way.piece != here - 1) continue;
        }
        way.piece = here;
        way.distance += std::abs(tempo - piece.ideal);
        way.error += std::abs(static_cast<double>(end) - piece.end);
        // Each end of the piece before lands this tempo on an end of its
        // own, so this way is the only one to it.
        const std::size_t slot = t * step.width + static_cast<std::size_t>(end - step.first);
        current[slot] = way;
        from[step.from + slot] = came;
        any = true;
      }
    }
    if (!any) return std::nullopt;
    std::swap(previous, current);
  }
  if (pieces.empty()) return std::vector<int>{};
  const Step& lastStep = steps[pieces.size() - 1];
  const int64_t lastPiece = firstPiece + static_cast<int64_t>(pieces.size()) - 1;
  const std::size_t slots = static_cast<std::size_t>(lastStep.tempos.count) * lastStep.width;
  std::size_t bestSlot = 0;
  for (std::size_t slot = 1; slot < slots; ++slot) {
    if (previous[slot].piece == lastPiece && previous[slot].Better(previous[bestSlot])) {
      bestSlot = slot;
    }
  }
  if (previous[bestSlot].piece != lastPiece) return std::nullopt;
  std::vector<int> plan(pieces.size());
  std::size_t t = bestSlot / lastStep.width;
  int64_t end = lastStep.first + static_cast<int64_t>(bestSlot % lastStep.width);
  for (std::size_t i = pieces.size(); i-- > 0;) {
    const Step& step = steps[i];
    const int tempo = step.tempos.lowest + static_cast<int>(t);
    plan[i] = tempo;
    const uint8_t came =
        from[step.from + t * step.width + static_cast<std::size_t>(end - step.first)];
    end -= ticks.Of(pieces[i], tempo);
    if (i > 0) t = static_cast<std::size_t>(came - steps[i - 1].tempos.lowest);
  }
  return plan;
}

// Each piece at the tempo nearest its ideal, for a melody no plan keeps.
std::vector<int> NearestTempos(const std::vector<Piece>& pieces) {
  std::vector<int> plan;
  for (const Piece& p : pieces) {
    plan.push_back(std::clamp(static_cast<int>(std::lround(p.ideal)), kLowestTempo, kHighestTempo));
  }
  return plan;
}

// The melody's slots, overlaps cut, rests where nothing sounds.
std::vector<Slot> SlotsOf(const Melody& melody, const QuarterClock& clock) {
  std::vector<MelodyNote> notes;
  for (MelodyNote n : melody.notes) {
    if (std::isfinite(n.startSeconds) && std::isfinite(n.lengthSeconds) && n.lengthSeconds > 0 &&
        n.startSeconds >= 0) {
      // A key beyond what a MIDI note can name (an ABC note with many
      // octave marks) is kept: like every note beyond the player's octaves
      // it is moved into them when it is written, and the notice counts it.
      // One below key 0 is first raised by octaves, still below octave 0.
      if (n.key != kMelodyRest) {
        while (n.key < 0) n.key += kNotesPerOctave;
      }
      notes.push_back(n);
    }
  }
  std::stable_sort(notes.begin(), notes.end(), [](const MelodyNote& a, const MelodyNote& b) {
    return a.startSeconds < b.startSeconds;
  });
  const auto wholes = [&clock](double from, double to) {
    return (clock.Quarters(to) - clock.Quarters(from)) / 4;
  };
  std::vector<Slot> slots;
  double now = 0;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const MelodyNote& n = notes[i];
    if (i + 1 < notes.size() && notes[i + 1].startSeconds <= n.startSeconds) continue;  // cut to 0
    if (n.startSeconds > now && wholes(now, n.startSeconds) > kShortestWholes / 2) {
      slots.push_back(Slot{kMelodyRest, now, n.startSeconds, 0, wholes(now, n.startSeconds)});
    }
    const double soundEnd = n.startSeconds + n.lengthSeconds;
    double next =
        i + 1 < notes.size() ? notes[i + 1].startSeconds : std::max(soundEnd, melody.endSeconds);
    if (i + 1 == notes.size() && n.key != kMelodyRest) {
      // The last note keeps the gap its tone leaves, where it has one.
      const double sounding = wholes(n.startSeconds, soundEnd);
      if (const std::optional<Length> played = PlayedLength(sounding, 2)) {
        next = std::max(next, n.startSeconds + played->wholes / sounding * n.lengthSeconds);
      }
    }
    Slot slot{n.key, n.startSeconds, next, 0, 0};
    const double all = wholes(n.startSeconds, next);
    if (n.key == kMelodyRest) {
      slot.restWholes = all;
    } else {
      const double sounding = wholes(n.startSeconds, std::min(soundEnd, next));
      double note = sounding;
      if (sounding >= kFillsItsTime * all) {
        note = all;
      } else if (const std::optional<Length> played = PlayedLength(sounding, all)) {
        note = played->wholes;  // a note that sounds as the player's normal one does
      }
      if (all - note <= kShortestWholes / 2) note = all;
      slot.noteWholes = note;
      slot.restWholes = all - note;
    }
    slots.push_back(slot);
    now = next;
  }
  for (std::size_t i = 0; i + 1 < slots.size(); ++i) {
    slots[i].keepGap =
        slots[i].key != kMelodyRest && slots[i].restWholes <= 0 && slots[i + 1].key == slots[i].key;
  }
  return slots;
}

// The longest single piece at `tempo` whose tempo step is at most
// `mostTicksAStep`: longer notes are tied in pieces, which may take tempos
// of their own.
double LongestPiece(double tempo, double mostTicksAStep) {
  const double longest = tempo * tempo * mostTicksAStep / kSongTicksPerWhole;
  return std::clamp(longest, kShortestWholes, 1.5);
}

// A slowing as the notice says it, to the hundredth, and never less than
// the player needs.
double RoundedUp(double slower) {
  return std::ceil(slower * 100 - 1e-6) / 100;
}

struct Scale {
  double slower = 1;  // the melody's time is played this many times as long
  double factor = 1;  // song whole notes = the melody's times this
};

// The speed the melody is written at: a tempo of kLowestGoodTempo..255
// where its lengths allow, slower where its shortest note is shorter than
// the player's.
Scale ScaleOf(const std::vector<Slot>& slots, const QuarterClock& clock, double slower,
              int doublings = 0) {
  double slowest = std::numeric_limits<double>::infinity();
  double fastest = 0;
  double shortest = std::numeric_limits<double>::infinity();
  for (const Slot& s : slots) {
    const double tempo = TempoOfBeats(clock.PerMinute(s.start));
    slowest = std::min(slowest, tempo);
    fastest = std::max(fastest, tempo);
    for (const double w : {s.noteWholes, s.restWholes}) {
      if (w > 0) shortest = std::min(shortest, w);
    }
  }
  Scale scale;
  scale.slower = slower;
  if (slots.empty()) return scale;
  const auto high = [&](double factor) { return fastest * factor / scale.slower; };
  for (int tries = 0; tries < 64; ++tries) {
    double factor = 1;
    while (high(factor) > kHighestTempo) factor /= 2;
    // Lengths shorter than a sixty-fourth need faster lengths, and where
    // the tempo then goes past the fastest, slower playing.
    while (shortest * factor < kShortestWholes * (1 - kExact)) factor *= 2;
    if (high(factor) > kHighestTempo * (1 + kExact)) {
      scale.slower = RoundedUp(fastest * factor / kHighestTempo);
      continue;
    }
    // Slower than the slowest tempo: written in shorter lengths, as fast as
    // a good tempo, where one step moves a whole note by a few ticks. A
    // melody the song's tempos hold keeps its lengths, so that a ring
    // tone's durations come back as themselves.
    if (slowest * factor / scale.slower < kLowestTempo) {
      while (slowest * factor / scale.slower < kLowestGoodTempo &&
             high(factor * 2) <= kHighestTempo) {
        factor *= 2;
      }
    }
    for (int i = 0; i < doublings && high(factor * 2) <= kHighestTempo; ++i) factor *= 2;
    scale.factor = factor;
    return scale;
  }
  return scale;
}

std::vector<Piece> PiecesOf(const std::vector<Slot>& slots, const QuarterClock& clock,
                            const Scale& scale, double mostTicksAStep) {
  std::vector<Piece> all;
  std::size_t entries = 0;  // enough for a song: more is cut anyway
  const double ticksPerSecond = kPlayerTicksPerSecond * scale.slower;
  for (std::size_t i = 0; i < slots.size() && entries < kSongEntries; ++i) {
    const Slot& s = slots[i];
    const double ideal = TempoOfBeats(clock.PerMinute(s.start)) * scale.factor / scale.slower;
    const double longest = LongestPiece(ideal, mostTicksAStep);
    std::vector<Piece> slotPieces;
    const std::vector<Length> note =
        s.noteWholes > 0 ? PiecesOf(s.noteWholes * scale.factor, longest) : std::vector<Length>{};
    for (std::size_t k = 0; k < note.size(); ++k) {
      const bool last = k + 1 == note.size();
      const Kind kind = !last ? Kind::kTied : s.keepGap ? Kind::kLastKeepingGap : Kind::kLast;
      slotPieces.push_back(Piece{kind, note[k], s.key, i, k == 0, 0, ideal});
    }
    if (s.restWholes > 0) {
      for (const Length& l : PiecesOf(s.restWholes * scale.factor, longest)) {
        slotPieces.push_back(Piece{Kind::kRest, l, kMelodyRest, i, slotPieces.empty(), 0, ideal});
      }
    }
    // The clock's end of each piece: the slot's time shared as the written
    // lengths share it.
    double written = 0;
    for (const Piece& p : slotPieces) written += p.length.wholes;
    const double from = s.start * ticksPerSecond;
    const double to = s.end * ticksPerSecond;
    double sum = 0;
    for (Piece& p : slotPieces) {
      sum += p.length.wholes;
      p.end = from + (to - from) * sum / written;
    }
    for (const Piece& p : slotPieces) all.push_back(p);
    entries += slotPieces.size();
  }
  // Runs of one length of rests (of one slot or many: no note starts in
  // them) or of a note's tied pieces, as one piece of so many entries.
  const auto joins = [](const Piece& a, const Piece& b) {
    return a.kind == b.kind && a.length.n == b.length.n && a.length.dotted == b.length.dotted &&
           (a.kind == Kind::kRest || (a.kind == Kind::kTied && a.slot == b.slot));
  };
  std::vector<Piece> pieces;
  entries = 0;
  for (std::size_t k = 0; k < all.size() && entries < kSongEntries;) {
    std::size_t run = 1;
    while (k + run < all.size() && joins(all[k], all[k + run])) ++run;
    // Where the song is cut inside the run, each piece keeps its own end.
    if (run >= kLeastBulk && run <= kSongEntries - entries) {
      Piece bulk = all[k + run - 1 - kFreePieces];
      bulk.firstOfSlot = all[k].firstOfSlot;
      bulk.repeat = static_cast<int>(run - kFreePieces);
      bulk.freeWholes = static_cast<double>(kFreePieces) * bulk.length.wholes;
      pieces.push_back(bulk);
      entries += static_cast<std::size_t>(bulk.repeat);
      k += run - kFreePieces;
      continue;
    }
    // The run's pieces one by one (all of it at once: a run is found once).
    for (std::size_t r = 0; r < run && entries < kSongEntries; ++r, ++entries) {
      pieces.push_back(all[k + r]);
    }
    k += run;
  }
  return pieces;
}

bool SameLengths(const std::vector<Piece>& a, const std::vector<Piece>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Piece& x, const Piece& y) {
    return x.length.n == y.length.n && x.length.dotted == y.length.dotted && x.kind == y.kind &&
           x.repeat == y.repeat;
  });
}

// Slower where the shortest note is shorter than the player's.
double InitialSlowing(const std::vector<Slot>& slots) {
  double shortestSeconds = std::numeric_limits<double>::infinity();
  for (const Slot& s : slots) shortestSeconds = std::min(shortestSeconds, s.end - s.start);
  if (slots.empty()) return 1;
  return RoundedUp(std::max(1.0, kShortestNoteTicks / (shortestSeconds * kPlayerTicksPerSecond)));
}

// The one tempo a ring tone at b= (a melody at one whole number of
// quarter notes a minute) is played at throughout, where one keeps every
// onset within the bound: a song at one tempo written as RTTTL comes back as
// itself wherever its b= holds its time. Of the tempos near b= the one
// whose own quarter notes a minute are nearest b= is taken (T121, 117.5,
// for b=118 where T122's 118.5 does not keep the bound), unless the ring
// tone at a b= nearer that tempo's own takes it too: each song is one ring
// tone's, and its b= is given back.
class OneTempo {
 public:
  OneTempo(const std::vector<Piece>& pieces, double beats, double factor, Ticks& ticks)
      : pieces_(pieces), beats_(beats), factor_(factor), ticks_(ticks) {}

  // The tempo of the ring tone at `beats`, or 0.
  int At(double beats) {
    for (const int tempo : Candidates(beats)) {
      if (Keeps(beats, tempo) && !TakenNearer(beats, tempo)) return tempo;
    }
    return 0;
  }

 private:
  // How far a tempo's own quarter notes a minute are from b=, in the song's.
  double Distance(double beats, int tempo) const {
    return std::abs(BeatsOfTempo(tempo) - beats * factor_);
  }
  std::vector<int> Candidates(double beats) const {
    const TempoRange range = TemposNear(TempoOfBeats(beats * factor_), kAttempts.front().spread);
    std::vector<int> tempos;
    for (int t = 0; t < range.count; ++t) tempos.push_back(range.lowest + t);
    std::stable_sort(tempos.begin(), tempos.end(),
                     [&](int x, int y) { return Distance(beats, x) < Distance(beats, y); });
    return tempos;
  }
  // Whether the melody at `beats` is kept within the bound at `tempo`.
  bool Keeps(double beats, int tempo) {
    const auto key = std::pair{beats, tempo};
    if (const auto found = keeps_.find(key); found != keeps_.end()) return found->second;
    std::vector<Piece> pieces = pieces_;
    for (Piece& p : pieces) {
      p.end *= beats_ / beats;
      p.ideal *= beats / beats_;
    }
    // Outside the planning budget: the plans after it run as they would
    // without it.
    std::size_t once = std::numeric_limits<std::size_t>::max();
    const bool kept = PlanTempos(pieces, kAttempts.front(), ticks_, once, tempo).has_value();
    keeps_.emplace(key, kept);
    return kept;
  }
  // Whether the ring tone at a b= nearer `tempo`'s own takes it. Each step
  // of this asks of a nearer pair, so it ends.
  bool TakenNearer(double beats, int tempo) {
    const auto key = std::pair{beats, tempo};
    if (const auto found = taken_.find(key); found != taken_.end()) return found->second;
    const bool taken = FindTakenNearer(beats, tempo);
    taken_.emplace(key, taken);
    return taken;
  }
  bool FindTakenNearer(double beats, int tempo) {
    const double distance = Distance(beats, tempo);
    const double own = BeatsOfTempo(tempo) / factor_;
    const double reach = distance / factor_;
    for (double other = std::ceil(own - reach); other <= std::floor(own + reach); ++other) {
      if (other == beats || other < 1) continue;
      const double d = Distance(other, tempo);
      if ((d < distance || (d == distance && other < beats)) && Picks(other, tempo)) return true;
    }
    return false;
  }
  // Whether the ring tone at `beats` is played at `tempo`.
  bool Picks(double beats, int tempo) {
    for (const int t : Candidates(beats)) {
      const bool taken = Keeps(beats, t) && !TakenNearer(beats, t);
      if (t == tempo) return taken;
      if (taken) return false;
    }
    return false;
  }

  const std::vector<Piece>& pieces_;
  double beats_;
  double factor_;
  Ticks& ticks_;
  // What has been asked already, by b= and tempo: each is asked of many.
  std::map<std::pair<double, int>, bool> keeps_;
  std::map<std::pair<double, int>, bool> taken_;
};

int Octave(int key) {
  return key / kNotesPerOctave - kMidiKeyOfOctaveZeroC / kNotesPerOctave;
}

std::string Milliseconds(double ticks) {
  return std::to_string(std::lround(ticks / kPlayerTicksPerSecond * 1000)) + " ms";
}

}  // namespace

ConvertedSong SongFromMelody(const Melody& melody, std::vector<std::string> notices) {
  const QuarterClock clock(melody.tempos);
  const std::vector<Slot> slots = SlotsOf(melody, clock);
  const double slower = InitialSlowing(slots);

  // The tightest plan first: within the bound, the first tempo the nearest,
  // the tempos near the ideal, the pieces long; then what widens it.
  struct Planned {
    Scale scale;
    std::vector<Piece> pieces;
    std::vector<int> tempos;
    double bound = kOnsetBoundTicks;  // -1: none kept
  };
  Ticks ticks;
  std::size_t budget =
      kPlanningWork + kPlanningWorkANote * std::min<std::size_t>(slots.size(), kSongEntries);
  // The pieces at one scale and step, made once.
  struct Made {
    double factor;
    double slower;
    double step;
    std::vector<Piece> pieces;
  };
  std::vector<Made> made;
  const auto piecesAt = [&](const Scale& scale, double step) -> const std::vector<Piece>& {
    for (const Made& m : made) {
      if (m.factor == scale.factor && m.slower == scale.slower && m.step == step) return m.pieces;
    }
    made.push_back(Made{scale.factor, scale.slower, step, PiecesOf(slots, clock, scale, step)});
    return made.back().pieces;
  };
  const auto planAt = [&](int doublings) {
    Planned planned;
    std::optional<std::vector<int>> plan;
    const auto tryPlans = [&](const Scale& s, bool widest) {
      planned.scale = s;
      // A ring tone at one tempo (OneTempo).
      // (Not where the ring tone is faster than the song's tempos, written
      // in shorter lengths: there b= is finer than a tempo step, and the
      // planner keeps time with the tempos nearest it.)
      const double beats = slots.empty() ? 0 : clock.PerMinute(slots.front().start);
      if (!widest && melody.firstTempoNearest && melody.tempos.size() == 1 && s.slower == 1 &&
          s.factor >= 1 && beats == std::round(beats)) {
        planned.pieces = piecesAt(s, kMostTicksAStep.front());
        if (const int tempo = OneTempo(planned.pieces, beats, s.factor, ticks).At(beats)) {
          plan = std::vector<int>(planned.pieces.size(), tempo);
          planned.bound = kOnsetBoundTicks;
          return;
        }
      }
      std::vector<Piece> tried;
      for (const double step : kMostTicksAStep) {
        planned.pieces = piecesAt(s, step);
        // Shorter pieces change nothing where every piece is short already.
        if (!tried.empty() && SameLengths(tried, planned.pieces)) continue;
        tried = planned.pieces;
        // A plan kept among far-apart tempos is kept among more of them
        // too: where the widest of a bound fails, the narrower are not
        // tried (after the first, which holds the first tempo).
        std::optional<std::vector<int>> widestPlan;
        const Attempt* widestAttempt = nullptr;
        for (auto a = kAttempts.rbegin(); a != kAttempts.rend(); ++a) {
          if ((a->bound > kOnsetBoundTicks) == widest && !a->firstFixed) {
            widestAttempt = &*a;
            break;
          }
        }
        for (const Attempt& attempt : kAttempts) {
          if ((attempt.bound > kOnsetBoundTicks) != widest) continue;
          if (attempt.firstFixed && !melody.firstTempoNearest) continue;
          if (budget == 0) return;
          if (&attempt == widestAttempt && widestPlan) {
            plan = std::move(widestPlan);
          } else {
            plan = PlanTempos(planned.pieces, attempt, ticks, budget);
          }
          if (plan) {
            planned.bound = attempt.bound;
            return;
          }
          if ((attempt.firstFixed || !melody.firstTempoNearest) && widestAttempt && !widestPlan) {
            widestPlan = PlanTempos(planned.pieces, *widestAttempt, ticks, budget);
            if (!widestPlan) break;
          }
        }
      }
    };
    Scale scale = ScaleOf(slots, clock, slower, doublings);
    tryPlans(scale, false);
    // A melody the player cannot keep even so is played slower where it is
    // already slowed for its short notes, and otherwise within a wider bound.
    for (int tries = 0; tries < kSlowerTries && !plan && scale.slower > 1; ++tries) {
      scale = ScaleOf(slots, clock, RoundedUp(scale.slower * kSlowerStep), doublings);
      tryPlans(scale, false);
    }
    if (!plan) tryPlans(ScaleOf(slots, clock, slower, doublings), true);
    if (!plan) {
      planned.pieces = piecesAt(planned.scale, kMostTicksAStep.back());
      plan = NearestTempos(planned.pieces);
      planned.bound = -1;
    }
    planned.tempos = std::move(*plan);
    return planned;
  };

  const auto build = [&](const Planned& planned, std::vector<std::string> notices) {
    const std::vector<Piece>& pieces = planned.pieces;
    const Scale& scale = planned.scale;
    const double bound = planned.bound;
    SongBuilder song;
    int tempoEntries = 0;
    int moved = 0;
    Articulation articulation = Articulation::kNormal;
    std::size_t nextSlot = 0;  // the first slot not yet begun
    double worst = 0;
    const auto settings = [&song](const char* text) { song.Setting(text); };
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      const Piece& p = pieces[i];
      if (song.Full()) break;
      const int tempo = planned.tempos[i];
      if (tempo != song.CurrentTempo() && i > 0) ++tempoEntries;
      if (p.firstOfSlot) {
        worst = std::max(worst, std::abs(static_cast<double>(song.Position()) -
                                         (i > 0 ? pieces[i - 1].end : 0.0)));
      }
      song.Tempo(tempo);
      if (p.kind == Kind::kRest) {
        for (int r = 0; r < p.repeat; ++r) song.Rest(RestEntry(p.length.n, p.length.dotted));
      } else {
        const Articulation wanted = p.kind == Kind::kTied ? Articulation::kLegato
                                    : p.kind == Kind::kLastKeepingGap
                                        ? Ticks::GapArticulation(p, tempo)
                                        : Articulation::kNormal;
        if (wanted != articulation) {
          settings(wanted == Articulation::kLegato     ? "ML     "
                   : wanted == Articulation::kStaccato ? "MS     "
                                                       : "MN     ");
          articulation = wanted;
        }
        int octave = Octave(p.key);
        if (octave < kLowestOctave || octave > kHighestOctave) {
          if (p.firstOfSlot) ++moved;
          octave = std::clamp(octave, kLowestOctave, kHighestOctave);
        }
        const std::string entry =
            NoteEntry(p.key % kNotesPerOctave, octave, p.length.n, p.length.dotted);
        for (int r = 0; r < p.repeat; ++r) {
          if (p.firstOfSlot && r == 0) {
            song.Note(entry);
          } else {
            song.Piece(entry);
          }
        }
      }
      nextSlot = p.slot + 1;
    }
    if (articulation != Articulation::kNormal) settings("MN     ");
    if (!pieces.empty() && !song.Full()) {
      worst = std::max(worst, std::abs(static_cast<double>(song.Position()) - pieces.back().end));
    }
    for (std::size_t s = nextSlot; s < slots.size(); ++s) {
      // A slot begun but cut is counted as written.
      song.LeaveOut(slots[s].key != kMelodyRest);
    }
    for (int n = 0; n < melody.notesLeftOut; ++n) song.LeaveOut(true);

    if (scale.slower > 1 + 1e-9) {
      char factor[32];
      std::snprintf(factor, sizeof factor, "%.2f", scale.slower);
      notices.push_back(std::string("notes shorter than the player's shortest: the song plays ") +
                        factor + " times as slow as " + melody.clockOwner + " time");
    }
    CountNotice(notices, moved, "note", "notes",
                " outside the octaves 0..6 moved into them by whole octaves");
    if (tempoEntries > 0 || bound != kOnsetBoundTicks) {
      std::string kept = bound < 0 ? "every note starts within " + Milliseconds(worst) + " of it"
                                   : "every note starts within " + Milliseconds(bound) + " of it";
      notices.push_back(Count(tempoEntries, "tempo entry", "tempo entries") + " added to keep " +
                        melody.clockOwner + " time: " + kept);
    }
    const std::size_t leftOut = song.LeftOut();
    return std::pair{std::move(song).Finish(std::move(notices)), leftOut};
  };

  // A slow melody is written in its own lengths where the song holds it so,
  // and twice as fast in halved lengths where that leaves out less (ties
  // and tempo entries take fewer entries there).
  auto [song, leftOut] = build(planAt(0), notices);
  for (int doublings = 1; doublings <= 2 && leftOut > 0; ++doublings) {
    auto [faster, fasterLeftOut] = build(planAt(doublings), notices);
    if (fasterLeftOut < leftOut) {
      song = std::move(faster);
      leftOut = fasterLeftOut;
    }
  }
  return song;
}

MelodyStart StartOf(const Melody& melody) {
  const QuarterClock clock(melody.tempos);
  const std::vector<Slot> slots = SlotsOf(melody, clock);
  const Scale scale = ScaleOf(slots, clock, InitialSlowing(slots));
  MelodyStart start;
  start.lengthFactor = scale.factor;
  if (!slots.empty()) {
    const double ideal =
        TempoOfBeats(clock.PerMinute(slots.front().start)) * scale.factor / scale.slower;
    start.firstTempo =
        std::clamp(static_cast<int>(std::lround(ideal)), kLowestTempo, kHighestTempo);
  }
  return start;
}

}  // namespace zivolo
