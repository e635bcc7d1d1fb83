// Any text on one line of a report: in double quotes, with quotes and
// backslashes escaped and bytes outside printable ASCII written as \xHH.
#pragma once

#include <string>
#include <string_view>

namespace zivolo {

std::string QuotedText(std::string_view text);

}  // namespace zivolo
