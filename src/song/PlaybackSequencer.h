// Background playback: the switch `playState` and `PlayStep`, the step that
// hands the music player the next entry of the song. A step hands over an
// entry only when no note is waiting, so the queue holds at most the sounding
// note and the next one, and the music runs on without gaps. `cursorPos` is
// the playback position; at the end of the song playback starts again from
// entry 1.
//
// The sequencer knows the song and the player and nothing else: it neither
// draws nor reads keys. Whoever drives it does that around the step. The
// program's main loop draws the grid's markers and takes one pending key
// before every step, on every pass while playback runs; the offline renderer
// runs the step between ticks of its engine. Both drive this one class, so
// an exported song plays exactly as the program plays it.
#pragma once

#include <cstdint>

#include "song/SongList.h"

namespace zivolo {

class InvalidEntryReports;
class MusicPlayer;

// The playback switch. Playback runs only while it is on; the run starts
// with it empty, and STOP, "<<" and ">>" leave it off, which acts the same.
enum class PlayState : uint8_t { kEmpty, kOn, kOff };

// What one step did.
struct PlaybackStepReport {
  bool cursorMoved = false;  // the markers drawn before the step are stale
  // Entries handed to the player; more than one when the step passed over
  // entries that queue nothing. `playedSlot` is the slot of the last.
  int entriesPlayed = 0;
  int16_t playedSlot = 0;
  bool queued = false;  // the player's queue gained notes
  // The cursor moved, but the whole table has gone round twice without a
  // sound (entries that queue nothing): moving on is no reason for another
  // pass of its own.
  bool restless = false;

  // The step changed something a waiting loop must not sleep over.
  bool Changed() const { return queued || (cursorMoved && !restless); }
};

class PlaybackSequencer {
 public:
  // Entries the player rejects are told of through `reports`, when given.
  PlaybackSequencer(SongList& song, MusicPlayer& player, InvalidEntryReports* reports = nullptr);

  // Steps 3 to 5 of a playback step: when no note is waiting, the cursor moves
  // on and the entry there is played in the background mode; a cursor on an
  // empty slot goes to 0.
  PlaybackStepReport PlayStep();

  // The bodies of "START SONG", "PLAY" and "STOP".
  void StartSong();
  void Play();
  void Stop();

  bool Running() const { return playState == PlayState::kOn; }

  PlayState playState = PlayState::kEmpty;

 private:
  // Steps in a row that queued no sound; see PlaybackStepReport::restless.
  static constexpr int kRestlessSteps = 2 * (kLastSlot + 1);
  int silentSteps_ = 0;

  // Moves the cursor on and queues the entry there, passing over entries
  // that queue nothing; returns how many it passed over.
  int QueueNextEntry(PlaybackStepReport& report);

  SongList& song_;
  MusicPlayer& player_;
  InvalidEntryReports* reports_;
};

}  // namespace zivolo
