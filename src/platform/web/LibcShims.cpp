// What this emscripten's C library declares but leaves out: getrandom(),
// which the song file's safe writer uses to name its temporary file. The
// browser's randomness is reached through getentropy().
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

// After <cstddef>: this header uses size_t without including its definition.
#include <sys/random.h>

namespace {
constexpr size_t kEntropyChunk = 256;  // the most getentropy() gives at once
}

extern "C" ssize_t getrandom(void* buffer, size_t length, unsigned /*flags*/) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  for (size_t done = 0; done < length;) {
    const size_t chunk = std::min(kEntropyChunk, length - done);
    if (getentropy(bytes + done, chunk) != 0) return -1;
    done += chunk;
  }
  return static_cast<ssize_t>(length);
}
