// Whole reads and writes on a POSIX descriptor: the one place that goes on
// past a short write and past a call a signal cut short (EINTR), so no
// caller hand-writes that loop and none forgets a case of it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

namespace zivolo {

// Writes all of `bytes`, however many calls it takes. 0, or the errno value
// of the write that failed (what was written before it stays written).
int WriteAll(int fd, std::string_view bytes);

struct ReadAllOptions {
  // Read from this byte of the file on (pread), leaving the descriptor's
  // position where it is; from the position otherwise.
  std::optional<off_t> offset;
  // Asked when a signal cuts a read short: true ends the read with EINTR
  // (a stop the caller was asked for), false reads again. Without it every
  // such read is made again.
  std::function<bool()> interrupted;
};

// Reads `fd` to its end, each call asking for `chunkBytes` (whole chunks,
// as some files in /proc take no other reads), and hands each piece read to
// `take`, which returns false once it has enough. 0, or the errno value of
// the read that failed.
int ReadAll(int fd, std::size_t chunkBytes, const std::function<bool(std::string_view)>& take,
            const ReadAllOptions& options = {});

}  // namespace zivolo
