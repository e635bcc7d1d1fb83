// The written order of a tune unfolded into the order it is played:
//
//   |: A :|          A A
//   |: A |1 B :|2 C  A B A C
//   |: A [1 B :| [2 C :| [3 D |]   A B A C A D
//   A :: B :|        A A B B
//
// A repeat goes back to the last |: or ::, or, where there is none, to the
// end of the last repeat (the tune's start for the first). Each :| is taken
// once on each way through its section; inside an ending it is taken on
// every pass that ending plays while a later pass has an ending, so an
// ending for passes 1-3 repeats three times (and a first ending alone
// once). An ending whose numbers do not hold the pass is passed over up to
// the next ending, repeat end, double bar or repeat start. Tied notes of one
// pitch become one note; a tie to another pitch is left out.
#include <algorithm>
#include <map>

#include "convert/Abc.h"
#include "convert/SongBuilder.h"

namespace zivolo {

namespace {

// The passes a section may be played: more would be a mistake in the tune
// rather than music, and each repeat end is taken once a pass anyway.
constexpr int kMostPasses = 16;

using Kind = AbcElement::Kind;

// Bounds the work of a tune that is all bar lines and repeats.
constexpr std::size_t kMostSteps = 16'000'000;

int HighestEnding(uint32_t endings) {
  int highest = 0;
  for (int n = 1; n <= kMostEndings; ++n) {
    if ((endings & EndingBit(n)) != 0) highest = n;
  }
  return highest;
}

// For each element, the highest ending number between the repeat starts
// around it: whether a repeat inside an ending has a pass still to come.
std::vector<int> HighestEndings(const std::vector<AbcElement>& elements) {
  std::vector<int> highest(elements.size(), 0);
  std::size_t begin = 0;
  for (std::size_t at = 0; at <= elements.size(); ++at) {
    const bool regionEnds =
        at == elements.size() || (elements[at].kind == Kind::kBar && elements[at].repeatStart);
    if (!regionEnds) continue;
    int most = 0;
    for (std::size_t i = begin; i < at; ++i) {
      most = std::max(most, HighestEnding(elements[i].endings));
    }
    if (at < elements.size()) {
      most = std::max(most, HighestEnding(elements[at].endings));
    }
    for (std::size_t i = begin; i < std::min(at + 1, elements.size()); ++i) highest[i] = most;
    begin = at + 1;
  }
  return highest;
}

std::vector<const AbcElement*> Unfolded(const std::vector<AbcElement>& elements,
                                        std::size_t maxNotes, int& notesLeftOut) {
  const std::vector<int> highest = HighestEndings(elements);
  std::vector<const AbcElement*> played;
  std::size_t notes = 0;
  std::size_t start = 0;  // where a repeat goes back to
  int pass = 1;
  bool skipping = false;             // in an ending this pass does not play
  bool inEnding = false;             // in one it does
  std::map<std::size_t, int> taken;  // repeat ends taken in this section
  const auto newSection = [&](std::size_t from) {
    start = from;
    pass = 1;
    inEnding = false;
    taken.clear();
  };
  std::size_t at = 0;
  for (std::size_t steps = 0; at < elements.size() && steps < kMostSteps; ++steps) {
    const AbcElement& e = elements[at];
    if (e.kind != Kind::kBar) {
      if (!skipping && notes >= maxNotes) {
        if (e.kind == Kind::kNote) ++notesLeftOut;
      } else if (!skipping) {
        played.push_back(&e);
        if (e.kind == Kind::kNote || e.kind == Kind::kRest) ++notes;
      }
      ++at;
      continue;
    }
    if (e.repeatEnd) {
      if (skipping) {
        skipping = false;  // the end of an ending not played this pass
      } else {
        // In an ending, back while a later ending waits for its pass (a
        // lone first ending has the music after it as its second).
        const bool again = inEnding ? pass < std::max(highest[at], 2) : taken[at] == 0;
        if (again && pass < kMostPasses) {
          ++taken[at];
          ++pass;
          inEnding = false;
          at = start;
          continue;
        }
        newSection(at + 1);
      }
    }
    if (e.repeatStart) {
      skipping = false;
      newSection(at + 1);
    }
    if (e.sectionEnd) {
      skipping = false;
      if (inEnding) newSection(at + 1);  // the endings are over
    }
    if (e.endings != 0) {
      skipping = pass > kMostEndings || (e.endings & EndingBit(pass)) == 0;
      inEnding = !skipping;
    }
    ++at;
  }
  return played;
}

// The parts in the order the header gives, the music before the first part
// first; each part starts a section of its own, so that its repeats stay in
// it. Without an order, or without parts, the written order.
std::vector<AbcElement> InPartOrder(const std::vector<AbcElement>& written,
                                    const std::string& order) {
  std::map<char, std::pair<std::size_t, std::size_t>> parts;  // label: first, end
  std::size_t intro = written.size();
  for (std::size_t at = 0; at < written.size(); ++at) {
    if (written[at].kind != Kind::kPart) continue;
    if (intro == written.size()) intro = at;
    std::size_t end = at + 1;
    while (end < written.size() && written[end].kind != Kind::kPart) ++end;
    parts.emplace(written[at].part, std::make_pair(at + 1, end));
  }
  if (order.empty() || parts.empty()) return written;
  std::vector<AbcElement> ordered(written.begin(),
                                  written.begin() + static_cast<std::ptrdiff_t>(intro));
  AbcElement boundary;
  boundary.kind = Kind::kBar;
  boundary.repeatStart = true;
  for (const char label : order) {
    const auto found = parts.find(label);
    if (found == parts.end()) continue;
    ordered.push_back(boundary);
    ordered.insert(ordered.end(),
                   written.begin() + static_cast<std::ptrdiff_t>(found->second.first),
                   written.begin() + static_cast<std::ptrdiff_t>(found->second.second));
  }
  return ordered;
}

}  // namespace

AbcMelody AbcPlayingOrder(const std::vector<AbcElement>& written, const std::string& partOrder,
                          std::size_t maxNotes) {
  const std::vector<AbcElement> elements = InPartOrder(written, partOrder);
  AbcMelody melody;
  double now = 0;
  int tiesLeftOut = 0;
  bool tieOpen = false;
  for (const AbcElement* e : Unfolded(elements, maxNotes, melody.notesLeftOut)) {
    switch (e->kind) {
      case Kind::kTempo:
        if (!melody.tempos.empty() && melody.tempos.back().at == now) {
          melody.tempos.back().quartersPerMinute = e->quartersPerMinute;
        } else {
          melody.tempos.push_back(AbcTempo{now, e->quartersPerMinute});
        }
        break;
      case Kind::kNote:
        if (tieOpen && melody.notes.back().key == e->key &&
            melody.notes.back().start + melody.notes.back().length == now) {
          melody.notes.back().length += e->length;
        } else {
          if (tieOpen) ++tiesLeftOut;
          melody.notes.push_back(AbcMelodyNote{now, e->length, e->key});
        }
        tieOpen = e->tied;
        now += e->length;
        break;
      case Kind::kRest:
        if (tieOpen) ++tiesLeftOut;
        tieOpen = false;
        now += e->length;
        break;
      case Kind::kBar:
      case Kind::kPart:
        break;
    }
  }
  if (melody.tempos.empty() || melody.tempos.front().at > 0) {
    melody.tempos.insert(melody.tempos.begin(), AbcTempo{0, kAbcDefaultQuartersPerMinute});
  }
  melody.end = now;
  CountNotice(melody.notices, tiesLeftOut, "tie", "ties",
              " to a note of another pitch (or to none) left out");
  return melody;
}

double AbcSeconds(const std::vector<AbcTempo>& tempos, double wholes) {
  double seconds = 0;
  for (std::size_t i = 0; i < tempos.size(); ++i) {
    const double from = tempos[i].at;
    if (from >= wholes) break;
    const double to = i + 1 < tempos.size() ? std::min(tempos[i + 1].at, wholes) : wholes;
    // A quarter lasts 60 / qpm seconds, a whole note four of them.
    seconds += (to - from) * 240.0 / tempos[i].quartersPerMinute;
  }
  return seconds;
}

}  // namespace zivolo
