// Keeps the display libraries that SDL loads from writing to stderr, as
// QuietAudioInit does for the sound libraries.
//
// Where there is no Wayland compositor to reach (or no XDG_RUNTIME_DIR),
// libwayland prints its own error while SDL looks for one, and libdecor, the
// window decorations SDL takes under Wayland, prints lines about plugins it
// cannot find. The program says itself, in one line, what it could not open;
// the rest is a desktop's diagnostics and goes to the system log.
#pragma once

namespace zivolo {

// Call before SDL's video subsystem starts; later calls do nothing.
// libwayland's messages go to the system log from then on.
void SendWaylandMessagesToSystemLog();

// While one lives, what is written to stderr goes to the system log instead,
// line by line once it ends. For the start of SDL's video, where libdecor
// writes to stderr directly; no thread of the program writes there meanwhile.
class StderrToSystemLog {
 public:
  StderrToSystemLog();
  ~StderrToSystemLog();
  StderrToSystemLog(const StderrToSystemLog&) = delete;
  StderrToSystemLog& operator=(const StderrToSystemLog&) = delete;

 private:
  int savedStderr_ = -1;
  int capture_ = -1;
};

}  // namespace zivolo
