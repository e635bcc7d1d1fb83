#include "render/ToneTable.h"

#include <cstdio>

#include "music/SongLanguage.h"

namespace zivolo {

namespace {

constexpr uint64_t kMilli = 1000;

}  // namespace

std::string ToneTableLine(const TimedTone& tone) {
  // In thousandths of a hertz, rounded half up, in integers: no floating
  // point rounding can move the last digit.
  const uint64_t divisor = tone.divisor == 0 ? 1 : tone.divisor;
  const uint64_t milliHz = (uint64_t{kClockHz} * kMilli * 2 + divisor) / (2 * divisor);
  char line[96] = {};
  std::snprintf(line, sizeof line, "%llu,%llu,%llu,%llu.%03llu\n",
                static_cast<unsigned long long>(tone.startTick),
                static_cast<unsigned long long>(tone.endTick - tone.startTick),
                static_cast<unsigned long long>(tone.divisor),
                static_cast<unsigned long long>(milliHz / kMilli),
                static_cast<unsigned long long>(milliHz % kMilli));
  return line;
}

}  // namespace zivolo
