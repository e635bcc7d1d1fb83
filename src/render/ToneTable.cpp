/*
 * Turns timed tones into text, either lines of a table or the rows of a C array. A caller takes
 * Begin once, Add for each tone in order of time, and End once, and joins the pieces. Between
 * calls nextTick_ remembers how far the text reaches, so that gaps become silences, and rows_
 * counts the rows for the length End writes. Both kinds take their times from MsOf.
 */
#include "render/ToneTable.h"

#include <algorithm>
#include <cstdio>

#include "music/SongLanguage.h"

namespace zivolo {

namespace {

constexpr uint64_t kMilli = 1000;
constexpr uint64_t kLongestRowMs = 65535;  // a uint16_t

// The millisecond nearest to `tick`, in integers.
uint64_t MsOf(uint64_t tick) {
  // Adding half the divisor before dividing rounds to nearest: tick 130 is 223.13 ms and gives
  // 223, tick 148 is 254.03 ms and gives 254.
  return (tick * kClocksPerTick * kMilli * 2 + kClockHz) / (2 * kClockHz);
}

}  // namespace

std::string ToneTableLine(const TimedTone& tone) {
  // In thousandths of a hertz, rounded half up, in integers: no floating
  // point rounding can move the last digit.
  const uint64_t milliHz =
      tone.divisor == 0 ? 0 : (uint64_t{kClockHz} * kMilli * 2 + tone.divisor) / (2 * tone.divisor);
  const uint64_t startMs = MsOf(tone.startTick);
  char line[160] = {};
  // The remainder is padded to three digits: divisor 4554 gives 262007 thousandths, printed as
  // 262.007 and not 262.7. The length is the difference of two rounded times, so rounding errors
  // do not add up along the song.
  std::snprintf(line, sizeof line, "%llu,%llu,%llu,%llu.%03llu,%llu,%llu\n",
                static_cast<unsigned long long>(tone.startTick),
                static_cast<unsigned long long>(tone.endTick - tone.startTick),
                static_cast<unsigned long long>(tone.divisor),
                static_cast<unsigned long long>(milliHz / kMilli),
                static_cast<unsigned long long>(milliHz % kMilli),
                static_cast<unsigned long long>(startMs),
                static_cast<unsigned long long>(MsOf(tone.endTick) - startMs));
  return line;
}

std::string ToneText::Begin() const {
  if (kind_ == Kind::kTable) return kToneTableHeader;
  return "/* A melody from zivolo-render: each row a tone in Hz and how long it lasts in\n"
         "   milliseconds; hz 0 is silence (a rest, or the gap between two notes).\n"
         "   Play it with a tone()-style call, for instance on an Arduino:\n"
         "\n"
         "     for (unsigned i = 0; i < ZIVOLO_MELODY_LENGTH; ++i) {\n"
         "       if (zivolo_melody[i].hz != 0) tone(PIN, zivolo_melody[i].hz);\n"
         "       else noTone(PIN);\n"
         "       delay(zivolo_melody[i].ms);\n"
         "     }\n"
         "     noTone(PIN);\n"
         "*/\n"
         "#ifndef ZIVOLO_MELODY_H\n"
         "#define ZIVOLO_MELODY_H\n"
         "\n"
         "#include <stdint.h>\n"
         "\n"
         "static const struct {\n"
         "  uint16_t hz;\n"
         "  uint16_t ms;\n"
         "} zivolo_melody[] = {\n";
}

std::string ToneText::Row(const TimedTone& tone) {
  if (kind_ == Kind::kTable) {
    ++rows_;
    return ToneTableLine(tone);
  }
  const uint64_t hz =
      tone.divisor == 0 ? 0 : (uint64_t{kClockHz} * 2 + tone.divisor) / (2 * tone.divisor);
  std::string rows;
  uint64_t ms = MsOf(tone.endTick) - MsOf(tone.startTick);
  // A tone of 150000 ms becomes rows of 65535, 65535 and 18930, each counted in rows_. An interval
  // of no length yields no row here, while the table still gets its line.
  while (ms > 0) {
    const uint64_t part = std::min(ms, kLongestRowMs);
    rows += "  {" + std::to_string(hz) + ", " + std::to_string(part) + "},\n";
    ++rows_;
    ms -= part;
  }
  return rows;
}

std::string ToneText::Add(const TimedTone& tone) {
  std::string text;
  // With nextTick_ at 130 and a tone starting at 148, a silence of 18 ticks is written first. A
  // tone that starts at or before nextTick_ gets none.
  if (tone.startTick > nextTick_) text += Row(TimedTone{nextTick_, tone.startTick, 0});
  text += Row(tone);
  // The maximum keeps the position from moving back if a tone ends before an earlier one did.
  nextTick_ = std::max(nextTick_, tone.endTick);
  return text;
}

std::string ToneText::End(uint64_t endTick) {
  std::string text;
  if (endTick > nextTick_) text += Row(TimedTone{nextTick_, endTick, 0});
  nextTick_ = std::max(nextTick_, endTick);
  if (kind_ == Kind::kTable) return text;
  // C has no empty array: a song without time is one row of nothing.
  if (rows_ == 0) text += "  {0, 0},\n";
  // The filler row is not counted, so for an empty song the length is 0 and the loop shown in
  // Begin's text runs no times.
  return text + "};\n\n#define ZIVOLO_MELODY_LENGTH " + std::to_string(rows_) +
         "\n\n#endif /* ZIVOLO_MELODY_H */\n";
}

}  // namespace zivolo
