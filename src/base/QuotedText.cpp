/*
 * Builds the quoted form byte by byte: copied, given a backslash, or spelled out, so a newline
 * becomes the four characters \x0A.
 */
#include "base/QuotedText.h"

#include <cstdio>

namespace zivolo {

namespace {

constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kDelete = 0x7F;

}  // namespace

std::string QuotedText(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (byte < kFirstPrintable || byte >= kDelete) {
      char escaped[5] = {};
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      quoted += escaped;
    } else {
      quoted += c;
    }
  }
  // ShownName takes a result exactly two longer than the text to mean nothing was escaped.
  quoted += '"';
  return quoted;
}

}  // namespace zivolo
