#include "platform/sdl/AudioDriverChoice.h"

#include <SDL.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

namespace zivolo {

namespace {

bool Named(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

// The process listening on a local socket, 0 where none answers.
pid_t ListenerOf(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) return 0;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // Never waits: a local connection is made at once or refused (a server
  // whose queue is full is not waited for).
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return 0;
  ucred peer{};
  socklen_t length = sizeof(peer);
  const bool known =
      connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
      getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0;
  close(fd);
  return known ? peer.pid : 0;
}

// The PulseAudio server this session's clients reach by default is
// PipeWire's layer: the process listening on its socket is pipewire-pulse.
// Asked of the socket itself, not guessed from a PipeWire socket, since a
// desktop may run PipeWire for video beside a real PulseAudio, where SDL's
// pipewire driver would play to no speaker. The connection is closed at
// once, before a word of the protocol.
bool PulseAudioIsPipeWire() {
  std::string path;
  if (Named("PULSE_SERVER")) {
    // A server named by its socket is looked at as the default one is; one
    // reached otherwise (over the network, a list) is left to SDL.
    std::string_view server = std::getenv("PULSE_SERVER");
    if (server.starts_with("unix:")) server.remove_prefix(5);
    if (!server.starts_with('/')) return false;
    path = server;
  } else {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') return false;
    path = std::string(runtime) + "/pulse/native";
  }
  const pid_t listener = ListenerOf(path);
  if (listener <= 0) return false;
  // The name the server runs under (pipewire-pulse is PipeWire's binary
  // started by that name); another namespace's process is not seen here.
  std::ifstream comm("/proc/" + std::to_string(listener) + "/comm");
  std::string name;
  return std::getline(comm, name) && name == "pipewire-pulse";
}

bool PrefersPipeWire() {
  // A driver or sink the user named is theirs to keep: SDL's pipewire
  // driver would not follow PULSE_SINK.
  if (Named("SDL_AUDIODRIVER") || Named("PULSE_SINK")) return false;
  return PulseAudioIsPipeWire() && PipeWireRuns();
}

}  // namespace

bool PipeWireRuns() {
  const char* folder = std::getenv("PIPEWIRE_RUNTIME_DIR");
  if (folder == nullptr) folder = std::getenv("XDG_RUNTIME_DIR");
  if (folder == nullptr || *folder == '\0') return false;
  const char* remote = std::getenv("PIPEWIRE_REMOTE");
  const std::string socketPath =
      std::string(folder) + "/" + (remote != nullptr ? remote : "pipewire-0");
  struct stat info;
  return stat(socketPath.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

bool StartSdlAudio() {
  if (PrefersPipeWire()) {
    // Over an empty SDL_AUDIODRIVER too, which a hint of normal priority
    // would not pass.
    SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "pipewire", SDL_HINT_OVERRIDE);
    const bool started = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    SDL_ResetHint(SDL_HINT_AUDIODRIVER);
    if (started) return true;
  }
  return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

}  // namespace zivolo
