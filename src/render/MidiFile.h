// A song's tones as a Standard MIDI File: format 0, one track, channel 1.
//
// Time: each quarter note is one beat of the file. Where the song's tempo
// changes, a tempo event says the real tempo of the new T: the time a
// quarter note lasts there as the player plays it, its gap included (at
// T120 299 player ticks of 2048 / 1193180 s, 513210 microseconds, 116.9
// beats a minute; at T90 397 ticks), so a sequencer's bars follow the music
// and the notes of each tempo fall on its beats. The division is 7680 ticks
// a quarter: a file tick is at most a quarter of a millisecond even at T32,
// so every note starts and ends within 0.13 ms of its tick in the sound, and
// each tempo event is placed by the time it falls at, so the rounding never
// adds up. No integer tempo in microseconds is exact (a player tick is
// 1716.4 microseconds): within one tempo the file drifts by at most half a
// microsecond a quarter note, 3.5 ms an hour.
//
// Pitch: each tone is the nearest MIDI note to the frequency the speaker
// sounds, 1193180 / floor(1193180 / f) Hz (A4 = 440 Hz = note 69). The
// player's range, O0 C (N1, 65 Hz) to O6 B (N84, 7954.5 Hz as sounded), is
// notes 36 to 119; anything beyond 0..127 would be clamped to it. N0 is a
// rest. The notes are played on General MIDI program 81, "Lead 1 (square)",
// at velocity 100.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "music/SongLanguage.h"
#include "render/ToneTimeline.h"

namespace zivolo {

inline constexpr int kMidiTicksPerQuarter = 7680;
inline constexpr uint32_t kMidiMicrosPerQuarter = 513210;  // at T120: 299 ticks
// A MIDI file is kept in memory until it is complete; past this it is refused.
inline constexpr uint64_t kMaxMidiBytes = uint64_t{256} << 20;

// The nearest MIDI note to what the speaker sounds for `divisor`, in 0..127.
int MidiNoteOf(uint32_t divisor);

// Where the song's tempo changes, in player ticks from the first tick of
// the music, read from its entries as `loops` renders play them.
class TempoMap {
 public:
  TempoMap(std::span<const std::string> entries, int loops);
  TempoMap() : TempoMap({}, 0) {}
  // The song's tempo from `tick` on, and where it next changes (none: the
  // largest tick).
  struct Mark {
    uint64_t tick = 0;
    int tempo = 120;
  };
  // The marks in order, the first at tick 0; Next() after the last gives
  // one at the largest tick.
  Mark Next();

 private:
  struct Loop {
    std::vector<Mark> marks;  // from the loop's start
    uint64_t ticks = 0;
    std::string endState;
  };
  const Loop& LoopFrom(const std::string& state);

  std::vector<std::string> entries_;
  int loopsLeft_ = 0;
  std::deque<std::pair<std::string, Loop>> loops_;  // by the settings a loop starts with
  std::string state_;
  const Loop* loop_ = nullptr;
  std::size_t nextMark_ = 0;
  uint64_t loopStart_ = 0;
  int lastTempo_ = -1;
};

// The file's bytes, built one tone at a time.
class MidiFileBuilder {
 public:
  explicit MidiFileBuilder(TempoMap tempos = {});
  void Add(const TimedTone& tone);
  // Ends the track at `endTick` (the end of the music, rests included).
  std::string Finish(uint64_t endTick);
  std::size_t Size() const { return track_.size(); }

 private:
  void Event(uint64_t fileTick, std::initializer_list<uint8_t> bytes);
  void Delta(uint64_t fileTick);
  // The file's tick of a player tick, the tempo events up to it written.
  uint64_t FileTick(uint64_t playerTick);
  void TempoEvent(int tempo);

  std::string track_;
  uint64_t lastTick_ = 0;
  TempoMap tempos_;
  TempoMap::Mark segment_;  // the tempo in force
  TempoMap::Mark next_;     // the next change
  uint64_t segmentFileTick_ = 0;
  double segmentFileSeconds_ = 0;  // where the file's own tempos put that tick
  uint32_t micros_ = kMidiMicrosPerQuarter;
  uint32_t quarterTicks_ = 300;  // a quarter note in player ticks at the tempo in force
};

}  // namespace zivolo
