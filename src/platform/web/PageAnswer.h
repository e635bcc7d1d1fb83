// The answer the page's calls into the program hand back: one JSON object,
// {"error": ..., "notices": [...], "output": ...}, the error empty when the
// call worked, in memory the page reads and then hands back (zivoloGive).
// Every string carries its bytes one a character (U+0000..U+00FF), so a
// song file's bytes and a MIDI file's names pass whatever they hold; the
// page decodes the texts as UTF-8 (web/page-convert.js).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace zivolo::web {

inline std::string JsonBytes(std::string_view bytes) {
  std::string text = "\"";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\') {
      text += c;
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      text += escape;
    }
  }
  return text + "\"";
}

// nullptr when there is no memory for it.
inline char* Answer(const std::string& error, const std::vector<std::string>& notices,
                    const std::string& output) {
  std::string text = "{\"error\":" + JsonBytes(error) + ",\"notices\":[";
  for (size_t i = 0; i < notices.size(); ++i) text += (i == 0 ? "" : ",") + JsonBytes(notices[i]);
  text += "],\"output\":" + JsonBytes(output) + "}";
  char* answer = static_cast<char*>(std::malloc(text.size() + 1));
  if (answer != nullptr) std::memcpy(answer, text.c_str(), text.size() + 1);
  return answer;
}

}  // namespace zivolo::web
