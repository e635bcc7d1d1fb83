#include "music/StandardDescriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace zivolo {

namespace {

bool IsClosed(int fd) {
  return ::fcntl(fd, F_GETFD) == -1 && errno == EBADF;
}

// Opened on /dev/null for `flags`, with `fd` as its number. The lower ones
// are open by then, so the open normally returns `fd` itself.
bool OccupyWithDevNull(int fd, int flags) {
  int opened = -1;
  do {
    opened = ::open("/dev/null", flags | O_NOCTTY);
  } while (opened < 0 && errno == EINTR);
  if (opened < 0) return false;
  if (opened == fd) return true;
  const bool moved = ::dup2(opened, fd) == fd;
  ::close(opened);
  return moved;
}

}  // namespace

bool OccupyClosedStandardDescriptors() {
  struct Standard {
    int fd;
    int flags;
  };
  // Not close-on-exec: a program started from here gets them as they were
  // meant, occupied.
  constexpr Standard kStandard[] = {
      {STDIN_FILENO, O_WRONLY},
      {STDOUT_FILENO, O_RDONLY},
      {STDERR_FILENO, O_RDONLY},
  };
  bool allOpen = true;
  for (const Standard& standard : kStandard) {
    if (IsClosed(standard.fd) && !OccupyWithDevNull(standard.fd, standard.flags)) allOpen = false;
  }
  return allOpen;
}

}  // namespace zivolo
