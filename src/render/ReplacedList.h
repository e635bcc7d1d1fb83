// zivolo-render --replaced: the song files that were replaced and kept
// (songfile/ReplacedSongs.h), newest first, each on a line of its own with
// when it was replaced, the file it was and its first notes, and under it
// the kept file, to copy back:
//
//   2027-01-03 19:45:12 UTC  /home/ann/songs/song.txt  L8 o2C L8 o2D L8 o2E L8 o2F ...
//       /home/ann/.local/state/zivolo/replaced/20270103-194512.123456_%2Fhome...
#pragma once

#include <iosfwd>

namespace zivolo {

// The exit status: 0, or 1 when the folder cannot be read.
int WriteReplacedList(std::ostream& out, std::ostream& err);

}  // namespace zivolo
