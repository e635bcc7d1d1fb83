/*
 * Prints the kept files that ListReplacedFiles returns, in the order it returns them, with no
 * sorting here. A failed listing goes to err alone, while an empty one is still a success.
 */
#include "render/ReplacedList.h"

#include <ostream>
#include <string>
#include <vector>

#include "base/FileResult.h"
#include "render/RenderCommand.h"
#include "render/RenderOptions.h"
#include "songfile/ReplacedSongs.h"

namespace zivolo {

int WriteReplacedList(std::ostream& out, std::ostream& err) {
  std::string error;
  const std::vector<KeptFile> files = ListReplacedFiles(error);
  // Tested before the empty list, so that a folder that failed to be read is not reported as
  // holding nothing.
  if (!error.empty()) {
    err << kRenderProgramName << ": " << error << '\n' << std::flush;
    return kRenderExitFailure;
  }
  const std::string folder = ShownName(ReplacedFolder());
  if (files.empty()) {
    out << "No replaced song files kept in " << folder << ".\n" << std::flush;
    return kRenderExitSuccess;
  }
  out << files.size() << (files.size() == 1 ? " replaced file" : " replaced files") << " kept in "
      << folder << ", newest first:\n";
  for (const KeptFile& file : files) {
    out << file.replacedAt << "  " << file.origin << "  " << file.firstNotes << '\n'
        << "    " << ShownName(file.file) << '\n';
  }
  out << std::flush;
  return kRenderExitSuccess;
}

}  // namespace zivolo
