/*
 * Decides by one test, IsPlain, whether a text is shown as it stands or goes through QuotedText,
 * for names, arguments and names inside finished messages.
 */
#include "render/ShownName.h"

#include <algorithm>

#include "music/QuotedText.h"

namespace zivolo {

namespace {

// A double quote or backslash makes a name not plain, so an unquoted name cannot look like a
// quoted one.
bool IsPlain(std::string_view name) {
  const auto printable = [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\';
  };
  // Blanks at either end would be lost to the eye.
  return !name.empty() && std::all_of(name.begin(), name.end(), printable) && name.front() != ' ' &&
         name.back() != ' ';
}

}  // namespace

std::string ShownName(std::string_view name) {
  return IsPlain(name) ? std::string(name) : QuotedText(name);
}

std::string ShownArgument(std::string_view argument) {
  if (argument.empty() || (IsPlain(argument) && argument.find('\'') == std::string_view::npos)) {
    return "'" + std::string(argument) + "'";
  }
  return QuotedText(argument);
}

std::string WithShownName(std::string message, std::string_view name) {
  if (name.empty() || IsPlain(name)) return message;
  const std::string shown = ShownName(name);
  // The search resumes after the inserted text, which may contain the name itself and would
  // otherwise be replaced without end.
  for (std::size_t at = message.find(name); at != std::string::npos;
       at = message.find(name, at + shown.size())) {
    message.replace(at, name.size(), shown);
  }
  return message;
}

}  // namespace zivolo
