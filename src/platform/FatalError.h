// An error for which the program has no reaction of its own: it ends the run
// with the fatal report ("Subscript out of range in module ZIVOLO   at address
// ..."). Any layer may raise it; the shell, which owns the screen the
// report is shown on, catches it.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace zivolo {

class FatalError : public std::runtime_error {
 public:
  // `address` names the failing operation, shown as "SSSS:OOOO".
  FatalError(const std::string& message, uint32_t address)
      : std::runtime_error(message), address_(address) {}
  uint32_t Address() const { return address_; }

 private:
  uint32_t address_;
};

}  // namespace zivolo
