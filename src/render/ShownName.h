// A file name as zivolo-render's messages show it: as it is when it is plain
// printable text, otherwise quoted and escaped as entry texts are
// (QuotedText.h), so that no name can put a terminal's control bytes on
// the screen or pass for another.
#pragma once

#include <string>
#include <string_view>

namespace zivolo {

std::string ShownName(std::string_view name);
// A word of the command line in a usage error: in single quotes when it is
// plain printable text without one, otherwise as ShownName quotes it.
std::string ShownArgument(std::string_view argument);

// `message` with every appearance of `name` shown as ShownName does; for the
// messages of the file writers and readers, which name the file as given.
std::string WithShownName(std::string message, std::string_view name);

}  // namespace zivolo
