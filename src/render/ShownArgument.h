// A word of zivolo-render's command line as a usage error shows it. File
// names are shown by ShownName (base/FileResult.h), the one rule for
// both programs: as they are when plain printable text, otherwise quoted and
// escaped as entry texts are, so no name can put a terminal's control bytes
// on the screen or pass for another.
#pragma once

#include <string>
#include <string_view>

#include "base/FileResult.h"

namespace zivolo {

// In single quotes when it is plain printable text without one, otherwise as
// ShownName quotes it.
std::string ShownArgument(std::string_view argument);

}  // namespace zivolo
