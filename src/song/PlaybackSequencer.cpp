#include "song/PlaybackSequencer.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "music/MusicPlayer.h"
#include "song/InvalidEntryReports.h"

namespace zivolo {

namespace {
constexpr std::string_view kBackgroundMode = "MB";
}

PlaybackSequencer::PlaybackSequencer(SongList& song, MusicPlayer& player,
                                     InvalidEntryReports* reports)
    : song_(song), player_(player), reports_(reports) {}

PlaybackStepReport PlaybackSequencer::PlayStep() {
  PlaybackStepReport report;
  const int16_t cursorBefore = song_.cursorPos;
  const uint16_t waiting = player_.queuedNotes();
  int passedOver = 0;
  if (waiting == 0) passedOver = QueueNextEntry(report);
  if (song_.EntryAtCursor().empty()) song_.cursorPos = 0;

  report.queued = player_.queuedNotes() != waiting;
  report.cursorMoved = song_.cursorPos != cursorBefore;
  // An empty song leaves everything as it was. A song in which nothing
  // sounds at all (entries loaded from a file that queue nothing) would send
  // a loop round it as fast as the machine runs; after two rounds of the
  // whole table the step says so.
  silentSteps_ = report.queued ? 0 : std::min(silentSteps_ + 1 + passedOver, kRestlessSteps);
  report.restless = silentSteps_ >= kRestlessSteps;
  return report;
}

int PlaybackSequencer::QueueNextEntry(PlaybackStepReport& report) {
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
    const PlayResult result = player_.play(std::string(kBackgroundMode) + entry);
    if (entry.empty()) return passedOver;
    ++report.entriesPlayed;
    report.playedSlot = song_.cursorPos;
    if (reports_ != nullptr)
      reports_->Report(song_.cursorPos, entry, result, kBackgroundMode.size());
    // An entry that queued nothing (an invalid one, or one of settings alone)
    // would leave nothing waiting, and the next step would come at once: the
    // next entry follows in this step instead, so passing over a run of them
    // costs no turns of the main loop and the music goes on without a gap.
    // (Should the tick already have taken the note just queued, the next
    // entry is queued now rather than in the next step: the same music.)
    if (player_.queuedNotes() > 0) return passedOver;
    ++passedOver;
  }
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
