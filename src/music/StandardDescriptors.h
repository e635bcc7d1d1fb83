// Standard input, output and error that a caller closed (`zivolo >&- 2>&-`,
// a service manager, a careless launcher) are taken by the next file or
// connection the process opens: the display's socket, say, which a failure
// line would then be written into. Called first thing in main, before
// anything opens a file or a connection, this gives each closed one of the
// three a descriptor of its own on /dev/null.
//
// Each is opened for the other direction (standard input for writing, the
// outputs for reading), so a read or write on it still fails with EBADF as
// on a closed descriptor: what the program said about a closed output
// before, it still says, and nothing it writes there is mistaken for done.
#pragma once

namespace zivolo {

// False when one of them is closed and /dev/null cannot be opened in its
// place; the others are still seen to.
bool OccupyClosedStandardDescriptors();

}  // namespace zivolo
