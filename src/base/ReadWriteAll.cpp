/*
 * Both loops repeat one system call until the bytes run out, an error ends them, or `take` wants
 * no more.
 */
#include "base/ReadWriteAll.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

namespace zivolo {

int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      const int error = errno;
      if (error == EINTR) continue;
      return error;
    }
    // After a short write of 4 bytes out of 10, the next call gets the last 6.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

int ReadAll(int fd, std::size_t chunkBytes, const std::function<bool(std::string_view)>& take,
            const ReadAllOptions& options) {
  std::vector<char> buffer(chunkBytes);
  off_t at = options.offset.value_or(0);
  while (true) {
    const ssize_t got = options.offset ? ::pread(fd, buffer.data(), buffer.size(), at)
                                       : ::read(fd, buffer.data(), buffer.size());
    if (got < 0) {
      // Saved first, since `interrupted` may itself change errno before the return.
      const int error = errno;
      if (error == EINTR && !(options.interrupted && options.interrupted())) continue;
      return error;
    }
    if (got == 0) return 0;
    at += got;
    // Stopping early also gives 0, so 0 alone does not prove the end was reached.
    if (!take(std::string_view(buffer.data(), static_cast<std::size_t>(got)))) return 0;
  }
}

}  // namespace zivolo
