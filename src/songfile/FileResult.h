// The outcome of a file command: success, or a line for stderr that names the
// file and says why, in the form the system's own tools use
// ("song.txt: Permission denied").
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace zivolo {

struct FileResult {
  bool ok = true;
  std::string error;  // why not, for stderr: "song.txt: No such file or directory"
};

inline FileResult FileError(const std::filesystem::path& file, std::string_view why) {
  std::string error = file.string();
  error += ": ";
  error += why;
  return FileResult{false, std::move(error)};
}

// `errorNumber` is an errno value.
inline FileResult FileError(const std::filesystem::path& file, int errorNumber) {
  return FileError(file, std::generic_category().message(errorNumber));
}

}  // namespace zivolo
