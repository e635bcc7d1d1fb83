#include "platform/sdl/SdlLogOutput.h"

#include <SDL.h>

#include <iostream>
#include <string>

namespace zivolo {

namespace {

const char* PriorityName(SDL_LogPriority priority) {
  switch (priority) {
    case SDL_LOG_PRIORITY_VERBOSE:
      return "VERBOSE";
    case SDL_LOG_PRIORITY_DEBUG:
      return "DEBUG";
    case SDL_LOG_PRIORITY_INFO:
      return "INFO";
    case SDL_LOG_PRIORITY_WARN:
      return "WARN";
    case SDL_LOG_PRIORITY_ERROR:
      return "ERROR";
    case SDL_LOG_PRIORITY_CRITICAL:
      return "CRITICAL";
    default:
      return "LOG";
  }
}

// Called on whichever thread of SDL logs: the line is put together first and
// given to the stream in one piece, so lines of two threads never mix.
extern "C" void WriteSdlLogLine(void*, int, SDL_LogPriority priority, const char* message) {
  std::string line = PriorityName(priority);
  line += ": ";
  line += message != nullptr ? message : "";
  line += '\n';
  std::cerr << line;
}

}  // namespace

void SendSdlLogToStandardErrorStream() {
  SDL_LogSetOutputFunction(WriteSdlLogLine, nullptr);
}

}  // namespace zivolo
