#include "song/PlaybackSequencer.h"

#include <algorithm>
#include <string>

#include "music/MusicPlayer.h"

namespace zivolo {

namespace {
constexpr const char* kBackgroundMode = "MB";
}

PlaybackSequencer::PlaybackSequencer(SongList& song, MusicPlayer& player)
    : song_(song), player_(player) {}

PlaybackStepReport PlaybackSequencer::PlayStep() {
  PlaybackStepReport report;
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
      const std::string& entry = song_.EntryAtCursor();
      if (!entry.empty()) {
        report.entryPlayed = true;
        report.playedSlot = song_.cursorPos;
      }
      player_.play(kBackgroundMode + entry);
    }
  }
  if (song_.EntryAtCursor().empty()) song_.cursorPos = 0;

  report.queued = player_.queuedNotes() != waiting;
  report.cursorMoved = song_.cursorPos != cursorBefore;
  // An empty song leaves everything as it was. A song in which nothing
  // sounds at all (entries loaded from a file that queue nothing) would send
  // a loop round it as fast as the machine runs; after two rounds of the
  // whole table the step says so.
  silentSteps_ = report.queued ? 0 : std::min(silentSteps_ + 1, kRestlessSteps);
  report.restless = silentSteps_ >= kRestlessSteps;
  return report;
}

void PlaybackSequencer::StartSong() {
  song_.cursorPos = 0;
  playState = PlayState::kOn;
}

void PlaybackSequencer::Play() {
  playState = PlayState::kOn;
}

void PlaybackSequencer::Stop() {
  playState = PlayState::kOff;
}

}  // namespace zivolo
