// Keeps the sound libraries that SDL loads from writing to stderr while it
// looks for a sound device.
//
// Looking is noisy where there is nothing to find: on a machine without a
// sound card ALSA prints eight lines of its configuration's failures, and
// libpulse complains about the session's runtime folder (missing, or someone
// else's) before SDL gives up on it. None of it is the user's business; the
// program says in one line of its own that it plays silently. Sound is not
// touched where a card or a sound server exists: only the libraries' messages
// are redirected (ALSA's to nowhere, libpulse's to the system log, where a
// desktop keeps such diagnostics), and a user who chose a destination for
// libpulse's messages keeps it.
#pragma once

namespace zivolo {

// Call before SDL's audio subsystem starts; later calls do nothing.
void QuietenSoundLibraries();

}  // namespace zivolo
