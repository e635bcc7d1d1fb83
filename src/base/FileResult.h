// The outcome of a file command: success, or a line for stderr that names the
// file and says why, in the form the system's own tools use
// ("song.txt: Permission denied").
//
// File names come from outside (a command line, a link, a folder's name), so
// they are printed as any text of a report is: a name of printable characters only as
// it is, any other in double quotes with its odd bytes escaped (QuotedText),
// so that no name can send a terminal its control sequences or fake a line.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/QuotedText.h"

namespace zivolo {

struct FileResult {
  bool ok = true;
  // Why not, for stderr: "song.txt: No such file or directory". Empty when ok.
  std::string error;
  // A command that succeeded may still have a line to tell (what a load left
  // out, a replaced file that could not be kept). Empty when not ok.
  std::string notice;

  // The line to tell, whichever it is: the error, or the notice of a success
  // ("" when there is none).
  const std::string& Line() const { return ok ? notice : error; }
};

// `file` as a message shows it.
inline std::string ShownName(const std::filesystem::path& file) {
  const std::string& name = file.native();
  std::string quoted = QuotedText(name);
  if (quoted.size() == name.size() + 2) return name;  // nothing needed escaping
  return quoted;
}

inline FileResult FileError(const std::filesystem::path& file, std::string_view why) {
  std::string error = ShownName(file);
  error += ": ";
  error += why;
  return FileResult{false, std::move(error), {}};
}

// `errorNumber` is an errno value.
inline FileResult FileError(const std::filesystem::path& file, int errorNumber) {
  return FileError(file, std::generic_category().message(errorNumber));
}

}  // namespace zivolo
