// SDL's own log lines (its disk audio driver tells of its file, for one)
// are written where the program's own lines go, std::cerr, in the form SDL
// gives them by default ("CRITICAL: ..."), so a stderr that blocks holds up
// no thread of SDL's either when the program's stderr log is in place.
#pragma once

namespace zivolo {

void SendSdlLogToStandardErrorStream();

}  // namespace zivolo
