/*
 * Writes one line per rejected entry, remembering the last rejected text of each slot to suppress
 * repeats until Forget() clears that memory.
 */
#include "song/InvalidEntryReports.h"

#include <iostream>

#include "music/MusicPlayer.h"

namespace zivolo {

InvalidEntryReports::InvalidEntryReports() : out_(&std::cerr) {}

void InvalidEntryReports::Report(int slot, std::string_view entry, const PlayResult& result,
                                 std::size_t prefixLength) {
  if (result.ok || slot < 0 || slot > kLastSlot) return;
  std::optional<std::string>& reported = reported_[static_cast<std::size_t>(slot)];
  // An empty optional equals no text, so a slot's first rejection always passes.
  if (reported == entry) return;
  reported = std::string(entry);
  if (out_ == nullptr) return;
  *out_ << "zivolo: slot " << slot << ": " << DescribeFault(entry, result, prefixLength) << '\n'
        << std::flush;
}

void InvalidEntryReports::Forget() {
  reported_.fill(std::nullopt);
}

}  // namespace zivolo
