// An owned POSIX file descriptor: closed when it goes out of scope, so no
// path out of a file operation can leak one.
#pragma once

#include <unistd.h>

#include <utility>

namespace zivolo {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, kNone)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, kNone);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int Get() const { return fd_; }
  bool IsOpen() const { return fd_ != kNone; }

  // Closes the descriptor; returns close()'s result (0 when none was open).
  int Close() {
    if (fd_ == kNone) return 0;
    return ::close(std::exchange(fd_, kNone));
  }
  void Reset() { static_cast<void>(Close()); }

 private:
  static constexpr int kNone = -1;
  int fd_ = kNone;
};

}  // namespace zivolo
