#include "song/PlaybackSequencer.h"

#include <algorithm>
#include <string>

#include "music/MusicPlayer.h"
#include "platform/Platform.h"
#include "screen/SongGrid.h"
#include "song/SongList.h"

namespace zivolo {

namespace {
constexpr const char* kBackgroundMode = "MB";
}

PlaybackSequencer::PlaybackSequencer(SongList& song, MusicPlayer& player, Display& display,
                                     Platform& keyboard)
    : song_(song), player_(player), display_(display), keyboard_(keyboard) {}

bool PlaybackSequencer::PlayStep(int16_t /*unused*/) {
  DrawSongGrid(kMarkersOnly, song_, display_);
  // No key has a function; while playback runs the keyboard is emptied one
  // key per pass.
  const bool tookKey = keyboard_.TakeKey();

  const int16_t cursorBefore = song_.cursorPos;
  const uint16_t waiting = player_.queuedNotes();
  if (waiting == 0) {
    // Past the last slot of the table there is nothing: an empty slot, which
    // ends the song and sends playback back to entry 1.
    if (song_.cursorPos >= kLastSlot) {
      song_.cursorPos = 0;
      player_.play(kBackgroundMode);
    } else {
      ++song_.cursorPos;
      player_.play(std::string(kBackgroundMode) + song_.EntryAtCursor());
    }
  }
  if (song_.EntryAtCursor().empty()) song_.cursorPos = 0;

  const bool queued = player_.queuedNotes() != waiting;
  silentSteps_ = queued ? 0 : std::min(silentSteps_ + 1, kRestlessSteps);
  // An empty song leaves everything as it was, so the loop may sleep. A song
  // in which nothing sounds at all (entries loaded from a file that queue
  // nothing) would send the loop round it as fast as the machine runs; after
  // two rounds of the whole table it goes on one step per event instead.
  const bool moved = song_.cursorPos != cursorBefore && silentSteps_ < kRestlessSteps;
  return tookKey || queued || moved;
}

void PlaybackSequencer::StartSong() {
  song_.cursorPos = 0;
  playState = kPlaybackOn;
}

void PlaybackSequencer::Play() {
  playState = kPlaybackOn;
}

void PlaybackSequencer::Stop() {
  playState = kPlaybackOff;
}

}  // namespace zivolo
