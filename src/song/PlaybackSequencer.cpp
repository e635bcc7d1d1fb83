#include "song/PlaybackSequencer.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "music/MusicPlayer.h"
#include "platform/Platform.h"
#include "screen/SongGrid.h"
#include "song/InvalidEntryReports.h"
#include "song/SongList.h"

namespace zivolo {

namespace {
constexpr std::string_view kBackgroundMode = "MB";
}

PlaybackSequencer::PlaybackSequencer(SongList& song, MusicPlayer& player, Display& display,
                                     Platform& keyboard, InvalidEntryReports& reports)
    : song_(song), player_(player), display_(display), keyboard_(keyboard), reports_(reports) {}

bool PlaybackSequencer::PlayStep(int16_t /*unused*/) {
  DrawSongGrid(kMarkersOnly, song_, display_);
  // No key has a function; while playback runs the keyboard is emptied one
  // key per pass.
  const bool tookKey = keyboard_.TakeKey();

  const int16_t cursorBefore = song_.cursorPos;
  const uint16_t waiting = player_.queuedNotes();
  const int passedOver = waiting == 0 ? QueueNextEntry() : 0;
  if (song_.EntryAtCursor().empty()) song_.cursorPos = 0;

  const bool queued = player_.queuedNotes() != waiting;
  silentSteps_ = queued ? 0 : std::min(silentSteps_ + 1 + passedOver, kRestlessSteps);
  // An empty song leaves everything as it was, so the loop may sleep. A song
  // in which nothing sounds at all (entries loaded from a file that queue
  // nothing) would send the loop round it as fast as the machine runs; after
  // two rounds of the whole table it goes on one step per event instead.
  const bool moved = song_.cursorPos != cursorBefore && silentSteps_ < kRestlessSteps;
  return tookKey || queued || moved;
}

int PlaybackSequencer::QueueNextEntry() {
  int passedOver = 0;
  for (;;) {
    // Past the last slot of the table there is nothing: an empty slot, which
    // ends the song and sends playback back to entry 1.
    if (song_.cursorPos >= kLastSlot) {
      song_.cursorPos = 0;
      player_.play(kBackgroundMode);
      return passedOver;
    }
    ++song_.cursorPos;
    const std::string& entry = song_.EntryAtCursor();
    reports_.Report(song_.cursorPos, entry, player_.play(std::string(kBackgroundMode) + entry),
                    kBackgroundMode.size());
    // An entry that queued nothing (an invalid one, or one of settings alone)
    // would leave nothing waiting, and the next step would come at once: the
    // next entry follows in this step instead, so passing over a run of them
    // costs no turns of the main loop and the music goes on without a gap.
    // (Should the tick already have taken the note just queued, the next
    // entry is queued now rather than in the next step: the same music.)
    if (entry.empty() || player_.queuedNotes() > 0) return passedOver;
    ++passedOver;
  }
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
