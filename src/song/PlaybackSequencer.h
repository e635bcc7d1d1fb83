// Background playback: the switch `playState` and `PlayStep`, which the main
// loop runs at the start of every poll pass while the switch is "on". A step
// hands the music player the next entry only when no note is waiting, so the
// queue holds at most the sounding note and the next one, and the music runs
// on without gaps. `cursorPos` is the playback position; at the end of the
// song playback starts again from entry 1.
#pragma once

#include <cstdint>
#include <string>

#include "song/SongList.h"

namespace zivolo {

class Display;
class InvalidEntryReports;
class MusicPlayer;
class Platform;

inline constexpr const char* kPlaybackOn = "on";
inline constexpr const char* kPlaybackOff = "off";

class PlaybackSequencer {
 public:
  // Entries the player rejects are told of through `reports`.
  PlaybackSequencer(SongList& song, MusicPlayer& player, Display& display, Platform& keyboard,
                    InvalidEntryReports& reports);

  // One playback step (the argument is ignored). Returns true when the step
  // changed something (moved the cursor, queued music or took a key), so an
  // idle main loop knows it may sleep.
  bool PlayStep(int16_t unused);

  // The bodies of "START SONG", "PLAY" and "STOP".
  void StartSong();
  void Play();
  void Stop();

  bool Running() const { return playState == kPlaybackOn; }

  std::string playState;

 private:
  // Steps in a row that queued no sound; see PlayStep.
  static constexpr int kRestlessSteps = 2 * (kLastSlot + 1);
  int silentSteps_ = 0;

  // Moves the cursor on and queues the entry there, passing over entries
  // that queue nothing; returns how many it passed over.
  int QueueNextEntry();

  SongList& song_;
  MusicPlayer& player_;
  Display& display_;
  Platform& keyboard_;
  InvalidEntryReports& reports_;
};

}  // namespace zivolo
