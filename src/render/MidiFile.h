// A song's tones as a Standard MIDI File: format 0, one track, channel 1.
//
// Time: the file's time unit is the player's tick itself (2048 / 1193180 s),
// so every note starts and ends on exactly the tick it has in the sound, and
// a rest is simply time between notes. The division is 300 ticks per quarter
// note, a quarter note at the player's default tempo (T120), so a song made
// in Zivolo lines up with the beats of a sequencer. The tempo event says
// 514926 microseconds per quarter note (116.52 beats per minute, what T120
// really is). No integer tempo in microseconds can be exact: 300 ticks last
// 153600000000 / 298295 microseconds, and 298295 divides no power of ten, so
// every division a MIDI file can have (at most 32767 per quarter) leaves a
// remainder; 514926 is the nearest, 0.97 parts per million short, 3.5 ms an
// hour. The ticks themselves are exact.
//
// Pitch: each tone is the nearest MIDI note to the frequency the speaker
// sounds, 1193180 / floor(1193180 / f) Hz (A4 = 440 Hz = note 69). The
// player's range, O0 C (N1, 65 Hz) to O6 B (N84, 7954.5 Hz as sounded), is
// notes 36 to 119; anything beyond 0..127 would be clamped to it. N0 is a
// rest. The notes are played on General MIDI program 81, "Lead 1 (square)",
// at velocity 100.
#pragma once

#include <cstdint>
#include <string>

#include "music/SongLanguage.h"
#include "render/ToneTimeline.h"

namespace zivolo {

inline constexpr int kMidiTicksPerQuarter = 300;
// The nearest whole microseconds to 300 ticks of the player's clock.
inline constexpr uint32_t kMidiMicrosPerQuarter = static_cast<uint32_t>(
    (uint64_t{kMidiTicksPerQuarter} * kClocksPerTick * 1000000 + kClockHz / 2) / kClockHz);
// A MIDI file is kept in memory until it is complete; past this it is refused.
inline constexpr uint64_t kMaxMidiBytes = uint64_t{256} << 20;

// The nearest MIDI note to what the speaker sounds for `divisor`, in 0..127.
int MidiNoteOf(uint32_t divisor);

// The file's bytes, built one tone at a time.
class MidiFileBuilder {
 public:
  MidiFileBuilder();
  void Add(const TimedTone& tone);
  // Ends the track at `endTick` (the end of the music, rests included).
  std::string Finish(uint64_t endTick);
  std::size_t Size() const { return track_.size(); }

 private:
  void Event(uint64_t tick, std::initializer_list<uint8_t> bytes);
  void Delta(uint64_t tick);

  std::string track_;
  uint64_t lastTick_ = 0;
};

}  // namespace zivolo
