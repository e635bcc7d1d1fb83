/*
 * Puts a word in single quotes if ShownName leaves it unchanged and it holds none; an empty one
 * gives ''.
 */
#include "render/ShownArgument.h"

#include <filesystem>

#include "base/QuotedText.h"

namespace zivolo {

std::string ShownArgument(std::string_view argument) {
  const std::string plain(argument);
  if (argument.empty() ||
      (ShownName(std::filesystem::path(plain)) == plain && plain.find('\'') == std::string::npos)) {
    return "'" + plain + "'";
  }
  return QuotedText(argument);
}

}  // namespace zivolo
