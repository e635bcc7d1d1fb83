/*
 * Turns timed tones into the bytes of a one-track Standard MIDI File. TempoMap replays the song's
 * entries loop by loop and hands out the tempo changes; MidiFileBuilder pulls them as the music's
 * time passes them and writes them into the same track as the notes. Events are stored as
 * distances from the one before, so tones have to be added in time order. Finish comes last, and
 * once, because it closes the track and only then is the track's length known.
 */
#include "render/MidiFile.h"

#include <algorithm>
#include <cmath>

#include "music/NoteQueue.h"
#include "music/SongLanguage.h"
#include "music/TimerClock.h"

namespace zivolo {

namespace {

constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kNoteOff = 0x80;
constexpr uint8_t kProgramChange = 0xC0;
constexpr uint8_t kMeta = 0xFF;
constexpr uint8_t kMetaText = 0x01;
constexpr uint8_t kMetaTrackName = 0x03;
constexpr uint8_t kMetaEndOfTrack = 0x2F;
constexpr uint8_t kMetaTempo = 0x51;
constexpr uint8_t kMetaTimeSignature = 0x58;
constexpr uint8_t kSquareLead = 80;  // General MIDI program 81, counted from 0
constexpr uint8_t kVelocity = 100;
constexpr uint8_t kReleaseVelocity = 64;
constexpr int kHighestNote = 127;
// A variable-length quantity holds at most 28 bits.
constexpr uint64_t kMaxDelta = 0x0FFFFFFF;
constexpr char kTrackName[] = "Zivolo";
constexpr double kMicrosPerPlayerTick = 1e6 * kClocksPerTick / kClockHz;

// A quarter note at `tempo` in player ticks, as the player plays it with
// its normal gap (a quarter rest is a little longer: at T90 399 ticks to a
// note's 397).
uint32_t QuarterTicks(int tempo) {
  // Measured by letting the song language read one quarter note, so the length follows its own
  // rules and no second formula has to be kept in step.
  MusicState state;
  state.tempo = tempo;
  uint32_t ticks = 0;
  ReadMusicString("L4C", state, [&ticks](const WrittenNote& note) { ticks = note.ticks; });
  return ticks;
}

void AppendBigEndian(std::string& out, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) {
    out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
}

// Splits the value into groups of 7 bits, lowest first, then writes them highest first with the
// top bit set on all but the last: 7680 gives the groups 0 and 60 and is written as BC 00. The
// array has room for four groups, so the value must not exceed kMaxDelta. Zero still writes one
// byte.
void AppendQuantity(std::string& out, uint64_t value) {
  uint8_t groups[4];
  int count = 0;
  do {
    groups[count++] = static_cast<uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  while (count > 1) {
    out.push_back(static_cast<char>(groups[--count] | 0x80));
  }
  out.push_back(static_cast<char>(groups[0]));
}

}  // namespace

// Counts equal-tempered semitones from A4: divisor 2711 sounds 440.13 Hz, which gives 69.005 and
// rounds to 69.
int MidiNoteOf(uint32_t divisor) {
  const double hz = static_cast<double>(kClockHz) / divisor;
  const long note = std::lround(69.0 + 12.0 * std::log2(hz / 440.0));
  return static_cast<int>(std::clamp<long>(note, 0, kHighestNote));
}

TempoMap::TempoMap(std::span<const std::string> entries, int loops)
    : entries_(entries.begin(), entries.end()),
      loopsLeft_(std::max(loops, 0)),
      state_(SettingsText(MusicState{})) {}

// A loop's marks depend only on the settings it starts with, so each distinct start is read once
// and kept. Next holds a pointer to the result across calls; a deque leaves its elements in place
// when it grows at the end, where a vector could move them.
const TempoMap::Loop& TempoMap::LoopFrom(const std::string& state) {
  for (const auto& [start, loop] : loops_) {
    if (start == state) return loop;
  }
  // Read as a render plays it: the settings go on from one loop to the next.
  Loop loop;
  MusicState settings;
  ReadMusicString(state, settings, nullptr);
  // Differs from any real tempo, so the first note makes a mark at the loop's tick 0.
  int tempo = -1;
  for (const std::string& entry : entries_) {
    ReadMusicString(entry, settings, [&](const WrittenNote& note) {
      if (note.tempo != tempo) loop.marks.push_back(Mark{loop.ticks, note.tempo});
      tempo = note.tempo;
      loop.ticks += note.ticks;
    });
  }
  loop.endState = SettingsText(settings);
  loops_.emplace_back(state, std::move(loop));
  return loops_.back().second;
}

TempoMap::Mark TempoMap::Next() {
  for (;;) {
    if (loop_ && nextMark_ < loop_->marks.size()) {
      Mark mark = loop_->marks[nextMark_++];
      mark.tick += loopStart_;
      // A loop that opens at the tempo already in force is no change: a song all at one tempo
      // gives a single mark, however many loops it has.
      if (mark.tempo == lastTempo_) continue;
      lastTempo_ = mark.tempo;
      return mark;
    }
    if (loop_) {
      loopStart_ += loop_->ticks;
      state_ = loop_->endState;
      loop_ = nullptr;
    }
    // With the loops used up, a map that met no note still owes its first mark, so it gives the
    // default tempo at tick 0 once. Later calls give the largest tick, which ends the loop in
    // FileTick.
    if (loopsLeft_ == 0) {
      if (lastTempo_ < 0) {
        lastTempo_ = MusicState{}.tempo;
        return Mark{0, MusicState{}.tempo};
      }
      return Mark{UINT64_MAX, lastTempo_};
    }
    --loopsLeft_;
    loop_ = &LoopFrom(state_);
    nextMark_ = 0;
  }
}

MidiFileBuilder::MidiFileBuilder(TempoMap tempos) : tempos_(std::move(tempos)) {
  const std::string name = kTrackName;
  Event(0, {kMeta, kMetaTrackName, static_cast<uint8_t>(name.size())});
  track_ += name;
  segment_ = tempos_.Next();
  next_ = tempos_.Next();
  TempoEvent(segment_.tempo);
  // 4/4, a click every quarter, eight 32nds to a quarter.
  Event(0, {kMeta, kMetaTimeSignature, 4, 4, 2, 24, 8});
  Event(0, {kProgramChange, kSquareLead});
}

// Replaces quarterTicks_ and micros_, so FileTick calls this only after placing the change by the
// old values. At T120 the 299 ticks give 513210, stored as the bytes 07 D4 BA.
void MidiFileBuilder::TempoEvent(int tempo) {
  quarterTicks_ = QuarterTicks(tempo);
  micros_ = static_cast<uint32_t>(std::lround(quarterTicks_ * kMicrosPerPlayerTick));
  Event(segmentFileTick_,
        {kMeta, kMetaTempo, 3, static_cast<uint8_t>(micros_ >> 16),
         static_cast<uint8_t>((micros_ >> 8) & 0xFF), static_cast<uint8_t>(micros_ & 0xFF)});
}

// Segments are only ever left behind, so player ticks must not decrease from call to call.
uint64_t MidiFileBuilder::FileTick(uint64_t playerTick) {
  while (playerTick >= next_.tick) {
    // The new tempo starts at the file tick nearest where its time falls
    // by the file's own tempos so far.
    const double seconds = static_cast<double>(next_.tick) * kMicrosPerPlayerTick / 1e6;
    const double ticks = (seconds - segmentFileSeconds_) * 1e6 * kMidiTicksPerQuarter / micros_;
    const uint64_t fileTick =
        segmentFileTick_ + static_cast<uint64_t>(std::max(0.0, std::round(ticks)));
    // Counts the time up to the rounded tick, not up to the exact change, so the next change is
    // placed with this one's rounding made good.
    segmentFileSeconds_ +=
        static_cast<double>(fileTick - segmentFileTick_) * micros_ / 1e6 / kMidiTicksPerQuarter;
    segmentFileTick_ = std::max(fileTick, lastTick_);
    segment_ = next_;
    next_ = tempos_.Next();
    TempoEvent(segment_.tempo);
  }
  // Within one tempo, on its beats: a quarter note is the division.
  const uint64_t into = playerTick - segment_.tick;
  // Adding half the divisor rounds to the nearest tick: at T120, 100 player ticks in gives
  // (1536000 + 299) / 598 = 2569.
  return segmentFileTick_ + (into * kMidiTicksPerQuarter * 2 + quarterTicks_) / (2 * quarterTicks_);
}

void MidiFileBuilder::Delta(uint64_t tick) {
  // A distance cannot be negative, so a tick before the last event is raised to it.
  tick = std::max(tick, lastTick_);
  uint64_t delta = tick - lastTick_;
  // A silence longer than a quantity holds is bridged by empty text events.
  while (delta > kMaxDelta) {
    AppendQuantity(track_, kMaxDelta);
    track_ += {static_cast<char>(kMeta), static_cast<char>(kMetaText), 0};
    delta -= kMaxDelta;
  }
  AppendQuantity(track_, delta);
  lastTick_ = tick;
}

void MidiFileBuilder::Event(uint64_t tick, std::initializer_list<uint8_t> bytes) {
  Delta(tick);
  for (const uint8_t byte : bytes) track_.push_back(static_cast<char>(byte));
}

void MidiFileBuilder::Add(const TimedTone& tone) {
  const auto note = static_cast<uint8_t>(MidiNoteOf(tone.divisor));
  const uint64_t start = FileTick(tone.startTick);
  Event(start, {kNoteOn, note, kVelocity});
  // FileTick may write tempo events itself and finishes before Event starts, so a tempo change
  // inside the tone lands between its note-on and its note-off.
  Event(FileTick(tone.endTick), {kNoteOff, note, kReleaseVelocity});
}

std::string MidiFileBuilder::Finish(uint64_t endTick) {
  Event(FileTick(endTick), {kMeta, kMetaEndOfTrack, 0});
  std::string file = "MThd";
  AppendBigEndian(file, 6, 4);
  AppendBigEndian(file, 0, 2);  // format 0: one track
  AppendBigEndian(file, 1, 2);
  AppendBigEndian(file, kMidiTicksPerQuarter, 2);
  file += "MTrk";
  AppendBigEndian(file, track_.size(), 4);
  file += track_;
  return file;
}

}  // namespace zivolo
