// Tells of song entries the player rejects, once each: a line on stderr that
// names the slot and the entry's text, where the player stopped reading it
// and why:
//   zivolo: slot 7: invalid music string "L8 o2X " at index 6: not a note
// A slot is told of again only once it holds another text, or after Forget()
// (a new song: loaded, or cleared), so a loop over an invalid entry does not
// fill the terminal.
#pragma once

#include <array>
#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "song/SongList.h"

namespace zivolo {

struct PlayResult;

class InvalidEntryReports {
 public:
  InvalidEntryReports();

  // `result` is what playing `prefix` followed by `entry` gave (playback
  // plays "MB" and the entry); the index in the line counts within `entry`.
  void Report(int slot, std::string_view entry, const PlayResult& result,
              std::size_t prefixLength = 0);
  void Forget();

  // std::cerr unless set; nullptr for none.
  void SetStream(std::ostream* stream) { out_ = stream; }

 private:
  std::array<std::optional<std::string>, kLastSlot + 1> reported_;
  std::ostream* out_ = nullptr;
};

}  // namespace zivolo
